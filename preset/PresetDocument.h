// A preset document: twelve banks of twenty-four clip buttons played on one output. Main thread only.
#pragma once

#include "platform/Document.h"

#include <QString>

class PresetDocument : public platform::Document {
    Q_OBJECT
public:
    using platform::Document::Document;

    // The type name of preset documents; documents and pasteboard data are compared against it.
    static QString fileType();
};

// The name of a new untitled document: the first of "<base>", "<base> 1", "<base> 2", ... that no open
// document bears. Any thread.
#pragma once

#include <QString>
#include <QStringList>

class UntitledDocumentName {
public:
    static QString nextName(const QString& base, const QStringList& openNames);
};

// The short readable text of an HTTP status, as the helpdesk and object-store messages show it.
#pragma once

#include <QString>

class HTTPStatusText {
public:
    static QString localizedStringForStatusCode(int status);
};

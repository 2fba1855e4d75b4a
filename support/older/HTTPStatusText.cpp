#include "support/older/HTTPStatusText.h"

#include <QHash>

QString HTTPStatusText::localizedStringForStatusCode(int status) {
    static const QHash<int, const char*> texts{
        {200, "no error"},
        {201, "created"},
        {204, "no content"},
        {301, "moved permanently"},
        {302, "found"},
        {304, "not modified"},
        {400, "bad request"},
        {401, "unauthorized"},
        {403, "forbidden"},
        {404, "not found"},
        {405, "method not allowed"},
        {408, "request timed out"},
        {409, "conflict"},
        {413, "request too large"},
        {422, "unprocessable entity"},
        {429, "too many requests"},
        {500, "internal server error"},
        {501, "unimplemented"},
        {502, "bad gateway"},
        {503, "service unavailable"},
        {504, "gateway timed out"},
    };
    if (const auto found = texts.constFind(status); found != texts.constEnd())
        return QString::fromLatin1(*found);
    if (status >= 500)
        return QStringLiteral("server error");
    if (status >= 400)
        return QStringLiteral("client error");
    if (status >= 300)
        return QStringLiteral("redirected");
    return QStringLiteral("success");
}

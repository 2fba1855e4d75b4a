/*
 * Builds byte texts from login and song fields, with a branch for each of the two server kinds.
 * Free text passes through one of two filters, chosen by where it lands: header lines lose their
 * line breaks, query values are percent-encoded. songText returns a value that is already encoded,
 * and songUpdateRequest inserts its song argument as it stands, so the one feeds the other. An
 * unknown server type yields an empty result from both builders.
 */
#include "StreamingServerRequests.h"

#include "clips/CryptoHelpers.h"

#include <QUrl>

namespace {

QByteArray headerValue(const QString& text) {
    return StreamingServerRequests::withoutLineBreaks(text).toUtf8();
}

} // namespace

QString StreamingServerRequests::URLEncodedString(const QString& text) {
    // Qt keeps exactly the unreserved characters (letters, digits, "-._~") and encodes UTF-8 bytes.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QByteArray StreamingServerRequests::sourceAuthorization(const QString& password) {
    return CreateBase64StringFromString(QStringLiteral("source:") + password, QStringConverter::Utf8)
        .toLatin1();
}

QString StreamingServerRequests::withoutLineBreaks(const QString& text) {
    QString result = text;
    result.remove(QLatin1Char('\r'));
    result.remove(QLatin1Char('\n'));
    return result;
}

QByteArray StreamingServerRequests::loginText(int serverType, const Login& login) {
    // Integer division turns bits per second into whole kilobits: 128000 becomes "128", and 127999
    // becomes "127".
    const QByteArray kbps = QByteArray::number(login.bitRate / 1000);
    const QByteArray contentType = login.compressionType == 0 ? "audio/aacp" : "";
    QByteArray text;
    if (serverType == Icecast) {
        text += "SOURCE " + headerValue(login.mountPoint) + " ICE/1.0\r\n";
        text += "content-type: " + contentType + "\r\n";
        text += "Authorization: Basic " + sourceAuthorization(login.password) + "\r\n";
        text += "Connection: keep-alive\r\n";
        text += "ice-name: " + headerValue(login.stationName) + "\r\n";
        text += "ice-url: " + headerValue(login.stationURL) + "\r\n";
        text += "ice-genre: " + headerValue(login.stationGenre) + "\r\n";
        text += "ice-bitrate: " + kbps + "\r\n";
        text += "ice-private: 0\r\n";
        text += "ice-public: 1\r\n";
        text += "ice-description: " + headerValue(login.stationDescription) + "\r\n";
        // The doubled line break ends the header block, so any further field must go above this
        // line.
        text += "ice-audio-info: ice-samplerate=44100;ice-bitrate=" + kbps + ";ice-channels=2\r\n\r\n";
    } else if (serverType == SHOUTcastVersion1) {
        // This login has no request line: the password alone makes up the first line, and the icy
        // fields follow it.
        text += headerValue(login.password) + "\r\n";
        text += "icy-name:" + headerValue(login.stationName) + "\r\n";
        text += "icy-genre:" + headerValue(login.stationGenre) + "\r\n";
        text += "icy-pub:1\r\n";
        text += "icy-br:" + kbps + "\r\n";
        text += "icy-url:" + headerValue(login.stationURL) + "\r\n";
        text += "icy-irc:\r\n";
        text += "icy-icq:\r\n";
        text += "icy-aim:\r\n";
        text += "content-type:" + contentType + "\r\n\r\n";
    }
    return text;
}

QString StreamingServerRequests::songText(const QString& artist, const QString& title,
                                          const QString& stationName) {
    // With both set, "A" and "B" give "A%20-%20B": the joined text is encoded as a whole, so the
    // separator's spaces are escaped too.
    if (!artist.isEmpty() && !title.isEmpty())
        return URLEncodedString(artist + QStringLiteral(" - ") + title);
    if (!artist.isEmpty())
        return URLEncodedString(artist);
    if (!title.isEmpty())
        return URLEncodedString(title);
    if (!stationName.isEmpty())
        return URLEncodedString(stationName);
    return QString();
}

QByteArray StreamingServerRequests::songUpdateRequest(int serverType, const QString& host, quint64 port,
                                                      const QString& password, const QString& mountPoint,
                                                      const QString& songText) {
    const QByteArray pass = URLEncodedString(password).toLatin1();
    // Encoding again here would escape the percent signs, turning "%20" into "%2520".
    // Percent-encoded text is plain ASCII, so the conversion to Latin-1 loses nothing.
    const QByteArray song = songText.toLatin1(); // already encoded
    QByteArray target;
    if (serverType == SHOUTcastVersion1)
        target = "/admin.cgi?pass=" + pass + "&mode=updinfo&song=" + song;
    else if (serverType == Icecast)
        target = "/admin/metadata?pass=" + pass + "&mount=" + URLEncodedString(mountPoint).toLatin1() +
                 "&mode=updinfo&song=" + song;
    else
        return QByteArray();

    QByteArray request = "GET " + target + " HTTP/1.0\r\n";
    request += "Host: " + headerValue(host) + ":" + QByteArray::number(port) + "\r\n";
    request += "User-Agent: Mozilla - Quintar Streamer\r\n";
    // Icecast gets the password twice, in the query above and in this header; SHOUTcast gets it in
    // the query only.
    if (serverType == Icecast)
        request += "Authorization: Basic " + sourceAuthorization(password) + "\r\n";
    request += "\r\n";
    return request;
}

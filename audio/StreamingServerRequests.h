// The texts the streamer sends to a streaming server: the source logins of both server kinds and the
// song-information request. Pure functions; any thread. The results carry the password: never log them.
#pragma once

#include <QByteArray>
#include <QString>

class StreamingServerRequests {
public:
    enum ServerType { SHOUTcastVersion1 = 0, Icecast = 1 };

    struct Login {
        QString password;
        QString mountPoint;
        QString stationName;
        QString stationURL;
        QString stationGenre;
        QString stationDescription;
        quint64 bitRate = 0; // bits per second
        int compressionType = 0;
    };

    // Percent-encodes every character but the unreserved ones, so the text stays one query value.
    static QString URLEncodedString(const QString& text);
    // "Basic" credentials of the Icecast source user.
    static QByteArray sourceAuthorization(const QString& password);
    // Empty for a server type that has no login of its own.
    static QByteArray loginText(int serverType, const Login& login);
    // The encoded song value: "artist - title", or the one of them that is set, or the station name.
    static QString songText(const QString& artist, const QString& title, const QString& stationName);
    // A complete HTTP request for the server's metadata update, or empty for another server type.
    static QByteArray songUpdateRequest(int serverType, const QString& host, quint64 port,
                                        const QString& password, const QString& mountPoint,
                                        const QString& songText);

    // Header values must not carry line breaks: they would start headers of their own.
    static QString withoutLineBreaks(const QString& text);
};

// The bytes the streamer puts on the wire: ADTS headers, both logins, the song-update requests, and the
// raw packets the render thread fills.
#include "audio/ADTSHeader.h"
#include "audio/RawPacket.h"
#include "audio/RawPacketQueue.h"
#include "audio/StreamingServerRequests.h"

#include <QList>

#include <gtest/gtest.h>

#include <vector>

namespace {

StreamingServerRequests::Login exampleLogin() {
    StreamingServerRequests::Login login;
    login.password = QStringLiteral("hack:me");
    login.mountPoint = QStringLiteral("/live.aac");
    login.stationName = QStringLiteral("Radio Zoë");
    login.stationURL = QStringLiteral("http://radio.example/");
    login.stationGenre = QStringLiteral("Jazz");
    login.stationDescription = QStringLiteral("Late night");
    login.bitRate = 96000;
    return login;
}

} // namespace

TEST(ADTSHeader, LengthFieldSpansThreeBytes) {
    struct Case {
        std::size_t payload;
        std::array<std::uint8_t, 7> header;
    };
    const std::vector<Case> cases = {
        {371, {0xFF, 0xF1, 0x50, 0xA0, 0x2F, 0x5F, 0x00}},
        {0, {0xFF, 0xF1, 0x50, 0xA0, 0x00, 0xFF, 0x00}},    // length 7
        {2041, {0xFF, 0xF1, 0x50, 0xA1, 0x00, 0x1F, 0x00}}, // length 2048: the high bits start
        {ADTSHeader::kMaximumPayloadSize, {0xFF, 0xF1, 0x50, 0xA3, 0xFF, 0xFF, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ADTSHeader::headerForPayloadSize(c.payload), c.header) << "payload " << c.payload;
}

TEST(StreamingServerRequests, IcecastLoginIsExact) {
    const QByteArray expected = "SOURCE /live.aac ICE/1.0\r\n"
                                "content-type: audio/aacp\r\n"
                                "Authorization: Basic c291cmNlOmhhY2s6bWU=\r\n"
                                "Connection: keep-alive\r\n"
                                "ice-name: Radio Zo\xC3\xAB\r\n"
                                "ice-url: http://radio.example/\r\n"
                                "ice-genre: Jazz\r\n"
                                "ice-bitrate: 96\r\n"
                                "ice-private: 0\r\n"
                                "ice-public: 1\r\n"
                                "ice-description: Late night\r\n"
                                "ice-audio-info: ice-samplerate=44100;ice-bitrate=96;ice-channels=2\r\n\r\n";
    EXPECT_EQ(StreamingServerRequests::loginText(StreamingServerRequests::Icecast, exampleLogin()), expected);
}

TEST(StreamingServerRequests, SHOUTcastLoginIsExact) {
    StreamingServerRequests::Login login = exampleLogin();
    login.bitRate = 128999; // integer division
    const QByteArray expected = "hack:me\r\n"
                                "icy-name:Radio Zo\xC3\xAB\r\n"
                                "icy-genre:Jazz\r\n"
                                "icy-pub:1\r\n"
                                "icy-br:128\r\n"
                                "icy-url:http://radio.example/\r\n"
                                "icy-irc:\r\n"
                                "icy-icq:\r\n"
                                "icy-aim:\r\n"
                                "content-type:audio/aacp\r\n\r\n";
    EXPECT_EQ(StreamingServerRequests::loginText(StreamingServerRequests::SHOUTcastVersion1, login),
              expected);
}

TEST(StreamingServerRequests, LineBreaksCannotAddLoginHeaders) {
    StreamingServerRequests::Login login = exampleLogin();
    login.stationName = QStringLiteral("Name\r\nice-public: 0");
    login.stationGenre = QStringLiteral("Genre\nX-Injected: 1");
    login.stationURL = QStringLiteral("http://a/\r");
    login.stationDescription = QStringLiteral("\r\n\r\nbody");
    login.mountPoint = QStringLiteral("/m\r\nHost: evil");
    login.password = QStringLiteral("pw\r\nicy-name:evil");
    for (int type : {StreamingServerRequests::Icecast, StreamingServerRequests::SHOUTcastVersion1}) {
        const QByteArray text = StreamingServerRequests::loginText(type, login);
        const QList<QByteArray> lines = text.chopped(4).split('\n');
        EXPECT_EQ(lines.size(), type == StreamingServerRequests::Icecast ? 12 : 10) << text.constData();
        EXPECT_TRUE(text.endsWith("\r\n\r\n"));
        EXPECT_EQ(text.indexOf("\r\n\r\n"), text.size() - 4);
        EXPECT_FALSE(text.contains("\nX-Injected")) << text.constData();
        EXPECT_FALSE(text.contains("\nHost")) << text.constData();
    }
}

TEST(StreamingServerRequests, SongTextFallsBackAndIsEncoded) {
    struct Case {
        QString artist, title, station, expected;
    };
    const std::vector<Case> cases = {
        {"Zoë Ågren", "Rock & Roll #1", "Station", "Zo%C3%AB%20%C3%85gren%20-%20Rock%20%26%20Roll%20%231"},
        {"Artist", "", "Station", "Artist"},
        {"", "Title=1?", "Station", "Title%3D1%3F"},
        {"", "", "My Station", "My%20Station"},
        {"", "", "", ""},
        {"a+b/c", "~x_y.z-", "", "a%2Bb%2Fc%20-%20~x_y.z-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StreamingServerRequests::songText(c.artist, c.title, c.station), c.expected)
            << c.artist.toStdString() << " / " << c.title.toStdString();
}

TEST(StreamingServerRequests, SongUpdateRequestsCarryEncodedValues) {
    const QString song = StreamingServerRequests::songText("A&B", "T", "");
    EXPECT_EQ(StreamingServerRequests::songUpdateRequest(StreamingServerRequests::SHOUTcastVersion1,
                                                         "radio.local", 8000, "p&ss word#", "/ignored", song),
              QByteArray("GET /admin.cgi?pass=p%26ss%20word%23&mode=updinfo&song=A%26B%20-%20T HTTP/1.0\r\n"
                         "Host: radio.local:8000\r\n"
                         "User-Agent: Mozilla - Quintar Streamer\r\n\r\n"));
    EXPECT_EQ(
        StreamingServerRequests::songUpdateRequest(StreamingServerRequests::Icecast, "radio.local", 8000,
                                                   "secret", "/live&x.aac", song),
        QByteArray("GET /admin/metadata?pass=secret&mount=%2Flive%26x.aac&mode=updinfo&song=A%26B%20-%20T "
                   "HTTP/1.0\r\n"
                   "Host: radio.local:8000\r\n"
                   "User-Agent: Mozilla - Quintar Streamer\r\n"
                   "Authorization: Basic c291cmNlOnNlY3JldA==\r\n\r\n"));
    EXPECT_TRUE(StreamingServerRequests::songUpdateRequest(7, "h", 1, "p", "/m", song).isEmpty());
}

TEST(RawPacket, WritesWhatFitsAndReadsWithoutCopying) {
    RawPacket packet(8);
    EXPECT_EQ(packet.buffer()[7], 0xDD);
    const char bytes[] = "abcdefghij";
    EXPECT_EQ(packet.writeBytes(bytes, 5), 5u);
    EXPECT_EQ(packet.writeBytes(bytes + 5, 5), 3u);
    EXPECT_EQ(packet.bytesAvailableForWriting(), 0u);

    const std::uint8_t* read = nullptr;
    EXPECT_EQ(packet.readBytes(&read, 6), 6u);
    EXPECT_EQ(read, packet.buffer());
    EXPECT_EQ(packet.readBytes(&read, 6), 2u);
    EXPECT_EQ(read, packet.buffer() + 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.buffer()), 8), "abcdefgh");
    packet.setReadPosition(20);
    EXPECT_EQ(packet.bytesAvailableForReading(), 0u);
    EXPECT_EQ(packet.readBytes(&read, 4), 0u);
}

TEST(RawPacketQueue, KeepsOrderAndRefusesWhenFull) {
    std::vector<std::unique_ptr<RawPacket>> packets;
    for (int index = 0; index < 5; ++index)
        packets.push_back(std::make_unique<RawPacket>(4));
    RawPacketQueue queue(4);
    for (int index = 0; index < 4; ++index)
        EXPECT_TRUE(queue.push(packets[index].get()));
    EXPECT_FALSE(queue.push(packets[4].get()));
    EXPECT_EQ(queue.count(), 4u);
    for (int round = 0; round < 10; ++round) { // wraps around
        RawPacket* packet = queue.pop();
        EXPECT_TRUE(queue.push(packet));
    }
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(queue.pop(), packets[(index + 10) % 4].get());
    EXPECT_EQ(queue.pop(), nullptr);
}

// Helpers of the streaming tests: scripted TCP servers on loopback, a real icecast2 started from a written
// configuration, a listener, a tone fed like a render thread, and reading back what a listener received.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CompressedPacketStreamer;

// Processes Qt events (the streamer's reports arrive queued) until the condition holds or time runs out.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Two consecutive free loopback ports: a base port and the one above it.
std::uint16_t freePortPair();

// A server on 127.0.0.1 that accepts connections and runs a script for each on its own thread.
class ScriptedServer {
public:
    struct Connection {
        std::chrono::steady_clock::time_point acceptedAt;
        QByteArray received;
        bool ended = false;
    };
    // Called for each connection with its socket; reads and writes as the test wants, returns to close it.
    using Script = std::function<void(int socket, ScriptedServer& server, std::size_t connectionIndex)>;

    // A small window makes a server that stops reading hold up its sender soon.
    ScriptedServer(std::uint16_t port, Script script, bool smallWindow = false);
    // On a listening socket made elsewhere (another network namespace's, say); it is closed at the end.
    struct Listening {
        int descriptor;
    };
    ScriptedServer(Listening listening, Script script);
    ~ScriptedServer();

    bool isListening() const { return mListener >= 0; }
    std::uint16_t port() const;
    std::vector<Connection> connections() const;
    bool stopping() const { return mStopping; }

    // Helpers for scripts: read until the text appears (true) or the peer closes or the server stops.
    bool readUntil(int socket, std::size_t connectionIndex, const QByteArray& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads and records everything until the peer closes, the server stops or the time runs out.
    void readAll(int socket, std::size_t connectionIndex, std::chrono::milliseconds timeout);
    static void writeAll(int socket, const QByteArray& bytes);

private:
    void acceptLoop();
    void record(std::size_t connectionIndex, const char* bytes, std::size_t count);

    int mListener = -1;
    Script mScript;
    std::atomic<bool> mStopping{false};
    mutable std::mutex mLock;
    std::vector<Connection> mConnections;
    std::thread mAcceptThread;
    std::vector<std::thread> mConnectionThreads;
};

// A relay on 127.0.0.1 between a client and a server, like a proxy on the route: while held it moves no
// byte either way (its own buffers still take what fits), as a stalled path would. A side that ends, or is
// reset, ends the other.
class StallingRelay {
public:
    StallingRelay(std::uint16_t port, std::uint16_t serverPort);
    ~StallingRelay();
    bool isListening() const { return mListener >= 0; }
    void hold(bool held) { mHeld = held; }

private:
    void acceptLoop();
    void pump(int client);

    int mListener = -1;
    std::uint16_t mServerPort;
    std::atomic<bool> mHeld{false};
    std::atomic<bool> mStopping{false};
    std::thread mAcceptThread;
    std::vector<std::thread> mPumps; // the accept thread's
};

// A SHOUTcast version 1 server that accepts every login: its admin interface on the base port answers each
// request, its source port (the one above) reads what a source sends for as long as it sends.
struct AcceptingShoutcastServer {
    explicit AcceptingShoutcastServer(std::uint16_t basePort);
    bool isListening() const { return admin.isListening() && source.isListening(); }
    // Bytes received on the last source connection so far.
    std::size_t received() const;
    ScriptedServer admin;
    ScriptedServer source;
};

// A real icecast2 on 127.0.0.1: a listen socket for Icecast sources at the base port and a SHOUTcast
// compatible one at the port above, with the SHOUTcast source on shoutcastMount().
class IcecastServer {
public:
    // Its listen sockets are on bindAddress; its status page is read on the loopback of the network
    // namespace it was started in, where start() and sourcesByMount() are called.
    explicit IcecastServer(std::uint16_t basePort, const QString& sourcePassword,
                           const QString& bindAddress = QStringLiteral("127.0.0.1"));
    ~IcecastServer();

    static bool isInstalled();
    bool start(QString* error);
    void stop();
    std::uint16_t port() const { return mPort; }
    static QString shoutcastMount() { return QStringLiteral("/shout.aac"); }

    // The sources of the status page by mount point ("/live.aac" -> its fields).
    QJsonObject sourcesByMount() const;

private:
    // Names this server on its status page.
    QString location() const;

    std::uint16_t mPort;
    QString mPassword;
    QString mBindAddress;
    QTemporaryDir mDir;
    std::unique_ptr<QProcess> mProcess;
};

// An HTTP client on a mount that keeps what it receives after the response headers.
class StreamListener {
public:
    StreamListener(std::uint16_t port, const QString& mount);
    ~StreamListener();
    void stop();
    QByteArray body() const;
    QByteArray headers() const;
    // Until the server closes the connection (or stop()).
    bool isConnected() const { return mConnected; }

private:
    void run(std::uint16_t port, QString mount);

    std::atomic<bool> mStopping{false};
    std::atomic<bool> mConnected{true};
    mutable std::mutex mLock;
    QByteArray mHeaders;
    QByteArray mBody;
    std::thread mThread;
};

// Pushes a sine into streamers in 480-frame blocks at 48 kHz, paced by the clock like a render thread.
class ToneFeeder {
public:
    static constexpr double kSampleRate = 48000.0;
    ToneFeeder(std::vector<CompressedPacketStreamer*> streamers, double frequency, float amplitude);
    ~ToneFeeder();
    void stop();
    std::uint64_t framesPushed() const { return mFramesPushed; }

private:
    std::atomic<bool> mStopping{false};
    std::atomic<std::uint64_t> mFramesPushed{0};
    std::thread mThread;
};

// What ffprobe and ffmpeg make of a received stream.
struct ReceivedStream {
    QJsonObject probedStream; // ffprobe's first stream
    QString formatName;
    std::vector<float> left; // decoded at 44100 Hz
    std::vector<float> right;
};
bool readBackStream(const QByteArray& bytes, ReceivedStream* stream, QString* error);

// Frames of an ADTS stream whose headers chain from the first sync word; counts the frames and flags a break.
struct ADTSScan {
    std::size_t frames = 0;
    bool chained = true;
    std::size_t firstFrameOffset = 0;
};
ADTSScan scanADTSFrames(const QByteArray& bytes);
// Seconds of AAC at 44.1 kHz the listener has received so far.
double secondsReceived(const StreamListener& listener);

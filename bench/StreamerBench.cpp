// The streamer's two costs: the encoder thread's CPU per second of stereo audio (resampling 48 kHz to 44.1
// kHz and AAC encoding) beside the ffmpeg command encoding the same audio, and the render thread's hand-off
// of one 512-frame buffer against the buffer's real-time budget.
#include "CoreBenchmarkMain.h"
#include "audio/AACPacketEncoder.h"
#include "audio/CompressedPacketStreamer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Compares encoder and ffmpeg on one shared synthetic signal, then paces the streamer like a live
// audio callback. The encoder benchmark pulls the cached tone through AACPacketEncoder on its own
// thread, so that thread's CPU clock covers the work, while ffmpeg reads the same samples from a
// temporary file. The hand-off benchmark needs a peer: Sink listens on loopback and answers the
// login from its own thread, and pushes are timed once the streamer reports itself ready. Both
// divide by fixed audio lengths, so the counters read as shares of real time.
constexpr double kSourceRate = 48000.0;
constexpr int kSeconds = 20;

// Builds the interleaved left/right samples on the first call and returns the same vector
// afterwards: 48000 * 20 * 2 = 1,920,000 floats. Callers fetch it before timing starts, so
// generating it is not measured.
const std::vector<float>& stereoTone() {
    static const std::vector<float> samples = [] {
        std::vector<float> interleaved(std::size_t(kSourceRate) * kSeconds * 2);
        for (std::size_t frame = 0; frame < interleaved.size() / 2; ++frame) {
            const double time = double(frame) / kSourceRate;
            // Two tones and a little noise, so the encoder has something to spend bits on.
            interleaved[2 * frame] =
                float(0.4 * std::sin(2 * M_PI * 440 * time) + 0.05 * std::sin(frame * 12.9898));
            interleaved[2 * frame + 1] =
                float(0.4 * std::sin(2 * M_PI * 660 * time) + 0.05 * std::sin(frame * 78.233));
        }
        return interleaved;
    }();
    return samples;
}

// Counts the calling thread alone: time asleep and work done on other threads do not show. Both
// readings of a difference must come from the same thread.
double threadCPUSeconds() {
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU seconds ffmpeg spends encoding the same audio with its aac encoder, from its own -benchmark line.
double ffmpegCPUSeconds(std::int64_t bitRate) {
    QTemporaryDir dir;
    const QString input = dir.filePath("tone.f32");
    {
        // Closed before ffmpeg starts, so the buffered samples have reached the file.
        FILE* file = std::fopen(input.toUtf8().constData(), "wb");
        if (!file)
            return -1;
        std::fwrite(stereoTone().data(), sizeof(float), stereoTone().size(), file);
        std::fclose(file);
    }
    QProcess ffmpeg;
    // Options before -i describe the headerless input (48 kHz stereo floats); the -ar after it
    // makes ffmpeg resample to 44.1 kHz, the conversion the encoder is measured with.
    ffmpeg.start("ffmpeg", {"-hide_banner", "-nostdin", "-benchmark", "-f",   "f32le",
                            "-ar",          "48000",    "-ac",        "2",    "-i",
                            input,          "-c:a",     "aac",        "-b:a", QString::number(bitRate),
                            "-ar",          "44100",    "-f",         "adts", "-y",
                            "/dev/null"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return -1;
    const QString output = QString::fromUtf8(ffmpeg.readAllStandardOutput() + ffmpeg.readAllStandardError());
    const QRegularExpressionMatch match =
        QRegularExpression("utime=([0-9.]+)s stime=([0-9.]+)s").match(output);
    // User plus system time of the whole process, so ffmpeg's startup and file reading count too.
    // -1 stands for a failed run or a missing line.
    return match.hasMatch() ? match.captured(1).toDouble() + match.captured(2).toDouble() : -1;
}

void BM_EncoderCPUPerAudioSecond(benchmark::State& state) {
    const std::int64_t bitRate = state.range(0);
    const std::vector<float>& tone = stereoTone();
    std::vector<std::uint8_t> packet(8192);
    // The least CPU of the runs, on both sides: the machine's other load only ever adds.
    double threadSeconds = 1e9;
    for (auto _ : state) {
        const double started = threadCPUSeconds();
        // Created anew in each iteration and inside the timed span, because an encoder that has
        // reached the end of its input cannot serve the next run, and setup belongs to the cost.
        auto encoder = AACPacketEncoder::create(kSourceRate, 2, std::uint64_t(bitRate));
        std::size_t position = 0;
        const std::size_t frames = tone.size() / 2;
        // Points into the tone without copying and advances position. If 2048 is always allowed,
        // 960,000 frames make 468 full slices and a last one of 1536; after that the count is 0,
        // which tells the encoder the input has ended.
        const AACPacketEncoder::InputProvider input = [&](const float** samples, std::uint32_t maximum) {
            // Raw packets hold 2048 frames: hand them over in those slices, as the streamer does.
            const std::uint32_t count =
                std::uint32_t(std::min<std::size_t>({maximum, 2048, frames - position}));
            *samples = tone.data() + 2 * position;
            position += count;
            return count;
        };
        std::size_t bytes = 0;
        while (true) {
            const int size = encoder->encodePacket(input, packet.data(), packet.size());
            if (size <= 0)
                break;
            bytes += std::size_t(size);
        }
        benchmark::DoNotOptimize(bytes);
        threadSeconds = std::min(threadSeconds, threadCPUSeconds() - started);
    }
    const double encoderPerSecond = threadSeconds / kSeconds;
    static std::map<std::int64_t, double> ffmpegSeconds;
    // ffmpeg is measured once per bit rate and the result kept for repeated runs of the benchmark.
    // A failure is kept as -1 as well, which shows as -1 / 20 * 1000 = -50 ms in its counter and a
    // ratio of 0.
    if (!ffmpegSeconds.count(bitRate)) {
        double least = 1e9;
        for (int run = 0; run < 3; ++run)
            if (const double seconds = ffmpegCPUSeconds(bitRate); seconds > 0)
                least = std::min(least, seconds);
        ffmpegSeconds[bitRate] = least < 1e9 ? least : -1;
    }
    const double ffmpegPerSecond = ffmpegSeconds[bitRate] / kSeconds;
    state.counters["encoder_cpu_ms_per_audio_s"] = encoderPerSecond * 1000.0;
    state.counters["ffmpeg_cpu_ms_per_audio_s"] = ffmpegPerSecond * 1000.0;
    state.counters["ratio_to_ffmpeg"] = ffmpegPerSecond > 0 ? encoderPerSecond / ffmpegPerSecond : 0;
}
BENCHMARK(BM_EncoderCPUPerAudioSecond)
    ->Arg(96000)
    ->Arg(128000)
    ->Arg(192000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A loopback SHOUTcast stand-in that accepts the login and reads everything.
class Sink {
public:
    Sink() {
        mListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The streamer is given the base port, while a SHOUTcast 1 source connects to the one
        // above it: base 41000 means listening on 41001. Steps of two keep the pairs from
        // overlapping when a port is taken.
        for (mPort = 41000; mPort < 41100; mPort += 2) {
            address.sin_port = htons(mPort + 1);
            if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                break;
        }
        ::listen(mListener, 4);
        mThread = std::thread([this] {
            int connection = -1;
            bool answered = false;
            char bytes[65536];
            // The 20 ms poll timeout bounds how long a stop request goes unnoticed.
            while (!mStop) {
                // Watches the listener until a client is accepted, then that connection alone, so
                // a Sink serves a single connection in its life.
                pollfd entry = {connection >= 0 ? connection : mListener, POLLIN, 0};
                if (::poll(&entry, 1, 20) != 1)
                    continue;
                if (connection < 0) {
                    connection = ::accept(mListener, nullptr, nullptr);
                    continue;
                }
                if (::recv(connection, bytes, sizeof bytes, 0) <= 0)
                    break;
                // The first bytes received count as the login, whatever they hold; everything
                // later is read and dropped so that the sender's socket does not fill up.
                if (!answered) {
                    answered = true;
                    ::send(connection, "OK2\r\nicy-caps:11\r\n\r\n", 21, MSG_NOSIGNAL);
                }
            }
            if (connection >= 0)
                ::close(connection);
        });
    }
    // The thread polls the listener, so it is joined before the listener is closed. The accepted
    // connection is closed by the thread itself.
    ~Sink() {
        mStop = true;
        mThread.join();
        ::close(mListener);
    }
    std::uint16_t basePort() const { return mPort; }

private:
    int mListener = -1;
    std::uint16_t mPort = 0;
    // Written by the destructor's thread and read by the sink's, hence atomic.
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

void BM_RenderHandOff(benchmark::State& state) {
    constexpr std::uint32_t kFrames = 512;
    // 512 / 48000 s, about 10.67 ms.
    const auto budget = std::chrono::duration<double>(kFrames / kSourceRate);
    // Declared before the streamer, so it is destroyed after it and the peer outlives the
    // connection.
    Sink sink;
    CompressedPacketStreamer streamer("127.0.0.1", sink.basePort(),
                                      CompressedPacketStreamer::SHOUTcastVersion1, 0, "pw", "/", 128000,
                                      false, {kSourceRate, 2});
    streamer.startStreaming();
    std::vector<float> left(kFrames), right(kFrames);
    for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
        left[frame] = float(std::sin(frame * 0.05));
        right[frame] = float(std::cos(frame * 0.05));
    }
    // Bounds the wait for the login, so a refused connection skips the benchmark instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!streamer.isReadyToStream() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!streamer.isReadyToStream()) {
        state.SkipWithError("the loopback sink did not accept the login");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the encoder starts
    // Paced like a render thread so the encoder keeps up and every push takes the full path.
    auto next = std::chrono::steady_clock::now();
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        streamer.pushAudioBuffers(left.data(), right.data(), kFrames);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, elapsed);
        // Reports the push alone; the pacing sleep below stays out of the result.
        state.SetIterationTime(elapsed);
        // Advances from the previous due time, not from now, so late wake-ups do not add up. After
        // an overrun sleep_until returns at once and the loop catches up.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(budget);
        std::this_thread::sleep_until(next);
    }
    streamer.stopStreaming();
    state.counters["budget_us"] = budget.count() * 1e6;
    // A worst push of 0.1 ms would give about 0.94 percent.
    state.counters["worst_percent_of_budget"] = worst / budget.count() * 100.0;
}
// 1000 paced pushes take about 10.7 s of wall time, though the manual times add up to far less.
BENCHMARK(BM_RenderHandOff)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return runCoreBenchmarks(argc, argv);
}

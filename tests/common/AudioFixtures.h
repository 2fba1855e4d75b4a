// Helpers for audio tests: WAV fixtures written by the test, ffmpeg conversions and decodes, signal
// measurements. Header-only; test threads only.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace audiofixtures {

constexpr double kPi = 3.14159265358979323846;

// Interleaved float frames, generator(channel, frame).
inline bool writeWav(const QString& path, int sampleRate, int channels, int64_t frames,
                     const std::function<float(int, int64_t)>& generator, bool floatSamples = false) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const int bytes = floatSamples ? 4 : 2;
    // The header goes out before the samples, so the size comes from the arguments: 100 stereo
    // 16-bit frames make 100 * 2 * 2 = 400 bytes.
    const uint32_t dataSize = static_cast<uint32_t>(frames * channels * bytes);
    QByteArray h;
    // Fields and samples are appended as they lie in memory, which is the little-endian order WAV
    // needs only on a little-endian machine.
    auto u32 = [&h](uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&h](uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
    h.append("RIFF");
    // RIFF's size leaves out the first 8 bytes of the file, so 400 bytes of samples give 436.
    u32(36 + dataSize);
    h.append("WAVEfmt ");
    u32(16);
    // Format 3 is IEEE float, 1 is integer PCM.
    u16(floatSamples ? 3 : 1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(sampleRate));
    u32(static_cast<uint32_t>(sampleRate * channels * bytes));
    u16(static_cast<uint16_t>(channels * bytes));
    u16(static_cast<uint16_t>(bytes * 8));
    h.append("data");
    u32(dataSize);
    f.write(h);
    QByteArray body;
    body.reserve(static_cast<int>(dataSize));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const float v = generator(c, i);
            if (floatSamples) {
                body.append(reinterpret_cast<const char*>(&v), 4);
            } else {
                // Clamped before scaling, as a value beyond full scale would not fit 16 bits; 1.0
                // becomes 32767 and -1.0 becomes -32767.
                const int16_t s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
                body.append(reinterpret_cast<const char*>(&s), 2);
            }
        }
    f.write(body);
    return true;
}

inline std::function<float(int, int64_t)> sine(double frequency, double rate, float amplitude) {
    // The arguments are captured by value, so the generator may outlive this call. The channel is
    // ignored: all channels carry the same tone.
    return [=](int, int64_t i) {
        return amplitude * static_cast<float>(std::sin(2.0 * kPi * frequency * i / rate));
    };
}

// Left and right differ so that channel swaps show.
inline std::function<float(int, int64_t)> stereoRamp(int64_t period) {
    return [=](int c, int64_t i) {
        // With a period of 4 the left channel repeats -0.5, -0.25, 0, 0.25 and the right 0.25,
        // 0.125, 0, -0.125. The period must not be zero.
        const float v = static_cast<float>(i % period) / static_cast<float>(period) - 0.5f;
        return c == 0 ? v : -v * 0.5f;
    };
}

inline bool runFfmpeg(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    // Also false when ffmpeg could not be started; the output is then left untouched.
    if (!p.waitForFinished(120000))
        return false;
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The file's samples as ffmpeg decodes them, planar, at the file's own rate and channel count.
inline std::vector<std::vector<float>> ffmpegDecode(const QString& path, int channels) {
    QByteArray raw;
    if (!runFfmpeg({"-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-"}, &raw))
        return {};
    const auto* s = reinterpret_cast<const float*>(raw.constData());
    // Whole frames only: the division drops a trailing partial frame. The channel count must be
    // the file's own, or samples land in the wrong channels.
    const size_t frames = raw.size() / sizeof(float) / channels;
    std::vector<std::vector<float>> planar(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            planar[c][i] = s[i * channels + c];
    return planar;
}

inline double rms(const float* x, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return n ? std::sqrt(sum / n) : 0.0;
}

inline double decibels(double ratio) {
    // The floor keeps silence finite: a ratio of 0 gives -240 dB, and 0.5 gives about -6 dB.
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

inline float maxAbs(const float* x, size_t n) {
    float m = 0.0f;
    for (size_t i = 0; i < n; ++i)
        m = std::max(m, std::fabs(x[i]));
    return m;
}

} // namespace audiofixtures

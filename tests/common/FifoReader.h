// The two ends of a FIFO in a scratch folder, standing in for a sound server fed through a pipe or feeding
// one. Each end holds both sides of the pipe, so that it never sees its peer go.
//  - FifoReader reads all it is given until paused (its writer then blocks once the pipe is full), and keeps
//    it when asked to.
//  - FifoWriter keeps the pipe full of a stereo 32-bit float tone until paused (its reader then blocks once
//    the pipe is empty).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class FifoEnd {
public:
    ~FifoEnd() {
        stop();
        if (mFd >= 0)
            ::close(mFd);
    }
    FifoEnd(const FifoEnd&) = delete;
    FifoEnd& operator=(const FifoEnd&) = delete;
    bool isOpen() const { return mFd >= 0; }
    void setPaused(bool paused) { mPaused.store(paused); }

protected:
    FifoEnd() = default;
    // Makes the FIFO, or joins one that is there (a device may wait for its first peer), and runs turn(),
    // which polls for events, for as long as the end lives.
    void open(const QString& path, short events, std::function<void()> turn) {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0600) != 0 && errno != EEXIST)
            return;
        mFd = ::open(name.constData(), O_RDWR | O_NONBLOCK);
        if (mFd < 0)
            return;
        mThread = std::thread([this, events, turn = std::move(turn)] {
            while (!mQuit.load()) {
                pollfd p{mFd, events, 0};
                if (!mPaused.load() && ::poll(&p, 1, 20) > 0)
                    turn();
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // Each end stops its thread before its own members go.
    void stop() {
        mQuit.store(true);
        if (mThread.joinable())
            mThread.join();
    }
    int mFd = -1;
    std::atomic<bool> mPaused{false};

private:
    std::atomic<bool> mQuit{false};
    std::thread mThread;
};

class FifoReader : public FifoEnd {
public:
    explicit FifoReader(const QString& path) {
        open(path, POLLIN, [this] {
            char buffer[65536];
            for (ssize_t n; !mPaused.load() && (n = ::read(mFd, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mKeptLock);
                if (mKeeping)
                    mKept.append(buffer, n);
            }
        });
    }
    ~FifoReader() { stop(); }
    // Everything read from now on is kept, from the pipe's first byte if called before any writer came.
    void keep() {
        std::lock_guard lock(mKeptLock);
        mKeeping = true;
    }
    QByteArray kept() const {
        std::lock_guard lock(mKeptLock);
        return mKept;
    }

private:
    mutable std::mutex mKeptLock;
    bool mKeeping = false;
    QByteArray mKept;
};

class FifoWriter : public FifoEnd {
public:
    explicit FifoWriter(const QString& path, double frequency = 1000.0, double sampleRate = 48000.0) {
        // Whole cycles, so that the tone runs on across writes.
        const auto frames = std::size_t(sampleRate / frequency * 48);
        mTone.resize(frames * 2);
        for (std::size_t i = 0; i < frames; ++i)
            mTone[2 * i] = mTone[2 * i + 1] =
                0.4f * float(std::sin(2 * M_PI * frequency * double(i) / sampleRate));
        open(path, POLLOUT, [this] {
            const auto* bytes = reinterpret_cast<const char*>(mTone.data());
            const std::size_t size = mTone.size() * sizeof(float);
            const ssize_t written = ::write(mFd, bytes + mOffset, size - mOffset);
            if (written > 0)
                mOffset = (mOffset + std::size_t(written)) % size;
        });
    }
    ~FifoWriter() { stop(); }

private:
    std::vector<float> mTone;
    std::size_t mOffset = 0;
};

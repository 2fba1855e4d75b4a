// The reading end of a FIFO in a scratch folder, standing in for a sound server or an encoder fed through a
// pipe: it reads all it is given until paused (its writer then blocks once the pipe is full), and never sees
// the end of the stream, since it holds a writing end too.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

class FifoReader {
public:
    explicit FifoReader(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0600) != 0)
            return;
        mFd = ::open(name.constData(), O_RDWR | O_NONBLOCK);
        if (mFd < 0)
            return;
        mThread = std::thread([this] {
            char buffer[65536];
            while (!mQuit.load()) {
                pollfd p{mFd, POLLIN, 0};
                if (!mPaused.load() && ::poll(&p, 1, 20) > 0)
                    while (!mPaused.load() && ::read(mFd, buffer, sizeof buffer) > 0) {
                    }
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~FifoReader() {
        mQuit.store(true);
        if (mThread.joinable())
            mThread.join();
        if (mFd >= 0)
            ::close(mFd);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    bool isOpen() const { return mFd >= 0; }
    void setPaused(bool paused) { mPaused.store(paused); }

private:
    int mFd = -1;
    std::atomic<bool> mPaused{false};
    std::atomic<bool> mQuit{false};
    std::thread mThread;
};

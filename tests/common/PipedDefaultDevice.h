// "System Default" as a sound server fed through pipes: an .asoundrc in the test's home makes the default PCM
// a file PCM on each side, playback into a FIFO whose reader can stop and capture from a FIFO whose writer
// can stop, so that a test stalls either side as a sound server that stops reading or feeding does. With its
// ends hung up, nobody has either pipe open, so that an open of either side waits as it does on a sound
// server that hangs, until the ends answer. ALSA is on while it lives.
#pragma once

#include "FifoReader.h"
#include "TestHome.h"

#include "platform/audio/AudioSystem.h"

#include <QFile>

#include <alsa/asoundlib.h>

#include <memory>
#include <mutex>

class PipedDefaultDevice {
public:
    explicit PipedDefaultDevice(const TestHome& home)
        : mSpeakersPath(home.filePath("speakers")), mMicrophonePath(home.filePath("microphone")),
          mSpeakers(std::make_unique<FifoReader>(mSpeakersPath)),
          mMicrophone(std::make_unique<FifoWriter>(mMicrophonePath)) {
        QFile rc(home.filePath(".asoundrc"));
        if (!mSpeakers->isOpen() || !mMicrophone->isOpen() || !rc.open(QIODevice::WriteOnly))
            return;
        rc.write(QStringLiteral("pcm.!default { type asym\n"
                                " playback.pcm { type file slave.pcm \"null\" file \"%1\" format \"raw\" }\n"
                                " capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \"%2\""
                                " format \"raw\" } }\n")
                     .arg(home.filePath("speakers"), home.filePath("microphone"))
                     .toUtf8());
        rc.close();
        snd_config_update_free_global();
        platform::AudioSystem::shared().setAlsaEnabled(true);
        mReady = true;
    }
    ~PipedDefaultDevice() {
        answer(); // lets a waiting open go
        mSpeakers->setPaused(false);
        mMicrophone->setPaused(false);
        platform::AudioSystem::shared().setAlsaEnabled(false);
        snd_config_update_free_global();
    }
    PipedDefaultDevice(const PipedDefaultDevice&) = delete;
    PipedDefaultDevice& operator=(const PipedDefaultDevice&) = delete;

    bool isReady() const { return mReady; }
    // While nothing has a stream open.
    void hangUp() {
        mSpeakers.reset();
        mMicrophone.reset();
    }
    // Ends on the pipes again, once they were hung up; any thread, once.
    void answer() {
        std::call_once(mAnswered, [this] {
            if (mSpeakers)
                return;
            mSpeakers = std::make_unique<FifoReader>(mSpeakersPath);
            mMicrophone = std::make_unique<FifoWriter>(mMicrophonePath);
        });
    }
    FifoReader& speakers() { return *mSpeakers; }
    FifoWriter& microphone() { return *mMicrophone; }

private:
    QString mSpeakersPath;
    QString mMicrophonePath;
    std::once_flag mAnswered;
    std::unique_ptr<FifoReader> mSpeakers;
    std::unique_ptr<FifoWriter> mMicrophone;
    bool mReady = false;
};

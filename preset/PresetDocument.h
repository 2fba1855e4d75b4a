// A preset document: twelve banks of twenty-four clip buttons played on one output, and its file format.
// Main thread, except clipAt, clipWithUniqueID and firstIncompleteClip, which the clip initializer's queues
// also call: the banks are guarded by a lock for them.
#pragma once

#include "platform/Document.h"
#include "platform/DocumentController.h"

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class SoundClip;

class PresetDocument : public platform::Document {
    Q_OBJECT
public:
    using SoundClipPtr = std::shared_ptr<SoundClip>;
    static constexpr int bankCount = 12;
    static constexpr int clipsCount = 24;

    explicit PresetDocument(QObject* parent = nullptr);
    ~PresetDocument() override;

    // The type name of preset documents; documents and pasteboard data are compared against it.
    static QString fileType();
    static QString fileExtension() { return QStringLiteral("ombrelpreset"); }
    static QString mimeType() { return QStringLiteral("application/x-ombrel-preset"); }
    static platform::DocumentType documentType();

    QByteArray dataOfType(const QString& type, QString* error) const override;
    bool readFromData(const QByteArray& data, const QString& type, QString* error) override;
    bool isPlayingForOperator() const override;
    void makeWindowControllers() override;
    // The close guard: asks before interrupting playback, then about unsaved changes; false keeps it open.
    bool canClose();

    // With "onePresetAtATime" on, a new preset may open only when no other one is open.
    static bool canOpenNewPreset(const PresetDocument* opening = nullptr);
    // With "onePresetAtATime" on and another preset open: logs the restriction and asks the others to
    // close. Whether the preset may open now.
    static bool makeRoomForPreset(const PresetDocument* opening = nullptr);
    // Asks every open preset other than the given one to close (each with its own confirmation).
    static void closePresetWindows(const PresetDocument* except = nullptr);
    // "Untitled Preset", then "Untitled Preset 1", 2, ...: the first name no open preset uses.
    static QString presetDisplayName();

    // None when the bank or the button is out of range; otherwise never none (a blank clip is an empty
    // button).
    SoundClipPtr clipAt(int button, int bank) const;
    // Replaces the clip at that place and marks the document edited; out of range does nothing.
    void setClip(const SoundClipPtr& clip, int button, int bank);
    int indexOfClipWithUniqueID(const QString& uniqueID, int bank) const;
    SoundClipPtr clipWithUniqueID(const QString& uniqueID) const;
    // The first assigned clip (status 2) that still needs analysis and is not being analysed; clears
    // hasIncompleteSoundClips when there is none.
    SoundClipPtr firstIncompleteClip();
    // Existing file -> status 2; otherwise a non-empty button gets 3. Answers the first button given 3, or
    // -1.
    int validateBank(int bank);

    QString uniqueID() const { return mUniqueID; }
    void setUniqueID(const QString& uniqueID) { mUniqueID = uniqueID; }
    bool loop() const { return mLoop; }
    // Does not mark the document edited: the window does.
    void setLoop(bool loop) { mLoop = loop; }
    QString configuredOutputUniqueID() const { return mConfiguredOutputUniqueID; }
    void setConfiguredOutputUniqueID(const QString& id) { mConfiguredOutputUniqueID = id; }
    double documentVolume() const { return mDocumentVolume; }
    void setDocumentVolume(double decibels);
    bool fadeOtherDocuments() const { return mFadeOtherDocuments; }
    void setFadeOtherDocuments(bool fade);
    bool useScrollWheelForVolume() const { return mUseScrollWheelForVolume; }
    void setUseScrollWheelForVolume(bool use);
    bool cueMode() const { return mCueMode; }
    void setCueMode(bool cueMode);
    int outputIndex() const { return 0; }
    bool wasLoaded() const { return mWasLoaded; }
    bool hasIncompleteSoundClips() const { return mHasIncompleteSoundClips.load(); }
    void setHasIncompleteSoundClips(bool has) { mHasIncompleteSoundClips.store(has); }

    // The window's answer to "is some clip of this document playing" (a paused clip does not count).
    void setPlayingCheck(std::function<bool()> check) { mPlayingCheck = std::move(check); }
    // Runs when the document is about to be read; the application's preset policy by default.
    using OpenCheck = std::function<void(PresetDocument*)>;
    static void setOpenCheck(OpenCheck check);

private:
    static OpenCheck& openCheck();

    mutable std::mutex mBanksMutex;
    std::array<std::array<SoundClipPtr, clipsCount>, bankCount> mBanks;
    QString mUniqueID;
    bool mLoop = false;
    QString mConfiguredOutputUniqueID;
    double mDocumentVolume = 0.0;
    bool mFadeOtherDocuments = true;
    bool mUseScrollWheelForVolume = false;
    bool mCueMode = false;
    bool mWasLoaded = false;
    // Read and cleared on the initializer's queue too.
    std::atomic<bool> mHasIncompleteSoundClips{false};
    std::function<bool()> mPlayingCheck;
};

/*
 * Holds a preset's grid of clips, saves and loads it, and enforces the setting that allows one
 * open preset at a time. Each place starts with a blank clip, so code here can call into a slot
 * without a null test; loading and setClip swap in other clips under the banks' lock. A read runs
 * the open check, parses the property list, applies the settings it finds and places the clips
 * last. Closing other presets goes through their loaded window where there is one, so that each of
 * them can refuse.
 */
#include "PresetDocument.h"

#include "PresetFile.h"
#include "PresetWindowController.h"

#include "clips/SoundClip.h"
#include "core/AsRunLog.h"
#include "core/UserDefaults.h"
#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "platform/ShutdownWatcher.h"
#include "platform/WindowController.h"
#include "playlist/DocumentCloseCheck.h"
#include "ui/GenerateUniqueID.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <cmath>
#include <optional>

namespace {

bool preference(const char* key) {
    return UserDefaults::sharedUserDefaults().boolForKey(QString::fromLatin1(key));
}

// Text that starts with Y or T is true, so "YES" and "true" both count. Other text falls through
// to its leading number: "1" is true, while "no" has no number, reads as 0 and is false.
bool boolValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.startsWith('Y', Qt::CaseInsensitive) || text.startsWith('T', Qt::CaseInsensitive))
            return true;
    }
    return PresetFile::numericValue(value) != 0.0;
}

} // namespace

QString PresetDocument::fileType() {
    return QStringLiteral("OmbrelPresetDocument");
}

platform::DocumentType PresetDocument::documentType() {
    return {fileType(), {fileExtension()}, mimeType(), [] { return new PresetDocument; }};
}

// Loop and fade start from the user's preferences, and a later read replaces them just for the
// keys its file holds. Every place gets its own blank clip, because saving, searching and
// validating dereference the slots without testing them.
PresetDocument::PresetDocument(QObject* parent)
    : platform::Document(parent), mUniqueID(GenerateUniqueID::generateUniqueID()), mLoop(preference("loop")),
      mConfiguredOutputUniqueID(QStringLiteral("")), mFadeOtherDocuments(preference("fadeOthers")) {
    setFileType(fileType());
    for (auto& bank : mBanks)
        for (SoundClipPtr& clip : bank)
            clip = std::make_shared<SoundClip>();
}

PresetDocument::~PresetDocument() {
    // The window goes while the document is still whole: its teardown stops the clips it reads.
    for (platform::WindowController* controller : windowControllers())
        delete controller;
}

// Blank buttons are left out, so a clip's position in the list says nothing about its place and
// each entry must carry its own: bank 2, button 5 is stored as matrixIndex 2 and soundClipIndex 5.
// The lock is held for the whole walk.
QByteArray PresetDocument::dataOfType(const QString&, QString* error) const {
    QVariantMap root;
    root.insert(QStringLiteral("uniqueID"), mUniqueID);
    root.insert(QStringLiteral("loop"), mLoop);
    root.insert(QStringLiteral("configuredOutputUniqueID"),
                mConfiguredOutputUniqueID.isNull() ? QStringLiteral("") : mConfiguredOutputUniqueID);
    // Narrowed to float so that the file holds the same precision the reader keeps: -6.1 goes out
    // as the nearest float, about -6.0999999.
    root.insert(QStringLiteral("volumeInDecibels"), double(float(mDocumentVolume)));
    root.insert(QStringLiteral("fadeOtherDocuments"), mFadeOtherDocuments);
    QVariantList clips;
    std::lock_guard lock(mBanksMutex);
    for (int bank = 0; bank < bankCount; ++bank)
        for (int button = 0; button < clipsCount; ++button) {
            const SoundClipPtr& clip = mBanks[bank][button];
            // Missing and refused files are kept too: a save while a drive is away must not lose them.
            if (clip->validationStatus() == SoundClip::NoFileValidated)
                continue;
            QVariantMap entry = clip->dictionary();
            // Inserted after the clip's own keys, so the document's place wins if the dictionary
            // already holds either of these two.
            entry.insert(QStringLiteral("matrixIndex"), qint64(bank));
            entry.insert(QStringLiteral("soundClipIndex"), qint64(button));
            clips.append(entry);
        }
    root.insert(QStringLiteral("soundClips"), clips);
    return platform::PropertyList::write(root, platform::PropertyList::Format::XML, error);
}

// The clips are all built before the first one is stored, so a false return means that no button
// has changed. The edited mark is cleared and mWasLoaded set only on success.
bool PresetDocument::readFromData(const QByteArray& data, const QString&, QString* error) {
    // Runs ahead of the parse, so with the default check the other presets are asked to close
    // before this one takes any value from the data.
    if (openCheck())
        openCheck()(this);
    QString reason;
    // A large preset named at launch is being read when SIGTERM comes: the reading ends for it.
    const QVariant parsed =
        platform::PropertyList::read(data, &reason, nullptr, platform::ShutdownWatcher::signalCaughtFlag());
    if (parsed.typeId() != QMetaType::QVariantMap) {
        // An empty reason is taken to mean that the data parsed but its root is some other type,
        // such as an array; otherwise the parser's reason goes into the message.
        if (error)
            *error = reason.isEmpty() ? tr("The preset file is not a property list dictionary.")
                                      : tr("The preset could not be read: %1.").arg(reason);
        return false;
    }
    const QVariantMap root = parsed.toMap();
    // Each setting is applied only if its key is present, so a file that lacks one leaves the
    // value the document already has.
    if (root.contains("loop"))
        mLoop = PresetFile::numericValue(root.value("loop")) != 0.0;
    if (root.contains("configuredOutputUniqueID"))
        mConfiguredOutputUniqueID = root.value("configuredOutputUniqueID").toString();
    if (root.contains("uniqueID"))
        mUniqueID = root.value("uniqueID").toString();
    if (root.contains("volumeInDecibels")) {
        // Kept as a float: a value beyond its range reads as missing.
        const float volume = float(PresetFile::numericValue(root.value("volumeInDecibels")));
        if (std::isfinite(volume))
            mDocumentVolume = double(volume);
    }
    if (root.contains("fadeOtherDocuments"))
        mFadeOtherDocuments = boolValue(root.value("fadeOtherDocuments"));
    // A quit ends the building of the clips too.
    const std::optional<std::vector<PresetFile::ButtonClip>> clips =
        PresetFile::buttonClips(root, bankCount, clipsCount, ClipEntryBudget::Document::of(data),
                                platform::ShutdownWatcher::signalCaughtFlag(), &reason);
    // No value means that the build was ended early, with the reason filled in. An empty list is
    // still a success and leaves the buttons as they were.
    if (!clips) {
        if (error)
            *error = tr("The preset could not be read: %1.").arg(reason);
        return false;
    }
    {
        // Taken just for the swap, after the slow building is done. Entries go in by file order,
        // so if two name the same place the later one stays.
        std::lock_guard lock(mBanksMutex);
        for (const PresetFile::ButtonClip& entry : *clips) {
            // Assigned whatever was stored; the window validates the files it shows.
            entry.clip->setValidationStatus(SoundClip::Valid);
            mBanks[entry.bank][entry.button] = entry.clip;
        }
    }
    // Filling the document from its file is not an edit, so it starts out with nothing to save.
    updateChangeCount(ChangeType::Cleared);
    mWasLoaded = true;
    return true;
}

// The static is created on first use, so the check is there whatever the order of static
// initialisation. Handing out a reference lets setOpenCheck replace it for all documents at once.
PresetDocument::OpenCheck& PresetDocument::openCheck() {
    static OpenCheck check = [](PresetDocument* opening) { makeRoomForPreset(opening); };
    return check;
}

void PresetDocument::setOpenCheck(OpenCheck check) {
    openCheck() = std::move(check);
}

namespace {

// The cast drops documents of other types. Without a shared controller the list is empty, which
// callers treat as no preset being open. Passing null leaves none out.
QList<PresetDocument*> openPresets(const PresetDocument* except) {
    QList<PresetDocument*> presets;
    if (auto* controller = platform::DocumentController::sharedDocumentController())
        for (platform::Document* document : controller->documents())
            if (auto* preset = qobject_cast<PresetDocument*>(document); preset && preset != except)
                presets << preset;
    return presets;
}

} // namespace

// The preset being opened is left out of the count, so it cannot block itself if the controller
// already lists it.
bool PresetDocument::canOpenNewPreset(const PresetDocument* opening) {
    return !preference("onePresetAtATime") || openPresets(opening).isEmpty();
}

// Answers at once, without logging, if the preference is off or no other preset is open. Otherwise
// the result comes from counting again after the closes.
bool PresetDocument::makeRoomForPreset(const PresetDocument* opening) {
    if (canOpenNewPreset(opening))
        return true;
    AsRunLog::shared().writeStringToLog(QStringLiteral("Restriction: Only One preset Document at a Time"),
                                        false);
    closePresetWindows(opening);
    // A close the operator cancelled keeps its preset, and then there is no room.
    return canOpenNewPreset(opening);
}

void PresetDocument::closePresetWindows(const PresetDocument* except) {
    // The list is taken before anything closes, and a QPointer turns null when its preset is
    // deleted, so the loop skips a preset that went away while an earlier one was closing.
    QList<QPointer<PresetDocument>> presets;
    for (PresetDocument* preset : openPresets(except))
        presets << preset;
    for (const QPointer<PresetDocument>& preset : presets) {
        if (!preset)
            continue;
        // Closing a shown window runs its close guard, which asks once; a preset without one asks here.
        platform::WindowController* shown = nullptr;
        // A controller can exist before its window is loaded. Only a loaded window can be closed,
        // and the first such one is used.
        for (platform::WindowController* controller : preset->windowControllers())
            if (controller->isWindowLoaded() && !shown)
                shown = controller;
        if (shown)
            shown->window()->close();
        else if (preset->canClose())
            preset->close();
    }
}

// A number freed by a closed preset is used again: with "Untitled Preset" and "Untitled Preset 2"
// open, the loop stops at "Untitled Preset 1".
QString PresetDocument::presetDisplayName() {
    QStringList used;
    for (PresetDocument* preset : openPresets(nullptr))
        used << preset->displayName();
    QString name = QStringLiteral("Untitled Preset");
    for (qint64 n = 1; used.contains(name); ++n)
        name = QStringLiteral("Untitled Preset %1").arg(n);
    return name;
}

// False until a check has been installed, so a document without one counts as not playing.
bool PresetDocument::isPlayingForOperator() const {
    return mPlayingCheck && mPlayingCheck();
}

bool PresetDocument::canClose() {
    return DocumentCloseCheck::canClose(*this, fileExtension(), tr("Presets (*.%1)").arg(fileExtension()));
}

// The shared pointer is copied under the lock, so the caller's clip stays alive even if the slot
// is given another one straight afterwards.
PresetDocument::SoundClipPtr PresetDocument::clipAt(int button, int bank) const {
    if (bank < 0 || bank >= bankCount || button < 0 || button >= clipsCount)
        return nullptr;
    std::lock_guard lock(mBanksMutex);
    return mBanks[bank][button];
}

// A null clip is refused, which keeps the rule that no slot is null. The lock is released before
// the edited mark is set, because the mutex is not recursive and anything reacting to the change
// may read the banks.
void PresetDocument::setClip(const SoundClipPtr& clip, int button, int bank) {
    if (!clip || bank < 0 || bank >= bankCount || button < 0 || button >= clipsCount)
        return;
    {
        std::lock_guard lock(mBanksMutex);
        mBanks[bank][button] = clip;
    }
    updateChangeCount(ChangeType::Done);
}

// Answers -1 both for a bank out of range and for an id that no clip in the bank carries. If an id
// occurs twice, the lower button wins.
int PresetDocument::indexOfClipWithUniqueID(const QString& uniqueID, int bank) const {
    if (bank < 0 || bank >= bankCount)
        return -1;
    std::lock_guard lock(mBanksMutex);
    for (int button = 0; button < clipsCount; ++button)
        if (mBanks[bank][button]->soundClipUniqueID() == uniqueID)
            return button;
    return -1;
}

// Goes bank by bank, so an id used twice gives the clip in the lowest bank, and within it the
// lowest button.
PresetDocument::SoundClipPtr PresetDocument::clipWithUniqueID(const QString& uniqueID) const {
    std::lock_guard lock(mBanksMutex);
    for (const auto& bank : mBanks)
        for (const SoundClipPtr& clip : bank)
            if (clip->soundClipUniqueID() == uniqueID)
                return clip;
    return nullptr;
}

// Clips already being analysed are passed over, not waited for, so the flag also drops while the
// last of them are still in progress.
PresetDocument::SoundClipPtr PresetDocument::firstIncompleteClip() {
    {
        std::lock_guard lock(mBanksMutex);
        for (const auto& bank : mBanks)
            for (const SoundClipPtr& clip : bank)
                if (clip->validationStatus() == SoundClip::Valid && !clip->isComplete() &&
                    !clip->isProcessing())
                    return clip;
    }
    mHasIncompleteSoundClips = false;
    return nullptr;
}

// Works on a copy of the bank's pointers but marks the shared clips themselves. If the files of
// buttons 5 and 9 are gone and button 3 is blank, 5 and 9 become Offline, 3 stays as it is, and
// the answer is 5.
int PresetDocument::validateBank(int bank) {
    if (bank < 0 || bank >= bankCount)
        return -1;
    std::array<SoundClipPtr, clipsCount> clips;
    {
        std::lock_guard lock(mBanksMutex);
        clips = mBanks[bank];
    }
    // File checks happen outside the lock: a slow drive must not hold up the initializer.
    int firstMissing = -1;
    for (int button = 0; button < clipsCount; ++button) {
        const SoundClipPtr& clip = clips[button];
        const QString path = clip->mediaFilePath();
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            clip->setValidationStatus(SoundClip::Valid);
        } else if (clip->validationStatus() != SoundClip::NoFileValidated) {
            if (firstMissing < 0)
                firstMissing = button;
            clip->setValidationStatus(SoundClip::Offline);
        }
    }
    return firstMissing;
}

// Marks the document edited even if the value is the same as before, as do the three setters
// below.
void PresetDocument::setDocumentVolume(double decibels) {
    mDocumentVolume = decibels;
    updateChangeCount(ChangeType::Done);
}

void PresetDocument::setFadeOtherDocuments(bool fade) {
    mFadeOtherDocuments = fade;
    updateChangeCount(ChangeType::Done);
}

void PresetDocument::setUseScrollWheelForVolume(bool use) {
    mUseScrollWheelForVolume = use;
    updateChangeCount(ChangeType::Done);
}

void PresetDocument::setCueMode(bool cueMode) {
    mCueMode = cueMode;
    updateChangeCount(ChangeType::Done);
}

// A second call does nothing, so the document gets one window. The controller is registered before
// its window loads, so windowControllers() already lists it during the load.
void PresetDocument::makeWindowControllers() {
    if (!windowControllers().isEmpty())
        return;
    auto* controller = new PresetWindowController(this);
    addWindowController(controller);
    controller->loadWindow();
}

#include "PresetWindowController.h"

#include "PresetDocument.h"
#include "TexturedTabBar.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "clips/SoundClip.h"
#include "platform/PropertyList.h"
#include "playlist/AUOutputPlaybackAdapter.h"
#include "playlist/FileReveal.h"
#include "support/QTRLogController.h"

#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <map>

namespace {

PresetWindowController::OutputListProvider& outputListProvider() {
    static PresetWindowController::OutputListProvider provider;
    return provider;
}

PresetPlayer::OutputLookup& outputLookup() {
    static PresetPlayer::OutputLookup lookup;
    return lookup;
}

QAbstractButton* makeButton(const QString& title, const QString& name, bool checkable, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setObjectName(name);
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QString timeText(double seconds) {
    return SoundClip::stringWithSeconds(seconds);
}

} // namespace

void PresetWindowController::setOutputListProvider(OutputListProvider provider) {
    outputListProvider() = std::move(provider);
}

void PresetWindowController::setOutputLookup(PresetPlayer::OutputLookup lookup) {
    outputLookup() = std::move(lookup);
}

void PresetWindowController::setConfiguredOutputs(ControllerLookup lookup, OutputListProvider list) {
    setOutputListProvider(std::move(list));
    if (!lookup) {
        setOutputLookup({});
        return;
    }
    struct Adapted {
        std::weak_ptr<AUOutputController> controller;
        std::unique_ptr<AUOutputPlaybackAdapter> adapter;
    };
    auto adapters = std::make_shared<std::map<QString, Adapted>>();
    setOutputLookup([lookup = std::move(lookup), adapters](const QString& id) -> PlaylistPlaybackOutput* {
        const std::shared_ptr<AUOutputController> controller = id.isEmpty() ? nullptr : lookup(id);
        if (!controller)
            return nullptr;
        Adapted& entry = (*adapters)[id];
        if (!entry.adapter || entry.controller.lock() != controller)
            entry = {controller, std::make_unique<AUOutputPlaybackAdapter>(controller)};
        return entry.adapter.get();
    });
}

PresetWindowController::KeyAction PresetWindowController::keyAction(int key, Qt::KeyboardModifiers modifiers,
                                                                    const QString& text) {
    // The keypad bit comes with some keyboards' plain keys; it is no modifier of the operator's.
    if (modifiers & ~Qt::KeypadModifier)
        return {};
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return {KeyAction::SelectBank, key - Qt::Key_F1};
    if (text.size() == 1 && text[0] >= 'a' && text[0] <= 'x')
        return {KeyAction::PressButton, text[0].unicode() - 'a'};
    return {KeyAction::Swallowed, -1};
}

PresetWindowController::Points PresetWindowController::pointsAfterSettingInPoint(double x, double in,
                                                                                 double out) {
    if (x <= out)
        return {out - x < 1.0 ? out - 1.0 : x, out};
    return {in, x - out < 1.0 ? out + 1.0 : x};
}

PresetWindowController::Points PresetWindowController::pointsAfterSettingOutPoint(double x, double in,
                                                                                  double out) {
    if (x >= in)
        return {in, x - in < 1.0 ? in + 1.0 : x};
    return {in - x < 1.0 ? in - 1.0 : x, out};
}

void PresetWindowController::setInspectedClip(std::shared_ptr<SoundClip> clip,
                                              std::function<double()> position) {
    mInspectedClip = std::move(clip);
    mInspectorPosition = std::move(position);
}

bool PresetWindowController::setPointFromKey(bool inPoint) {
    if (!mInspectedClip || !mInspectorPosition)
        return false;
    SoundClip& clip = *mInspectedClip;
    const double x = mInspectorPosition();
    const double in = clip.hasInPoint() ? clip.inPointInSeconds() : 0.0;
    const double out = clip.hasOutPoint() ? clip.outPointInSeconds() : clip.mediaDurationInSeconds();
    const Points points =
        inPoint ? pointsAfterSettingInPoint(x, in, out) : pointsAfterSettingOutPoint(x, in, out);
    if (points.in != in || inPoint) {
        clip.setHasInPoint(true);
        clip.setInPointInSeconds(points.in);
        clip.setInPointAsString(SoundClip::stringWithSeconds(points.in));
    }
    if (points.out != out || !inPoint) {
        clip.setHasOutPoint(true);
        clip.setOutPointInSeconds(points.out);
        clip.setOutPointAsString(SoundClip::stringWithSeconds(points.out));
    }
    if (mDocument)
        mDocument->updateChangeCount(platform::Document::ChangeType::Done);
    if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
        matrix->update();
    return true;
}

PresetWindowController::PresetWindowController(PresetDocument* document)
    : platform::WindowController(document), mDocument(document),
      mPlayer(std::make_unique<PresetPlayer>(document, [](const QString& id) -> PlaylistPlaybackOutput* {
          return outputLookup() ? outputLookup()(id) : nullptr;
      })) {
    setDocument(document);
    if (document) {
        document->setPlayingCheck([this] { return mPlayer->isPlaying(); });
        if (!document->wasLoaded() && !document->fileURL().isValid())
            document->setDisplayName(PresetDocument::presetDisplayName());
    }
    connect(mPlayer.get(), &PresetPlayer::buttonNeedsDisplay, this, &PresetWindowController::redrawButton);
    connect(mPlayer.get(), &PresetPlayer::countersChanged, this, &PresetWindowController::updateCounters);
    mPositionTimer.setInterval(50);
    connect(&mPositionTimer, &QTimer::timeout, this, [this] { mPlayer->positionTimerAction(); });
    auto& center = platform::NotificationCenter::defaultCenter();
    // The remembered output is selected again when it still exists after a device or output change.
    for (const QString& name :
         {AudioDevicesController::AudioDevicesChangedNotification, QStringLiteral("ConfiguredOutputChanged")})
        mObservers.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
            QMetaObject::invokeMethod(
                this, [this] { configuredOutputChanged(); }, Qt::AutoConnection);
        }));
    mObservers.push_back(center.addObserver(
        AUOutputController::MicrophoneVolumeDidChangeNotification, nullptr,
        [this](const platform::Notification& n) {
            const QVariantMap object = n.object.toMap();
            const double volume = object.value(QStringLiteral("Volume")).toDouble();
            const QString output = object.value(QStringLiteral("OutputUniqueID")).toString();
            QMetaObject::invokeMethod(
                this,
                [this, volume, output] {
                    if (mMicrophoneButton && output == mPlayer->outputUniqueID())
                        mMicrophoneButton->setChecked(volume > 0.0);
                },
                Qt::AutoConnection);
        }));
    mMissingFileTimer.setInterval(5000);
    connect(&mMissingFileTimer, &QTimer::timeout, this, [this] {
        if (mIsMain)
            checkMissingFiles();
    });
}

PresetWindowController::~PresetWindowController() {
    mObservers.clear();
    mPositionTimer.stop();
    mMissingFileTimer.stop();
    if (mDocument)
        mDocument->setPlayingCheck({});
    mPlayer->stopAllClips();
}

QWidget* PresetWindowController::makeWindow() {
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);

    auto* top = new QHBoxLayout;
    mOutputPopUp = new QComboBox(window);
    mOutputPopUp->setObjectName(QStringLiteral("configuredOutputPopUpButton"));
    mOutputPopUp->setFocusPolicy(Qt::NoFocus);
    mStreamingIndicator = new QLabel(window);
    mStreamingIndicator->setObjectName(QStringLiteral("streamingIndicator"));
    mTitleField = new QLabel(window);
    mTitleField->setObjectName(QStringLiteral("titleField"));
    mDurationField = new QLabel(timeText(0), window);
    top->addWidget(mOutputPopUp, 1);
    top->addWidget(mStreamingIndicator);
    top->addWidget(mTitleField, 2);
    top->addWidget(mDurationField);
    layout->addLayout(top);

    mTabBar = new TexturedTabBar(window);
    mTabBar->setObjectName(QStringLiteral("bankTabs"));
    mTabBar->setFocusPolicy(Qt::NoFocus);
    mStack = new QStackedWidget(window);
    for (int bank = 0; bank < PresetDocument::bankCount; ++bank) {
        mTabBar->addTab(QString::number(bank + 1));
        mMatrices[bank] = new PresetMatrix(bank, this, mStack);
        mMatrices[bank]->setObjectName(QStringLiteral("presetMatrix%1").arg(bank));
        mStack->addWidget(mMatrices[bank]);
    }
    mContextualButtonsMenu = new QMenu(window);
    connect(mContextualButtonsMenu->addAction(tr("Show in File Manager")), &QAction::triggered, this,
            &PresetWindowController::revealInFinder);
    mContextualButtonsMenu->addSeparator();
    connect(mContextualButtonsMenu->addAction(tr("Copy")), &QAction::triggered, this, [this] {
        if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
            if (QMimeData* data = clipDataAtIndex(matrix->lastClickedCellIndex()))
                QGuiApplication::clipboard()->setMimeData(data);
    });
    for (PresetMatrix* matrix : mMatrices)
        matrix->setContextualMenu(mContextualButtonsMenu);
    layout->addWidget(mTabBar);
    layout->addWidget(mStack, 1);

    auto* bottom = new QHBoxLayout;
    mStopButton = makeButton(tr("Stop"), QStringLiteral("stopButton"), false, window);
    mPauseButton = makeButton(tr("Pause"), QStringLiteral("pauseButton"), false, window);
    mDuckButton = makeButton(tr("Duck"), QStringLiteral("duckButton"), true, window);
    mLoopButton = makeButton(tr("Loop"), QStringLiteral("loopButton"), true, window);
    mMicrophoneButton = makeButton(tr("Mic"), QStringLiteral("microphoneButton"), true, window);
    mFadeOthersButton = makeButton(tr("Fade Others"), QStringLiteral("fadeOthersButton"), true, window);
    mProgress = new QProgressBar(window);
    mProgress->setRange(0, 1000);
    mProgress->setTextVisible(false);
    mElapsedField = new QLabel(timeText(0), window);
    mRemainingField = new QLabel(timeText(0), window);
    mFader = new QSlider(Qt::Horizontal, window);
    mFader->setObjectName(QStringLiteral("fader"));
    mFader->setFocusPolicy(Qt::NoFocus);
    // Tenths of a decibel, from silence to +6 dB.
    mFader->setRange(-990, 60);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{mStopButton, mPauseButton, mDuckButton, mLoopButton,
                                         mMicrophoneButton, mFadeOthersButton, mElapsedField})
        bottom->addWidget(widget);
    bottom->addWidget(mProgress, 1);
    bottom->addWidget(mRemainingField);
    bottom->addWidget(mFader);
    layout->addLayout(bottom);

    connect(mTabBar, &QTabBar::currentChanged, this, &PresetWindowController::selectBank);
    connect(mStopButton, &QAbstractButton::clicked, this, [this] { mPlayer->playbackControlsPushed(0); });
    connect(mPauseButton, &QAbstractButton::clicked, this, [this] { mPlayer->playbackControlsPushed(1); });
    connect(mDuckButton, &QAbstractButton::clicked, this, [this](bool on) {
        const bool shown = mPlayer->duckButtonPushed(on, mDuckButton->isEnabled());
        QSignalBlocker block(mFader);
        mFader->setValue(int(std::lround(mPlayer->faderDecibels() * 10)));
        mDuckButton->setChecked(shown);
    });
    connect(mLoopButton, &QAbstractButton::clicked, this,
            [this](bool on) { mPlayer->loopControlPushed(on); });
    connect(mMicrophoneButton, &QAbstractButton::clicked, this,
            [this] { mMicrophoneButton->setChecked(mPlayer->microphoneButtonPushed()); });
    connect(mFadeOthersButton, &QAbstractButton::clicked, this,
            [this](bool on) { mPlayer->fadeOtherDocumentsPushed(on); });
    connect(mFader, &QSlider::valueChanged, this,
            [this](int tenths) { mPlayer->volumeDidChange(tenths / 10.0); });
    connect(mOutputPopUp, &QComboBox::activated, this,
            [this](int index) { outputPopUpButtonChanged(index); });

    window->installEventFilter(this);
    return window;
}

void PresetWindowController::loadWindow() {
    QWidget* shown = window();
    if (!mDocument)
        return;
    followDocumentTitle(shown, mDocument);
    {
        QSignalBlocker block(mFader);
        mFader->setValue(int(std::lround(mDocument->documentVolume() * 10)));
    }
    mPlayer->setFaderDecibels(mDocument->documentVolume());
    mLoopButton->setChecked(mDocument->loop());
    mFadeOthersButton->setChecked(mDocument->fadeOtherDocuments());
    // Choosing the output at load is no edit of the operator's.
    const bool wasEdited = mDocument->isDocumentEdited();
    configuredOutputChanged();
    if (!wasEdited)
        mDocument->updateChangeCount(platform::Document::ChangeType::Cleared);
    checkMissingFiles();
    mPositionTimer.start();
    mMissingFileTimer.start();
}

void PresetWindowController::selectBank(int bank) {
    if (bank < 0 || bank >= PresetDocument::bankCount)
        return;
    mPlayer->setVisibleBank(bank);
    if (mTabBar && mTabBar->currentIndex() != bank)
        mTabBar->setCurrentIndex(bank);
    if (mStack)
        mStack->setCurrentIndex(bank);
    checkMissingFiles();
}

void PresetWindowController::configuredOutputChanged() {
    if (!mOutputPopUp)
        return;
    const QList<OutputChoice> outputs = outputListProvider() ? outputListProvider()() : QList<OutputChoice>{};
    // The remembered output stays when it is still listed, even if the default device changed.
    const QString remembered = mPlayer->outputUniqueID().isEmpty() && mDocument
                                   ? mDocument->configuredOutputUniqueID()
                                   : mPlayer->outputUniqueID();
    {
        QSignalBlocker block(mOutputPopUp);
        mOutputPopUp->clear();
        for (const OutputChoice& output : outputs)
            mOutputPopUp->addItem(output.name, output.uniqueID);
        if (outputs.isEmpty())
            mOutputPopUp->addItem(tr("None"), QString());
    }
    const int index = PlaylistWindowController::indexOfOutputToSelect(outputs, remembered);
    outputPopUpButtonChanged(std::max(index, 0), false);
}

bool PresetWindowController::selectConfiguredOutputWithUniqueID(const QString& uniqueID) {
    if (!mOutputPopUp)
        return false;
    const int index = mOutputPopUp->findData(uniqueID);
    if (index < 0)
        return false;
    outputPopUpButtonChanged(index, false);
    return true;
}

void PresetWindowController::outputPopUpButtonChanged(int index, bool byOperator) {
    if (!mOutputPopUp || index < 0 || index >= mOutputPopUp->count())
        return;
    {
        QSignalBlocker block(mOutputPopUp);
        mOutputPopUp->setCurrentIndex(index);
    }
    const QString id = mOutputPopUp->itemData(index).toString();
    if (id == mPlayer->outputUniqueID() && (!mDocument || id == mDocument->configuredOutputUniqueID()))
        return;
    mPlayer->stopAllClips();
    mPlayer->setOutputUniqueID(id);
    if (mDocument) {
        mDocument->setConfiguredOutputUniqueID(id);
        if (byOperator)
            mDocument->updateChangeCount(platform::Document::ChangeType::Done);
    }
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("ConfiguredOutputInDocumentChanged"),
                                                       QVariant(), mDocument.data());
}

void PresetWindowController::checkMissingFiles() {
    if (!mDocument)
        return;
    mDocument->validateBank(mPlayer->visibleBank());
    if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
        matrix->update();
}

void PresetWindowController::revealInFinder() {
    if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
        if (matrix->lastClickedCellIndex() >= 0)
            FileReveal::revealPath(filePathAtIndex(matrix->lastClickedCellIndex()));
}

void PresetWindowController::startPlayback(int button) {
    mPlayer->startPlayback(button);
}

bool PresetWindowController::performKey(QKeyEvent* event) {
    if (mInspectedClip && event->modifiers() == Qt::NoModifier &&
        (event->text() == "i" || event->text() == "o"))
        return setPointFromKey(event->text() == "i");
    const KeyAction action = keyAction(event->key(), event->modifiers(), event->text());
    switch (action.kind) {
    case KeyAction::NotHandled:
        return false;
    case KeyAction::SelectBank:
        selectBank(action.index);
        break;
    case KeyAction::PressButton:
        if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
            matrix->pressKey(action.index);
        mPlayer->startPlayback(action.index);
        break;
    case KeyAction::Swallowed:
        break;
    }
    return true;
}

QString PresetWindowController::filePathAtIndex(int button) const {
    const auto clip = clipAtIndex(button);
    return clip ? clip->mediaFilePath() : QString();
}

std::shared_ptr<SoundClip> PresetWindowController::clipAtIndex(int button) const {
    return mDocument ? mDocument->clipAt(button, mPlayer->visibleBank()) : nullptr;
}

QMimeData* PresetWindowController::clipDataAtIndex(int button) const {
    const auto clip = clipAtIndex(button);
    if (!clip || clip->mediaFilePath().isEmpty())
        return nullptr;
    // The clip's own form travels beside its file, so a drop keeps its points, fades and level.
    QVariantMap form;
    form.insert(QStringLiteral("DocumentType"), PresetDocument::fileType());
    form.insert(QStringLiteral("PlaylistItemsData"), QVariantList{clip->dictionary()});
    form.insert(QStringLiteral("CellIndex"), qint64(button));
    auto* data = new QMimeData;
    data->setData(PresetMatrix::clipMimeType(), platform::PropertyList::write(form));
    data->setUrls({QUrl::fromLocalFile(clip->mediaFilePath())});
    return data;
}

bool PresetWindowController::takeClipFromPasteboard(const QMimeData* data, bool deleteOriginal, int button) {
    if (!mDocument || !data)
        return false;
    const int bank = mPlayer->visibleBank();
    std::shared_ptr<SoundClip> clip;
    if (data->hasFormat(PresetMatrix::clipMimeType())) {
        const QVariantMap form =
            platform::PropertyList::read(data->data(PresetMatrix::clipMimeType())).toMap();
        const QVariantList items = form.value(QStringLiteral("PlaylistItemsData")).toList();
        if (!items.isEmpty())
            clip = SoundClip::clipWithDictionary(items.first().toMap());
        const int source = form.value(QStringLiteral("CellIndex"), -1).toInt();
        if (clip && deleteOriginal && source != button &&
            form.value(QStringLiteral("DocumentType")).toString() == PresetDocument::fileType())
            mDocument->setClip(std::make_shared<SoundClip>(), source, bank);
    } else {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
                clip = std::make_shared<SoundClip>();
                clip->setMediaFileURL(url);
                clip->setTitle(QFileInfo(url.toLocalFile()).completeBaseName());
                clip->setIsComplete(false);
                mDocument->setHasIncompleteSoundClips(true);
                break;
            }
    }
    if (!clip)
        return false;
    clip->setValidationStatus(SoundClip::Valid);
    mDocument->setClip(clip, button, bank);
    if (PresetMatrix* matrix = mMatrices[bank])
        matrix->update();
    return true;
}

void PresetWindowController::redrawButton(int button) {
    if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
        matrix->updateCellAtIndex(button);
}

void PresetWindowController::updateCounters() {
    if (!mProgress)
        return;
    const PresetPlayer::Counters& c = mPlayer->counters();
    mProgress->setValue(int(std::clamp(c.progress, 0.0, 1.0) * 1000));
    mElapsedField->setText(timeText(c.elapsed));
    mRemainingField->setText(timeText(c.remaining));
    mTitleField->setText(c.title);
    mDurationField->setText(timeText(c.duration));
}

bool PresetWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (isWindowLoaded() && watched == window()) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The bank and button keys belong to the window while it has the keyboard.
            auto* key = static_cast<QKeyEvent*>(event);
            if (keyAction(key->key(), key->modifiers(), key->text()).kind != KeyAction::NotHandled)
                event->accept();
            break;
        }
        case QEvent::KeyPress:
            if (performKey(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            mIsMain = event->type() == QEvent::WindowActivate;
            for (PresetMatrix* matrix : mMatrices)
                matrix->setKeyWindow(mIsMain);
            if (mIsMain)
                checkMissingFiles();
            break;
        case QEvent::Close:
            if (mIsClosing)
                break;
            // The document confirms first; the clips stop only once the close is accepted.
            if (!mDocument || !mDocument->canClose()) {
                event->ignore();
                return true;
            }
            mIsClosing = true;
            mPositionTimer.stop();
            mMissingFileTimer.stop();
            mPlayer->stopAllClips();
            mDocument->close();
            return false;
        default:
            break;
        }
    }
    return platform::WindowController::eventFilter(watched, event);
}

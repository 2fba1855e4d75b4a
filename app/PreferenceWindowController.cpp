/*
 * Builds the preferences window and keeps its widgets and three models in step: the general
 * preferences, the outputs and the schedules. makeWindow creates the toolbar and panes, and
 * windowDidLoad then measures them, opens one and fills the widgets from the models. Check boxes
 * and pop-ups write to their model as they are used, while number fields are parsed and stored
 * together when an edit ends or the window closes. For the selected output, readOutputFields first
 * copies the typed text into the model's controls, then an action runs, then showOutputControls
 * copies the controls back. Because filling a widget can raise the same signals as the operator,
 * mFilling is up during a fill and the handlers that could be misled check it.
 */
#include "PreferenceWindowController.h"

#include "app/AppDelegate.h"
#include "app/AudioUnitParametersView.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/QTRAlertUtilities.h"
#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "core/TypedNumber.h"
#include "platform/PendingEdits.h"
#include "platform/ScreenPlacement.h"
#include "platform/audio/CompressorUnit.h"
#include "schedule/ScheduleInfo.h"
#include "schedule/ScheduleWindowController.h"
#include "ui/TextFieldEditing.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// A slider holds whole numbers only, so the level from 0 to 1 is spread over this many steps:
// position 250 stands for 0.25. Filling multiplies by it and reading divides by it, so both must
// use the same constant.
constexpr int kSliderSteps = 1000;
// Used both for the tool tip and for parsing the port field, so what the tip promises is what is
// accepted; a typed 0 is refused.
constexpr qint64 kLowestPort = 1;

// Replaces the whole content of a box with a menu of the model, keeping each item's represented
// object as its user data. Signals are blocked because clearing and refilling would otherwise
// report changes of the current index that nobody made.
void applyMenu(QComboBox* box, const PopUpMenuModel& menu) {
    const QSignalBlocker blocker(box);
    box->clear();
    for (const PopUpMenuItem& item : menu.items)
        box->addItem(item.title, item.representedObject);
    // Needed even when the menu has no selection: Qt makes the first item added to an empty box
    // the current one, and an index of -1 takes that away again, leaving the box blank.
    box->setCurrentIndex(menu.selectedIndex);
}

// Folders, files without an extension and schedule texts; a name filter cannot say "no extension".
class ScheduleFileFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Asked by the proxy for each row of the file model; false hides the row from the dialog. The
    // path is taken from column 0 under the given parent, and the decision is left to the
    // schedules model. With a source that is no file system model, nothing is filtered.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        return SchedulesPaneModel::panelShouldEnablePath(files->filePath(index), files->isDir(index));
    }
};

// A pane that scrolls where the screen is smaller than it, and otherwise asks for all of its own size.
class ScrollingPane : public QScrollArea {
public:
    // The scroll area takes ownership of the pane through setWidget. Its own name is derived from
    // the pane's, so the pane must be named before it is wrapped: outputsView gives
    // outputsViewScrollView. Being resizable, the pane grows with the area and scrolls only below
    // its minimum size.
    explicit ScrollingPane(QWidget* pane) {
        setObjectName(pane->objectName() + QStringLiteral("ScrollView"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setWidget(pane);
    }
    // QScrollArea's own hint stops at a few dozen lines of text; the window is bounded by its screen.
    QSize sizeHint() const override { return widget()->sizeHint(); }
    // Where the window is smaller than this, the pane scrolls instead.
    QSize minimumSizeHint() const override { return widget()->minimumSizeHint(); }
};

// Answers an empty string when the operator cancels, which selectAsRunLogFolder takes as no
// change.
QString chooseFolder(QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QObject::tr("Choose the As-Run Log Folder"), start);
}

QString chooseScheduleFilePath(QWidget* parent, const QString& start) {
    QFileDialog dialog(parent, QObject::tr("Choose a Schedule File"), start);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Native file dialogs cannot use a proxy model, so Qt's own dialog is asked for before the
    // filter is set. The filter is a child of the dialog and goes away with it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ScheduleFileFilter(&dialog));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
}

} // namespace

// Gathers what the controller needs from the running application, so that the constructor itself
// depends only on the Services it is given. The callbacks hold the application by reference, so it
// must outlive every controller made with them.
PreferenceWindowController::Services
PreferenceWindowController::applicationServices(AppDelegate& application) {
    Services services;
    services.registry = application.configuredOutputsRegistry();
    services.schedulesInfos = &application.schedulesInfos();
    services.scheduleHooks = SchedulesPaneModel::applicationHooks(application);
    // The schedule window is looked up at each call rather than once, since it may not exist when
    // the services are gathered or when an output is renamed.
    services.outputRenamed = [&application](const QString& uniqueID) {
        if (ScheduleWindowController* schedules = application.scheduleWindowController())
            schedules->updateTabViewLabelWithConfiguredOutputUniqueID(uniqueID);
    };
    // The monitor is known here only as a QObject, so its update is called by name. The lookup
    // takes the full signature with parentheses while the call takes the bare name; checking first
    // means a monitor without that method is passed over without a warning from Qt.
    services.outputsChanged = [&application] {
        QObject* monitor = application.outputMonitoringWindowController();
        if (monitor && monitor->metaObject()->indexOfMethod("updateContent()") >= 0)
            QMetaObject::invokeMethod(monitor, "updateContent");
    };
    services.hasMP3Encoder = AppDelegate::hasMP3Encoder();
    return services;
}

// Works with partial services. Without a registry there is no outputs model, mOutputs stays null
// and the outputs and streaming panes are built disabled; every method that can run in that state
// has to check for it. The two choosers start as the real dialogs and are called only through
// their members.
PreferenceWindowController::PreferenceWindowController(Services services, QObject* parent)
    : platform::WindowController(parent), mServices(std::move(services)), mFolderChooser(chooseFolder),
      mScheduleFileChooser(chooseScheduleFilePath) {
    // The default alert is filled in only when the caller brought none, and it must be in place
    // before the hooks are handed to the schedules model below.
    if (!mServices.scheduleHooks.informationalAlert)
        mServices.scheduleHooks.informationalAlert = [](const QString& title, const QString& message) {
            QTRAlertUtilities::runInformationalAlertPanel(title, message, {QStringLiteral("OK")});
        };
    // Uses the list of the application when there is one, else the list this controller owns. The
    // model is made with or without a registry, so the output hooks below can use it unchecked.
    mSchedules = std::make_unique<SchedulesPaneModel>(
        mServices.schedulesInfos ? *mServices.schedulesInfos : mOwnSchedules, mServices.scheduleHooks);
    if (mServices.registry) {
        mOutputs = std::make_unique<OutputsPaneModel>(*mServices.registry, nullptr, mServices.hasMP3Encoder);
        OutputsPaneModel::Hooks hooks;
        // The alert answers with a button number counted from FirstButtonReturn in the order of
        // the list, so adding 1 means the second button, Stop Playback. Any other answer counts as
        // a refusal and the output plays on.
        hooks.confirmStopPlayout = [](const QString& message) {
            return QTRAlertUtilities::runCriticalAlertPanel(
                       QStringLiteral("Warning!"), message,
                       {QStringLiteral("Cancel"), QStringLiteral("Stop Playback")}) ==
                   QTRAlertUtilities::FirstButtonReturn + 1;
        };
        // Here the first button is the one that agrees. Every other answer counts as Discard
        // Changes.
        hooks.askApplyChanges = [] {
            return QTRAlertUtilities::runCriticalAlertPanel(
                       QStringLiteral("Warning!"),
                       QStringLiteral("Do you want to save the changes made to selected output?"),
                       {QStringLiteral("Apply Changes"), QStringLiteral("Discard Changes")}) ==
                   QTRAlertUtilities::FirstButtonReturn;
        };
        // The schedules model changes first and the table is then rebuilt from it. An output can
        // come or go before the window is built; reloadSchedulesTable does nothing in that case.
        hooks.outputAdded = [this](const QString& uniqueID) {
            mSchedules->addScheduleInfoWithConfiguredOutputUniqueID(uniqueID);
            reloadSchedulesTable();
        };
        hooks.outputRemoved = [this](const QString& uniqueID) {
            mSchedules->removeScheduleInfoWithConfiguredOutputUniqueID(uniqueID);
            reloadSchedulesTable();
        };
        hooks.outputRenamed = mServices.outputRenamed;
        hooks.outputsChanged = mServices.outputsChanged;
        // Tags 3 and 6 are the outputs and the streaming pane, which edit the same selected output
        // and both have an Apply button, so both are shut while an apply waits. Disabling the
        // scrolling pane disables everything inside it. The lookup gives null as long as the panes
        // are not built.
        hooks.waitingForOutputToStop = [this](bool waiting) {
            for (int tag : {3, 6})
                if (QWidget* pane = mPanes.value(tag))
                    pane->setEnabled(!waiting);
        };
        mOutputs->setHooks(std::move(hooks));
    }
    // The observer handle is kept in a member because the callback captures this; the destructor
    // resets it so that no notification reaches a controller that is going away.
    mDevicesObserver = platform::NotificationCenter::defaultCenter().addObserver(
        AudioDevicesController::AudioDevicesChangedNotification, nullptr,
        [this](const platform::Notification&) {
            if (!mOutputs || !isWindowLoaded())
                return;
            // Only what the device list changes: the fields keep what the operator is typing in them.
            mOutputs->audioDevicesChanged();
            showPrelistenControls();
        });
    // No check is needed in the callback: showOutputsRunningState returns by itself when there is
    // no table or no outputs model.
    mRunningStateObserver = platform::NotificationCenter::defaultCenter().addObserver(
        AUOutputController::RunningStateDidChangeNotification, nullptr,
        [this](const platform::Notification&) { showOutputsRunningState(); });
}

// The window is released first, while the models and maps that its widgets' handlers reach through
// this still exist. The observers are then dropped before the members they use are destroyed.
PreferenceWindowController::~PreferenceWindowController() {
    releaseWindow();
    mDevicesObserver.reset();
    mRunningStateObserver.reset();
}

// Finds the action by the tag that makeWindow stored as its data. Answers null before the window
// is built and for a tag that no pane has, so callers check the result.
QAction* PreferenceWindowController::toolbarItem(int tag) const {
    if (!mPaneActions)
        return nullptr;
    for (QAction* action : mPaneActions->actions())
        if (action->data().toInt() == tag)
            return action;
    return nullptr;
}

// Builds all panes at once but shows none: they become hidden children of mContent and are not in
// its layout. setPreferencePaneView later puts one of them there. Values are not filled here
// either; that is left to windowDidLoad.
QWidget* PreferenceWindowController::makeWindow() {
    auto* window = new QWidget;
    window->setWindowTitle(tr("Preferences"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mToolBar = new QToolBar(window);
    mToolBar->setObjectName(QStringLiteral("toolBar"));
    mToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    mPaneActions = new QActionGroup(window);
    // Keeps one toolbar item checked at a time, so checking the item of the new pane unchecks the
    // former one.
    mPaneActions->setExclusive(true);
    for (const PreferencesModel::Pane& pane : PreferencesModel::panes()) {
        QAction* action = mToolBar->addAction(pane.identifier);
        action->setObjectName(pane.identifier);
        action->setData(pane.tag);
        action->setCheckable(true);
        mPaneActions->addAction(action);
        // The triggered signal comes from the operator's click and not from setChecked, so
        // changePanes can check the item itself without being called again.
        connect(action, &QAction::triggered, this, [this, tag = pane.tag] { changePanes(tag); });
    }
    layout->addWidget(mToolBar);
    mContent = new QWidget(window);
    mContent->setObjectName(QStringLiteral("contentView"));
    auto* contentLayout = new QVBoxLayout(mContent);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mContent, 1);

    // The keys are the tags by which toolbar actions, stored pane choice and minimum sizes refer
    // to a pane, so they have to agree with the tags in PreferencesModel::panes.
    mPanes.insert(1, new ScrollingPane(makeGeneralPane()));
    mPanes.insert(2, new ScrollingPane(makeFadesPane()));
    mPanes.insert(3, new ScrollingPane(makeOutputsPane()));
    mPanes.insert(4, new ScrollingPane(makeGpiPane()));
    mPanes.insert(5, new ScrollingPane(makeSchedulesPane()));
    mPanes.insert(6, new ScrollingPane(makeStreamingPane()));
    for (auto pane = mPanes.cbegin(); pane != mPanes.cend(); ++pane) {
        pane.value()->setParent(mContent);
        pane.value()->hide();
    }
    // Lets eventFilter see the window's Close and Show events, on which the saving of the fields
    // and the first fitting of the size depend.
    window->installEventFilter(this);
    return window;
}

// Runs the first filling in a fixed order: pane sizes, the pane to open, preference values, then
// the outputs and schedules. The sizes must come first because fitWindowToPane looks them up as
// soon as a pane is shown, and an entry not yet inserted would give an invalid size.
void PreferenceWindowController::windowDidLoad() {
    const int open = PreferencesModel::paneTagAtOpen(mPreferences.storedPaneTag());
    // The smallest window of each pane: its own size under the toolbar.
    for (auto pane = mPanes.cbegin(); pane != mPanes.cend(); ++pane) {
        const QSize size = pane.value()->sizeHint();
        pane.value()->resize(size);
        // The minimum height has 22 taken off and the toolbar's real height put on. With a pane
        // minimum of 400 and a toolbar 30 high, the stored height is 408. The menu bar is not
        // counted here; fitWindowToPane adds it.
        const QSize minimum = PreferencesModel::minimumSizeOfPane(size);
        // Never narrower than the toolbar: every pane's name stays in view.
        mMinimumPanelSizes.insert(pane.key(), {std::max(minimum.width(), mToolBar->sizeHint().width()),
                                               minimum.height() - 22 + mToolBar->sizeHint().height()});
    }
    // A tag of 0 or less opens no pane. Checking the toolbar item does not trigger it, so the pane
    // is set directly and the item only follows.
    if (open > 0) {
        setPreferencePaneView(open);
        if (QAction* item = toolbarItem(open))
            item->setChecked(true);
    }
    loadDefaultValues();
    reloadOutputsTable();
    // Comes before the reload so that entries added here already appear in the table.
    mSchedules->addSchedulesInfosIfNeeded();
    reloadSchedulesTable();
    if (mOutputs) {
        // The first output is shown ready to edit.
        mOutputs->selectRow(mOutputs->numberOfRows() > 0 ? 0 : -1);
        // Filled a second time because the selection has just moved in the model; the reload
        // copies the selected row into the table and showOutputControls then fills the fields of
        // that output.
        reloadOutputsTable();
        showOutputControls();
    }
}

// Only observes: both cases fall through to the base class, whose answer is returned, so closing
// and showing go on as usual. Saving on Close catches number fields whose edit has not ended yet.
bool PreferenceWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Close)
        savePreferences();
    // The first time it opens, the window fits its pane and menu bar; later panes change it by their
    // difference, and it opens again at the size it closed at.
    if (watched == window() && event->type() == QEvent::Show && !mSizedToFirstPane) {
        // Set before the fitting, so that each later Show leaves the size the operator gave the
        // window alone.
        mSizedToFirstPane = true;
        // The menu bar has just been put on the window, and shows only with it.
        if (QWidget* pane = mPanes.value(mCurrentPaneTag))
            fitWindowToPane(pane, mCurrentPaneTag, true);
    }
    return platform::WindowController::eventFilter(watched, event);
}

// The one way in for a change of pane, from the toolbar or from other callers. When the model
// refuses the change, neither the pane nor the toolbar moves. The item is checked here as well for
// calls that did not start with a click on it.
void PreferenceWindowController::changePanes(int tag) {
    window();
    if (!mPreferences.changePane(tag))
        return;
    setPreferencePaneView(tag);
    if (QAction* item = toolbarItem(tag))
        item->setChecked(true);
}

// Swaps the pane in the content layout, which holds one pane at a time. An unknown tag leaves
// everything as it is. The former pane is null the first time, and then only the minimum size is
// set, because the window is fitted when it shows.
void PreferenceWindowController::setPreferencePaneView(int tag) {
    QWidget* pane = mPanes.value(tag);
    QWidget* shown = window();
    if (!pane || !shown)
        return;
    QWidget* current = mPanes.value(mCurrentPaneTag);
    if (current) {
        // What the operator types in a pane is taken before the pane hides it.
        platform::PendingEdits::endEditingWithin(current);
        // Removing a widget from a layout does not hide it, so both steps are needed; otherwise
        // the old pane would stay visible behind the new one.
        mContent->layout()->removeWidget(current);
        current->hide();
    }
    mContent->layout()->addWidget(pane);
    pane->show();
    // Each pane at its own fitted size (a hidden pane's size is stale), wholly on the screen. The window
    // keeps its top edge and title bar where the screen has room below them. The first pane is sized as
    // the window shows.
    fitWindowToPane(pane, tag, current != nullptr);
    if (current)
        platform::ScreenPlacement::fitOnScreen(shown);
    mCurrentPaneTag = tag;
}

// Sets the window's minimum size for a pane and, when asked, resizes to the pane's preferred size.
// Example: a stored minimum of 500 by 400, a menu bar 25 high and 410 of room give a height of
// 425, which does not fit. The width then grows by a scroll bar, say 16, and the minimum becomes
// 516 by 410.
void PreferenceWindowController::fitWindowToPane(QWidget* pane, int tag, bool resize) {
    QWidget* shown = window();
    // A window without a menu bar, or whose layout holds some other widget there, counts as having
    // a bar of height 0 and puts no demand on the width.
    const QMenuBar* bar = qobject_cast<QMenuBar*>(shown->layout()->menuBar());
    const int barHeight = bar ? bar->sizeHint().height() : 0;
    const QSize minimum = mMinimumPanelSizes.value(tag);
    // A pane taller or wider than the screen scrolls: the window never asks for more than the screen has
    // room for inside its frame.
    const QSize room = platform::ScreenPlacement::roomOnScreen(shown);
    // Never narrower than the window's menu bar: every menu stays in view.
    int width = std::max(minimum.width(), bar ? bar->sizeHint().width() : 0);
    const int height = minimum.height() + barHeight;
    // A pane that scrolls down keeps its width beside the scroll bar.
    if (height > room.height())
        width += pane->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pane);
    shown->setMinimumSize(QSize(width, height).boundedTo(room));
    if (!resize)
        return;
    const QSize fitted(std::max(pane->sizeHint().width(), mToolBar->sizeHint().width()),
                       barHeight + mToolBar->sizeHint().height() + pane->sizeHint().height());
    // The screen's room is applied last so that it wins over the preferred size. It cannot push
    // the window below its minimum, since the minimum was cut to the same room above.
    shown->resize(fitted.expandedTo(shown->minimumSize()).boundedTo(room));
}

// The key serves as object name, as map key and as the preference the box stands for. Because
// loadDefaultValues walks the map, a box made here is filled without further code. It listens to
// clicked, which setChecked does not emit, so filling never writes a value back.
QCheckBox* PreferenceWindowController::checkBox(QWidget* parent, const QString& key, const QString& title) {
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(key);
    mCheckBoxes.insert(key, box);
    connect(box, &QCheckBox::clicked, this, [this, key](bool on) { checkBoxChanged(key, on); });
    return box;
}

// Makes a field for a numeric preference and enters it in the map that loadDefaultValues and
// savePreferences walk. The first callback takes a finished edit, the second gives the text of the
// stored value. The range in the tool tip comes from the model, which also judges the typed text.
QLineEdit* PreferenceWindowController::numberField(QWidget* parent, const QString& key) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(key);
    field->setMaximumWidth(90);
    mNumberFields.insert(key, field);
    const auto [minimum, maximum] = PreferencesModel::numberFieldRange(key);
    field->setToolTip(tr("A number from %1 to %2").arg(minimum).arg(maximum));
    TextFieldEditing::whenEditingFinished(
        field, this,
        [this, key] {
            if (mFilling)
                return;
            QLineEdit* edited = mNumberFields.value(key);
            // A refused text gives way to the value kept, and no automatic point is found again.
            if (!PreferencesModel::numberFieldValue(key, edited->text()))
                return;
            // The two levels are handed over as a pair whichever was edited, and before
            // savePreferences stores the fields. The other one is read from its field as well; if
            // its text is not acceptable, the stored value stands in for it.
            if (key == QLatin1String("autoInLevel") || key == QLatin1String("autoOutLevel")) {
                const auto level = [this](const QString& name) {
                    return PreferencesModel::numberFieldValue(name, mNumberFields.value(name)->text())
                        .value_or(mPreferences.doubleValue(name));
                };
                mPreferences.autoLevelChanged(key, level(QStringLiteral("autoInLevel")),
                                              level(QStringLiteral("autoOutLevel")));
            }
            // Stores not just this field but each number field with an acceptable text, and then
            // shows all of them again as stored.
            savePreferences();
        },
        [this, key] { return storedNumberText(key); });
    return field;
}

// Whole values come without decimals, so a stored 30.0 reads 30 and 2.5 reads 2.5. The same text
// is used for filling a field and for replacing a refused entry.
QString PreferenceWindowController::storedNumberText(const QString& key) const {
    return QString::number(mPreferences.doubleValue(key));
}

void PreferenceWindowController::showStoredNumber(const QString& key) {
    TextFieldEditing::showValue(mNumberFields.value(key), storedNumberText(key));
}

// Unlike check boxes and number fields, pop-ups are not entered in a map: whoever makes one must
// connect it and see to its filling.
QComboBox* PreferenceWindowController::popUp(QWidget* parent, const QString& name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    return box;
}

QLineEdit* PreferenceWindowController::textField(QWidget* parent, const QString& name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    return field;
}

QWidget* PreferenceWindowController::makeGeneralPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("generalView"));
    auto* form = new QFormLayout(pane);
    mStartUpAction = popUp(pane, QStringLiteral("startUpAction"));
    mStartUpAction->addItems(PreferencesModel::startUpActions());
    // The choice is stored as its text and not as its index. activated is emitted for the
    // operator's choice only, so setCurrentIndex during a fill stores nothing.
    connect(mStartUpAction, &QComboBox::activated, this, [this](int index) {
        mPreferences.setStringValue(QStringLiteral("startUpAction"), mStartUpAction->itemText(index));
    });
    form->addRow(tr("At start-up:"), mStartUpAction);
    form->addRow(QString(), checkBox(pane, "onePresetAtATime", tr("Only one preset document at a time")));
    form->addRow(QString(), checkBox(pane, "generateLogFile", tr("Write the as-run log")));
    mAsRunFolder = textField(pane, QStringLiteral("As Run Logs Folder Path"));
    // The path changes only through the Choose button, which stores it in the same step; typed
    // text would have no handler to keep it.
    mAsRunFolder->setReadOnly(true);
    auto* choose = new QPushButton(tr("Choose…"), pane);
    choose->setObjectName(QStringLiteral("selectAsRunLogFolderPath"));
    connect(choose, &QPushButton::clicked, this, &PreferenceWindowController::selectAsRunLogFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(mAsRunFolder, 1);
    folderRow->addWidget(choose);
    form->addRow(tr("As-run log folder:"), folderRow);
    form->addRow(QString(),
                 checkBox(pane, "useAbsolutTimeInPlaylist", tr("Use the time of day in playlists")));
    form->addRow(tr("Pre-listen time (s):"), numberField(pane, "preListeningFromBeginning"));
    auto* documents = new QGroupBox(tr("New documents"), pane);
    auto* options = new QVBoxLayout(documents);
    options->addWidget(checkBox(documents, "chain", tr("Chain")));
    options->addWidget(checkBox(documents, "autoChain", tr("Auto-chain")));
    options->addWidget(checkBox(documents, "loop", tr("Loop")));
    options->addWidget(checkBox(documents, "fadeOthers", tr("Fade other documents")));
    options->addWidget(checkBox(documents, "useFileNameForTitle", tr("Use the file name as title")));
    form->addRow(documents);
    return pane;
}

QWidget* PreferenceWindowController::makeFadesPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("fadeOutView"));
    auto* layout = new QVBoxLayout(pane);
    // Builds the same group twice, with the preference keys formed from the prefix: playlist and
    // FadeDuration give playlistFadeDuration. The mode box is passed by reference so that the
    // member itself is set for loadDefaultValues.
    const auto fadeGroup = [&](const QString& title, const QString& prefix, QComboBox*& mode) {
        auto* group = new QGroupBox(title, pane);
        auto* form = new QFormLayout(group);
        mode = popUp(group, prefix + "FadeOutMode");
        mode->addItems(PreferencesModel::fadeOutModes());
        // The box is captured by value after it was assigned, because the reference parameter is
        // gone by the time the operator makes a choice.
        connect(mode, &QComboBox::activated, this, [this, mode, key = prefix + "FadeOutMode"](int index) {
            mPreferences.setStringValue(key, mode->itemText(index));
        });
        form->addRow(tr("Fade out:"), mode);
        form->addRow(tr("Fade duration (1/10 s):"), numberField(group, prefix + "FadeDuration"));
        form->addRow(tr("Stop fade duration (1/10 s):"), numberField(group, prefix + "StopFadeDuration"));
        form->addRow(tr("Limit from end (1/10 s):"), numberField(group, prefix + "FadeLimitFromEnd"));
        layout->addWidget(group);
    };
    fadeGroup(tr("Playlists"), QStringLiteral("playlist"), mPlaylistFadeOutMode);
    fadeGroup(tr("Presets"), QStringLiteral("preset"), mPresetFadeOutMode);

    auto* ducking = new QGroupBox(tr("Ducking"), pane);
    auto* duckForm = new QFormLayout(ducking);
    mDuckingLevel = new QSlider(Qt::Horizontal, ducking);
    mDuckingLevel->setObjectName(QStringLiteral("duckingLevel"));
    mDuckingLevel->setRange(0, kSliderSteps);
    mDuckLevelField = new QLabel(ducking);
    mDuckLevelField->setObjectName(QStringLiteral("duckLevelField"));
    // valueChanged also fires when the program moves the slider, unlike the clicked and activated
    // signals used elsewhere, so a fill has to be told apart by the flag.
    connect(mDuckingLevel, &QSlider::valueChanged, this, [this] {
        if (!mFilling)
            duckingLevelChanged();
    });
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(mDuckingLevel, 1);
    levelRow->addWidget(mDuckLevelField);
    duckForm->addRow(tr("Level:"), levelRow);
    duckForm->addRow(tr("Duck in (1/10 s):"), numberField(ducking, "duckInDuration"));
    duckForm->addRow(tr("Duck out (1/10 s):"), numberField(ducking, "duckOutDuration"));
    layout->addWidget(ducking);

    auto* levels = new QGroupBox(tr("Automatic in and out points"), pane);
    auto* levelForm = new QFormLayout(levels);
    levelForm->addRow(tr("In level (dB):"), numberField(levels, "autoInLevel"));
    levelForm->addRow(tr("Out level (dB):"), numberField(levels, "autoOutLevel"));
    layout->addWidget(levels);

    auto* defaults = new QPushButton(tr("Defaults"), pane);
    defaults->setObjectName(QStringLiteral("setDefaultValues"));
    connect(defaults, &QPushButton::clicked, this, &PreferenceWindowController::setDefaultValues);
    layout->addWidget(defaults, 0, Qt::AlignRight);
    return pane;
}

QWidget* PreferenceWindowController::makeOutputsPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("outputsView"));
    auto* layout = new QHBoxLayout(pane);

    auto* left = new QVBoxLayout;
    mOutputsTable = new QTableWidget(0, 1, pane);
    mOutputsTable->setObjectName(QStringLiteral("soundClipOutputTableView"));
    mOutputsTable->setHorizontalHeaderLabels({tr("Outputs")});
    mOutputsTable->horizontalHeader()->setStretchLastSection(true);
    mOutputsTable->verticalHeader()->hide();
    mOutputsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mOutputsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(mOutputsTable, &QTableWidget::itemSelectionChanged, this,
            &PreferenceWindowController::outputsTableRowChanged);
    // Emitted for any change of an item, including its font, icon and colour. Without the check on
    // mFilling, every redraw of the table would be taken for a rename.
    connect(mOutputsTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!mFilling && mOutputs)
            mOutputs->setNameAtRow(item->row(), item->text());
    });
    mAddOutput = new QToolButton(pane);
    mAddOutput->setObjectName(QStringLiteral("addOutput"));
    mAddOutput->setText(QStringLiteral("+"));
    mRemoveOutput = new QToolButton(pane);
    mRemoveOutput->setObjectName(QStringLiteral("removeOutput"));
    mRemoveOutput->setText(QStringLiteral("−"));
    connect(mAddOutput, &QToolButton::clicked, this, [this] { addRemoveConfiguredOutput(0); });
    connect(mRemoveOutput, &QToolButton::clicked, this, [this] { addRemoveConfiguredOutput(1); });
    mSetDefault = new QPushButton(tr("Make Default"), pane);
    mSetDefault->setObjectName(QStringLiteral("setDefaultButton"));
    connect(mSetDefault, &QPushButton::clicked, this, [this] {
        if (!mOutputs)
            return;
        mOutputs->setDefaultPushed();
        // The default output is told by its bold name, so the whole table is redrawn to move the
        // bold from one row to the other.
        reloadOutputsTable();
    });
    auto* tableButtons = new QHBoxLayout;
    tableButtons->addWidget(mAddOutput);
    tableButtons->addWidget(mRemoveOutput);
    tableButtons->addStretch();
    tableButtons->addWidget(mSetDefault);
    left->addWidget(mOutputsTable, 1);
    left->addLayout(tableButtons);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* output = new QGroupBox(tr("Selected output"), pane);
    auto* form = new QFormLayout(output);
    mOutputDevice = popUp(output, QStringLiteral("outputDevicePopUpButton"));
    mChannels = popUp(output, QStringLiteral("channelsPopUpButton"));
    mMicrophoneDevice = popUp(output, QStringLiteral("microphoneInputDevicePopUpButton"));
    mMicrophoneLeft = popUp(output, QStringLiteral("microphoneLeftChannelPopUpButton"));
    mMicrophoneRight = popUp(output, QStringLiteral("microphoneRightChannelPopUpButton"));
    form->addRow(tr("Output device:"), mOutputDevice);
    form->addRow(tr("Channels:"), mChannels);
    form->addRow(tr("Microphone:"), mMicrophoneDevice);
    auto* microphoneChannels = new QHBoxLayout;
    microphoneChannels->addWidget(mMicrophoneLeft);
    microphoneChannels->addWidget(mMicrophoneRight);
    form->addRow(tr("Microphone channels:"), microphoneChannels);
    mEnableEffects = new QCheckBox(tr("Multiband compressor"), output);
    mEnableEffects->setObjectName(QStringLiteral("enableEffectsCheckBox"));
    mEnableAutoGain = new QCheckBox(tr("Automatic gain control"), output);
    mEnableAutoGain->setObjectName(QStringLiteral("enableAutoGainControlCheckBox"));
    form->addRow(QString(), mEnableEffects);
    form->addRow(QString(), mEnableAutoGain);
    mEffects = new QPushButton(tr("Compressor…"), output);
    mEffects->setObjectName(QStringLiteral("effectsButton"));
    mApply = new QPushButton(tr("Apply"), output);
    mApply->setObjectName(QStringLiteral("applyButton"));
    auto* applyRow = new QHBoxLayout;
    applyRow->addWidget(mEffects);
    applyRow->addStretch();
    applyRow->addWidget(mApply);
    form->addRow(applyRow);
    right->addWidget(output);

    // The model refills its channel menu for the chosen device, and the box must follow at once,
    // or its entries would belong to the former device.
    connect(mOutputDevice, &QComboBox::activated, this, [this](int index) {
        mOutputs->outputDeviceSelected(index);
        applyMenu(mChannels, mOutputs->controls().channels);
    });
    connect(mMicrophoneDevice, &QComboBox::activated, this, [this](int index) {
        mOutputs->microphoneInputDeviceSelected(index);
        applyMenu(mMicrophoneLeft, mOutputs->controls().microphoneLeft);
        applyMenu(mMicrophoneRight, mOutputs->controls().microphoneRight);
    });
    // Ties a box to the menu it shows through a pointer to member. Choosing the third entry of
    // mChannels sets channels.selectedIndex to 2 and marks the output changed; nothing reaches the
    // output until Apply.
    const auto marksChanged = [this](QComboBox* box, PopUpMenuModel OutputsPaneModel::Controls::*menu) {
        connect(box, &QComboBox::activated, this, [this, menu](int index) {
            (mOutputs->controls().*menu).selectedIndex = index;
            mOutputs->markChanged();
        });
    };
    marksChanged(mChannels, &OutputsPaneModel::Controls::channels);
    marksChanged(mMicrophoneLeft, &OutputsPaneModel::Controls::microphoneLeft);
    marksChanged(mMicrophoneRight, &OutputsPaneModel::Controls::microphoneRight);
    connect(mEnableEffects, &QCheckBox::clicked, this, [this](bool on) {
        mOutputs->enableEffectsCheckBoxChanged(on);
        // The model decides whether the compressor can be opened after the switch; the button only
        // copies that answer.
        mEffects->setEnabled(mOutputs->controls().effectsButtonEnabled);
    });
    connect(mEnableAutoGain, &QCheckBox::clicked, this,
            [this](bool on) { mOutputs->enableAutoGainControlCheckBoxChanged(on); });
    connect(mApply, &QPushButton::clicked, this, &PreferenceWindowController::applyOutputChanges);
    connect(mEffects, &QPushButton::clicked, this, &PreferenceWindowController::effectsButtonPushed);

    auto* prelisten = new QGroupBox(tr("Pre-listen"), pane);
    auto* prelistenForm = new QFormLayout(prelisten);
    mPrelistenDevice = popUp(prelisten, QStringLiteral("preListenDevicePopUpButton"));
    mPrelistenChannels = popUp(prelisten, QStringLiteral("preListenChannelPopUpButton"));
    mPrelistenAutoGain = new QCheckBox(tr("Automatic gain control"), prelisten);
    mPrelistenAutoGain->setObjectName(QStringLiteral("preListenAutoGainControlCheckBox"));
    mPrelistenApply = new QPushButton(tr("Apply"), prelisten);
    mPrelistenApply->setObjectName(QStringLiteral("applyPrelistenChanges"));
    prelistenForm->addRow(tr("Device:"), mPrelistenDevice);
    prelistenForm->addRow(tr("Channels:"), mPrelistenChannels);
    prelistenForm->addRow(QString(), mPrelistenAutoGain);
    prelistenForm->addRow(QString(), mPrelistenApply);
    right->addWidget(prelisten);
    right->addStretch();
    layout->addLayout(right, 1);

    connect(mPrelistenDevice, &QComboBox::activated, this, [this](int index) {
        mOutputs->prelistenDeviceSelected(index);
        applyMenu(mPrelistenDevice, mOutputs->controls().prelistenDevices);
        applyMenu(mPrelistenChannels, mOutputs->controls().prelistenChannels);
    });
    // Just records the choice. It takes effect when the pre-listen Apply button calls
    // applyPrelistenChanges.
    connect(mPrelistenChannels, &QComboBox::activated, this,
            [this](int index) { mOutputs->controls().prelistenChannels.selectedIndex = index; });
    connect(mPrelistenAutoGain, &QCheckBox::clicked, this,
            [this](bool on) { mOutputs->enablePreListenAutoGainControlCheckBoxChanged(on); });
    connect(mPrelistenApply, &QPushButton::clicked, this, [this] { mOutputs->applyPrelistenChanges(); });
    // The handlers above use mOutputs without a check. Disabling the whole pane when there is no
    // model keeps the operator from setting them off.
    if (!mOutputs)
        pane->setEnabled(false);
    return pane;
}

QWidget* PreferenceWindowController::makeGpiPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("gpiView"));
    auto* form = new QFormLayout(pane);
    auto* box = popUp(pane, QStringLiteral("gpiBoxPopUpButton"));
    box->addItem(tr("None"));
    form->addRow(tr("GPI box:"), box);
    return pane;
}

QWidget* PreferenceWindowController::makeSchedulesPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("schedulesInfosView"));
    auto* layout = new QVBoxLayout(pane);
    // The number of columns comes from the model, and handlers turn a column number into a key
    // through the same list. The header labels below must therefore stay in the order of
    // SchedulesPaneModel::columns.
    mSchedulesTable = new QTableWidget(0, int(SchedulesPaneModel::columns().size()), pane);
    mSchedulesTable->setObjectName(QStringLiteral("schedulesInfosTableView"));
    mSchedulesTable->setHorizontalHeaderLabels(
        {tr("Active"), tr("Output"), tr("Schedule File"), tr("Date and Time Format"), tr("Output ID")});
    mSchedulesTable->horizontalHeader()->setStretchLastSection(true);
    mSchedulesTable->verticalHeader()->hide();
    mSchedulesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mSchedulesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(mSchedulesTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (mFilling)
            return;
        const QString column = SchedulesPaneModel::columns().value(item->column());
        // The activated column has a tick instead of text, so its value is a bool; every other
        // column passes on the text as typed.
        const QVariant value = column == QLatin1String("activated")
                                   ? QVariant(item->checkState() == Qt::Checked)
                                   : QVariant(item->text());
        mSchedules->setValueAt(item->row(), column, value);
        // An activation over the limit comes back off.
        QTimer::singleShot(0, this, &PreferenceWindowController::reloadSchedulesTable);
    });
    auto* choose = new QPushButton(tr("Choose Schedule File…"), pane);
    choose->setObjectName(QStringLiteral("selectScheduleFolderPath"));
    connect(choose, &QPushButton::clicked, this, &PreferenceWindowController::chooseScheduleFile);
    layout->addWidget(mSchedulesTable, 1);
    layout->addWidget(choose, 0, Qt::AlignRight);
    pane->resize(640, 300);
    return pane;
}

QWidget* PreferenceWindowController::makeStreamingPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("shoutcastView"));
    auto* form = new QFormLayout(pane);
    mStreaming = new QCheckBox(tr("Stream this output"), pane);
    mStreaming->setObjectName(QStringLiteral("serverAddressBox"));
    form->addRow(QString(), mStreaming);
    mServerType = popUp(pane, QStringLiteral("serverTypePopUpButton"));
    form->addRow(tr("Server type:"), mServerType);
    mServerAddress = textField(pane, QStringLiteral("serverAddressField"));
    form->addRow(tr("Server address:"), mServerAddress);
    mPort = textField(pane, QStringLiteral("portNumber"));
    mPort->setMaximumWidth(90);
    mPort->setToolTip(tr("A whole number from %1 to %2").arg(kLowestPort).arg(TypedNumber::HighestPort));
    // A port no server can have gives way to the one kept, as in every number field.
    TextFieldEditing::whenEditingFinished(
        mPort, this,
        [this] {
            if (!mFilling)
                readPortField();
        },
        [this] { return mOutputs ? QString::number(mOutputs->controls().port) : mPort->text(); });
    form->addRow(tr("Port:"), mPort);
    mPassword = textField(pane, QStringLiteral("password"));
    mPassword->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), mPassword);
    mMountPoint = textField(pane, QStringLiteral("serverMountPointField"));
    form->addRow(tr("Mount point:"), mMountPoint);
    mCompressionType = popUp(pane, QStringLiteral("compressionTypePopUpButton"));
    form->addRow(tr("Compression:"), mCompressionType);
    mBitRate = popUp(pane, QStringLiteral("streamingBitRatePopUpButton"));
    form->addRow(tr("Bit rate:"), mBitRate);
    mStationName = textField(pane, QStringLiteral("stationNameField"));
    form->addRow(tr("Station name:"), mStationName);
    mStationDescription = textField(pane, QStringLiteral("stationDescriptionField"));
    form->addRow(tr("Description:"), mStationDescription);
    mStationGenre = textField(pane, QStringLiteral("stationGenreField"));
    form->addRow(tr("Genre:"), mStationGenre);
    mStationURL = textField(pane, QStringLiteral("stationURLField"));
    form->addRow(tr("Station address:"), mStationURL);
    auto* apply = new QPushButton(tr("Apply"), pane);
    apply->setObjectName(QStringLiteral("applyStreaming"));
    // The same action as the Apply button of the outputs pane: devices and streaming fields of the
    // selected output are applied together from either place.
    connect(apply, &QPushButton::clicked, this, &PreferenceWindowController::applyOutputChanges);
    form->addRow(QString(), apply);

    connect(mStreaming, &QCheckBox::clicked, this, [this](bool on) {
        // The typed texts must reach the controls before the switch acts, because
        // showOutputControls afterwards overwrites every field from those controls and unread text
        // would be lost.
        readOutputFields();
        mOutputs->serverAddressBoxAction(on);
        showOutputControls();
    });
    connect(mServerType, &QComboBox::activated, this, [this](int index) {
        mOutputs->serverTypeChanged(index);
        // The server type decides whether a mount point applies, so this field alone is updated
        // and what is typed in the others stays untouched.
        mMountPoint->setEnabled(mOutputs->controls().mountPointEnabled);
    });
    connect(mCompressionType, &QComboBox::activated, this,
            [this](int index) { mOutputs->controls().compressionTypes.selectedIndex = index; });
    connect(mBitRate, &QComboBox::activated, this,
            [this](int index) { mOutputs->controls().bitRates.selectedIndex = index; });
    if (!mOutputs)
        pane->setEnabled(false);
    return pane;
}

// Fills the general and fades panes from the stored preferences, both when the window loads and
// after a reset to the defaults. The output controls follow at the end, once the flag is down
// again.
void PreferenceWindowController::loadDefaultValues() {
    window();
    mFilling = true;
    for (auto box = mCheckBoxes.cbegin(); box != mCheckBoxes.cend(); ++box)
        box.value()->setChecked(mPreferences.boolValue(box.key()));
    // Auto-chain depends on chain and can be switched only while chain is on; checkBoxChanged
    // keeps the same rule for later clicks.
    mCheckBoxes.value("autoChain")->setEnabled(mPreferences.boolValue("chain"));
    mAsRunFolder->setText(mPreferences.stringValue(QStringLiteral("As Run Logs Folder Path")));
    // findText gives -1 for a stored text that is not among the entries, which leaves the box
    // blank instead of showing a wrong choice.
    mStartUpAction->setCurrentIndex(mStartUpAction->findText(mPreferences.stringValue("startUpAction")));
    mPlaylistFadeOutMode->setCurrentIndex(
        mPlaylistFadeOutMode->findText(mPreferences.stringValue("playlistFadeOutMode")));
    mPresetFadeOutMode->setCurrentIndex(
        mPresetFadeOutMode->findText(mPreferences.stringValue("presetFadeOutMode")));
    for (auto field = mNumberFields.cbegin(); field != mNumberFields.cend(); ++field)
        showStoredNumber(field.key());
    // Rounded rather than cut off, so that a level such as 0.29 cannot land one step too low when
    // its product comes out slightly under 290.
    mDuckingLevel->setValue(qRound(mPreferences.duckingSliderValue() * kSliderSteps));
    mFilling = false;
    // The slider's handler ignored the change above because of the flag, and it would not fire at
    // all for an unchanged position. This call brings the decibel label up to date in both cases.
    duckingLevelChanged();
    if (mOutputs) {
        mOutputs->loadPrelistenControls();
        showOutputControls();
    }
}

// Reads every number field, stores the acceptable ones in one go and shows the stored values
// again. Runs when a field's edit ends and when the window closes; without a loaded window there
// is nothing to read.
void PreferenceWindowController::savePreferences() {
    if (!isWindowLoaded())
        return;
    QList<QPair<QString, double>> fields;
    // A text the model refuses is left out of the list, so one bad field does not keep the others
    // from being stored.
    for (auto field = mNumberFields.cbegin(); field != mNumberFields.cend(); ++field)
        if (const auto value = PreferencesModel::numberFieldValue(field.key(), field.value()->text()))
            fields.append({field.key(), *value});
    mPreferences.savePreferences(fields);
    // Each field shows what is stored: a refused text gives way to the value kept once its own edit ends.
    for (auto field = mNumberFields.cbegin(); field != mNumberFields.cend(); ++field)
        showStoredNumber(field.key());
}

// Every box but chain simply stores its state under its key. Switching chain off also clears
// auto-chain, and the early return leaves the storing to chainChanged, whose answer tells whether
// the auto-chain box can be used.
void PreferenceWindowController::checkBoxChanged(const QString& key, bool on) {
    if (key == QLatin1String("chain")) {
        QCheckBox* autoChain = mCheckBoxes.value("autoChain");
        if (!on)
            autoChain->setChecked(false);
        autoChain->setEnabled(mPreferences.chainChanged(on));
        return;
    }
    mPreferences.setBoolValue(key, on);
}

// Turns the slider position into a fraction, so that 500 of 1000 becomes 0.5, and shows the
// decibels the model answers with one decimal: -12.04 reads -12.0 dB.
void PreferenceWindowController::duckingLevelChanged() {
    const double decibels = mPreferences.duckingLevelChanged(float(mDuckingLevel->value()) / kSliderSteps);
    mDuckLevelField->setText(QStringLiteral("%1 dB").arg(decibels, 0, 'f', 1));
}

void PreferenceWindowController::selectAsRunLogFolder() {
    const QString path = mFolderChooser(window(), mPreferences.stringValue("As Run Logs Folder Path"));
    if (path.isEmpty())
        return;
    mAsRunFolder->setText(path);
    mPreferences.setAsRunLogFolderPath(path);
}

// The model is reset first and the widgets are then filled from it, so the window shows the values
// really stored.
void PreferenceWindowController::setDefaultValues() {
    mPreferences.setDefaultValues();
    loadDefaultValues();
}

// Rebuilds all rows from the model and then copies its selection. The flag comes out false
// whatever it was before, so this must not be called in the middle of another fill.
void PreferenceWindowController::reloadOutputsTable() {
    if (!mOutputsTable || !mOutputs)
        return;
    mFilling = true;
    mOutputsTable->setRowCount(mOutputs->numberOfRows());
    for (int row = 0; row < mOutputs->numberOfRows(); ++row) {
        auto* item = new QTableWidgetItem(mOutputs->nameAtRow(row));
        QFont font = item->font();
        font.setBold(mOutputs->isDefaultAtRow(row));
        item->setFont(font);
        mOutputsTable->setItem(row, 0, item);
    }
    // Needs the items made above. It puts mFilling back to what it found, so the flag is still up
    // for the selection below.
    showOutputsRunningState();
    {
        // Keeps clearing and selecting from being reported as a choice by the operator, which
        // would lead through outputsTableRowChanged back into this method. With no selected row
        // the table stays without a selection.
        const QSignalBlocker blocker(mOutputsTable);
        mOutputsTable->clearSelection();
        if (mOutputs->selectedRow() >= 0)
            mOutputsTable->selectRow(mOutputs->selectedRow());
    }
    mFilling = false;
}

// Copies the model's controls into the widgets of both output panes. Text typed but not yet read
// is overwritten, so callers that act on the output run readOutputFields first. The former value
// of mFilling is restored, which allows a call from within another fill.
void PreferenceWindowController::showOutputControls() {
    if (!mOutputs || !isWindowLoaded())
        return;
    const OutputsPaneModel::Controls& c = mOutputs->controls();
    const bool filling = mFilling;
    mFilling = true;
    mRemoveOutput->setEnabled(c.removeEnabled);
    for (QWidget* control :
         std::initializer_list<QWidget*>{mSetDefault, mChannels, mMicrophoneDevice, mOutputDevice,
                                         mMicrophoneLeft, mMicrophoneRight, mApply, mStreaming})
        control->setEnabled(c.rowControlsEnabled);
    mEnableEffects->setEnabled(c.rowControlsEnabled);
    mEnableAutoGain->setEnabled(c.rowControlsEnabled);
    mEffects->setEnabled(c.effectsButtonEnabled);
    // These need both a selected output and streaming switched on, whereas the streaming box
    // itself needs only the selected output, or it could never be switched on.
    for (QWidget* field : std::initializer_list<QWidget*>{mServerAddress, mPort, mPassword, mStationGenre,
                                                          mStationURL, mStationName, mStationDescription,
                                                          mBitRate, mServerType, mCompressionType})
        field->setEnabled(c.rowControlsEnabled && c.streamingFieldsEnabled);
    mMountPoint->setEnabled(c.mountPointEnabled);
    showPrelistenControls();
    // Without a usable row the widgets keep their last content and are merely disabled, since
    // there is no output whose values could be shown.
    if (c.rowControlsEnabled) {
        applyMenu(mOutputDevice, c.outputDevices);
        applyMenu(mChannels, c.channels);
        applyMenu(mMicrophoneDevice, c.microphoneDevices);
        applyMenu(mMicrophoneLeft, c.microphoneLeft);
        applyMenu(mMicrophoneRight, c.microphoneRight);
        mEnableEffects->setChecked(c.effects);
        mEnableAutoGain->setChecked(c.autoGain);
        mStreaming->setChecked(c.streaming);
        applyMenu(mServerType, c.serverTypes);
        applyMenu(mCompressionType, c.compressionTypes);
        // A combo box has no call for disabling one entry, so this goes through its item model. It
        // must follow applyMenu, which makes new, enabled items each time. If there is no MP3
        // entry, findText gives -1, the item is null and nothing happens.
        if (auto* model = qobject_cast<QStandardItemModel*>(mCompressionType->model()))
            if (QStandardItem* mp3 = model->item(mCompressionType->findText(QStringLiteral("MP3"))))
                mp3->setEnabled(c.mp3Enabled);
        applyMenu(mBitRate, c.bitRates);
        mServerAddress->setText(c.serverAddress);
        mPort->setText(QString::number(c.port));
        mPassword->setText(c.password);
        mStationGenre->setText(c.stationGenre);
        mStationURL->setText(c.stationURL);
        mStationName->setText(c.stationName);
        mStationDescription->setText(c.stationDescription);
        mMountPoint->setText(c.mountPoint);
    }
    mFilling = filling;
}

// Separate from showOutputControls so that a change of the device list can refresh these pop-ups
// without touching fields the operator is typing in. The flag is exchanged and restored because
// both callers can use it, one of them during its own fill.
void PreferenceWindowController::showPrelistenControls() {
    if (!mOutputs || !isWindowLoaded())
        return;
    const OutputsPaneModel::Controls& c = mOutputs->controls();
    const bool filling = std::exchange(mFilling, true);
    applyMenu(mPrelistenDevice, c.prelistenDevices);
    applyMenu(mPrelistenChannels, c.prelistenChannels);
    mPrelistenAutoGain->setChecked(c.prelistenAutoGain);
    mFilling = filling;
}

// Collects the typed streaming texts into the controls. It must run while the output they belong
// to is still selected. Pop-up choices are not read here, because their handlers have already put
// them into the controls.
void PreferenceWindowController::readOutputFields() {
    if (!mOutputs)
        return;
    OutputsPaneModel::Controls& c = mOutputs->controls();
    c.serverAddress = mServerAddress->text();
    readPortField();
    c.password = mPassword->text();
    c.stationGenre = mStationGenre->text();
    c.stationURL = mStationURL->text();
    c.stationName = mStationName->text();
    c.stationDescription = mStationDescription->text();
    c.mountPoint = mMountPoint->text();
}

// Takes over an acceptable port and then shows the kept one in either case. With 8000 kept, a
// typed 0 leaves 8000 and puts it back in the field; a typed 9000 replaces it.
void PreferenceWindowController::readPortField() {
    if (!mOutputs)
        return;
    qint64& port = mOutputs->controls().port;
    if (const auto typed = TypedNumber::parseWhole(mPort->text(), kLowestPort, TypedNumber::HighestPort))
        port = *typed;
    const bool filling = std::exchange(mFilling, true);
    mPort->setText(QString::number(port));
    mFilling = filling;
}

void PreferenceWindowController::showOutputsRunningState() {
    if (!mOutputsTable || !mOutputs)
        return;
    // Only the look changes: the name the operator may be editing stays as it is.
    const bool filling = std::exchange(mFilling, true);
    // Bounded by both counts because a notification can arrive when the model has already gained
    // or lost an output and the table is not rebuilt yet.
    for (int row = 0; row < mOutputsTable->rowCount() && row < mOutputs->numberOfRows(); ++row) {
        QTableWidgetItem* item = mOutputsTable->item(row, 0);
        if (!item)
            continue;
        const bool running = mOutputs->isRunningAtRow(row);
        // An empty brush, and likewise an empty icon and tool tip, brings back the normal look
        // once the output runs again.
        item->setForeground(running ? QBrush() : QBrush(QColor(0xd0, 0x30, 0x30)));
        item->setIcon(running ? QIcon() : mOutputsTable->style()->standardIcon(QStyle::SP_MessageBoxWarning));
        item->setToolTip(running ? QString()
                                 : tr("Not running: the output's device stopped; it starts again when the "
                                      "device is back"));
    }
    mFilling = filling;
}

// The order matters: the fields still show the output being left, so they are read before
// selectRow, which may ask whether to apply them. The table and controls are then filled from
// whatever row the model holds; an empty selection is passed on as -1.
void PreferenceWindowController::outputsTableRowChanged() {
    if (mFilling || !mOutputs)
        return;
    const QModelIndexList rows = mOutputsTable->selectionModel()->selectedRows();
    readOutputFields();
    mOutputs->selectRow(rows.isEmpty() ? -1 : rows.first().row());
    reloadOutputsTable();
    showOutputControls();
}

void PreferenceWindowController::addRemoveConfiguredOutput(int segment) {
    if (!mOutputs)
        return;
    // Both adding and removing change the selected output and refill the fields, so what was typed
    // for the present one is taken first.
    readOutputFields();
    if (segment == 0) {
        // The new output is already selected by the model. Its name is opened for editing right
        // after the refill, and the finished edit reaches setNameAtRow through the table's
        // itemChanged signal.
        const int row = mOutputs->addOutput();
        reloadOutputsTable();
        showOutputControls();
        if (QTableWidgetItem* name = mOutputsTable->item(row, 0))
            mOutputsTable->editItem(name);
    } else if (segment == 1) {
        // The answer is not needed: if the output could not be removed, the refill simply shows
        // the unchanged state again.
        mOutputs->removeSelectedOutput();
        reloadOutputsTable();
        showOutputControls();
    }
}

void PreferenceWindowController::applyOutputChanges() {
    if (!mOutputs)
        return;
    // The model applies what is in its controls, not what is in the widgets, so the texts have to
    // be read first. The call may wait for a playing output to stop, and both output panes are
    // disabled meanwhile through the hook set in the constructor.
    readOutputFields();
    mOutputs->applyOutputChanges();
    showOutputControls();
}

// Opens the compressor's parameters for the selected output. Nothing opens without an outputs
// model, a selected output or a compressor unit in it.
void PreferenceWindowController::effectsButtonPushed() {
    const auto output = mOutputs ? mOutputs->selectedOutput() : nullptr;
    platform::CompressorUnit* compressor = output ? output->compressorAudioUnit() : nullptr;
    if (!compressor)
        return;
    // The parameters change on the live unit while the sheet is open; apply keeps them.
    delete mEffectsPanel.data();
    // The dialog is only hidden when it finishes, so it stays until the next push deletes it or
    // the window that is its parent goes away. A fresh one is made each time because its view is
    // bound to one particular unit.
    mEffectsPanel = new QDialog(window());
    mEffectsPanel->setObjectName(QStringLiteral("effectsPanel"));
    mEffectsPanel->setWindowTitle(tr("Multiband Compressor"));
    mEffectsPanel->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(mEffectsPanel);
    auto* scroll = new QScrollArea(mEffectsPanel);
    scroll->setObjectName(QStringLiteral("multibandCompressorAudioUnitViewScrollView"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(new AudioUnitParametersView(*compressor));
    layout->addWidget(scroll, 1);
    auto* done = new QPushButton(tr("Done"), mEffectsPanel);
    done->setObjectName(QStringLiteral("applyEffects"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, mEffectsPanel, [panel = mEffectsPanel] { panel->done(1); });
    layout->addWidget(done, 0, Qt::AlignRight);
    // finished comes however the dialog is closed, by the Done button or otherwise. The parameters
    // may have changed by then, so the output is marked changed in each case.
    connect(mEffectsPanel, &QDialog::finished, this, [this] {
        if (mOutputs)
            mOutputs->effectsSheetEnded();
    });
    mEffectsPanel->resize(480, 420);
    // open returns at once, unlike exec, so everything that has to happen after the dialog belongs
    // in the handler above.
    mEffectsPanel->open();
}

// Makes every cell anew from the model. The flag keeps the new items from being taken for edits,
// and the check on the table covers calls from the output hooks before the window is built.
void PreferenceWindowController::reloadSchedulesTable() {
    if (!mSchedulesTable)
        return;
    mFilling = true;
    const QStringList& columns = SchedulesPaneModel::columns();
    mSchedulesTable->setRowCount(mSchedules->numberOfRows());
    for (int row = 0; row < mSchedules->numberOfRows(); ++row)
        for (int column = 0; column < columns.size(); ++column) {
            const QVariant value = mSchedules->valueAt(row, columns[column]);
            auto* item = new QTableWidgetItem;
            if (columns[column] == QLatin1String("activated")) {
                // Leaves out the editable flag, so the cell can be ticked but offers no text
                // editor.
                item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                item->setCheckState(value.toBool() ? Qt::Checked : Qt::Unchecked);
            } else {
                item->setText(value.toString());
                // The name belongs to the output and is changed in the outputs table; the other
                // text columns stay editable.
                if (columns[column] == QLatin1String("configuredOutputName"))
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            }
            mSchedulesTable->setItem(row, column, item);
        }
    mFilling = false;
}

// Hands the current row and the chosen path to the model as they are, including -1 for no row and
// an empty path after a cancel, and then shows what the model made of them.
void PreferenceWindowController::chooseScheduleFile() {
    const int row = mSchedulesTable->currentRow();
    const QString path =
        mScheduleFileChooser(window(), mPreferences.stringValue(QStringLiteral("Path Prefix")));
    mSchedules->setScheduleFile(row, path);
    reloadSchedulesTable();
}

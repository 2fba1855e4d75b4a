#include "MIDIBindingsWindowController.h"

#include "core/UserDefaults.h"
#include "midi/MIDIBindingTargets.h"
#include "platform/NotificationCenter.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QStringList columnIdentifiers{"Action", "Target", "Device Name", "Show"};
}

MIDIBindingsWindowController::MIDIBindingsWindowController(const MIDIBindingTargets* targets, QObject* parent)
    : platform::WindowController(parent), mTargets(targets) {
    connect(&mBindings, &MIDIBindingList::bindingsChanged, this, &MIDIBindingsWindowController::reloadData);
}

MIDIBindingsWindowController::~MIDIBindingsWindowController() = default;

QVariant MIDIBindingsWindowController::objectValue(const QString& column, int row) const {
    if (row < 0 || row >= mBindings.count())
        return {};
    const MIDIBinding& binding = mBindings.bindings().at(row);
    if (column == QLatin1String("Action")) {
        const QString name = MIDIBinding::displayNameOfItemUniqueID(binding.bindingTargetItemUniqueID);
        return name.isEmpty() ? QVariant() : QVariant(name);
    }
    if (column == QLatin1String("Target")) {
        switch (binding.bindingTargetType) {
        case MIDIBinding::OutputPanel:
            return QStringLiteral("Output Panel");
        case MIDIBinding::FrontPlaylistDocument:
            return QStringLiteral("Front Playlist Document");
        case MIDIBinding::FrontPresetDocument:
            return QStringLiteral("Front Preset Document");
        case MIDIBinding::PlaylistDocument:
        case MIDIBinding::PresetDocument: {
            const auto name = mTargets
                                  ? mTargets->displayNameOfDocumentWithUniqueID(binding.bindingTargetUniqueID)
                                  : std::nullopt;
            return QStringLiteral("Specific To Document %1").arg(name.value_or(QString()));
        }
        default:
            return {};
        }
    }
    if (column == QLatin1String("Device Name"))
        return binding.MIDIDeviceName;
    return {};
}

MIDIBindingsWindowController::ShowButton MIDIBindingsWindowController::showButtonForRow(int row) const {
    if (row < 0 || row >= mBindings.count())
        return {false, QStringLiteral("Not Open")};
    const MIDIBinding& binding = mBindings.bindings().at(row);
    const int type = binding.bindingTargetType;
    const bool open =
        type == MIDIBinding::OutputPanel ||
        (mTargets &&
         mTargets->displayNameOfDocumentWithUniqueID(binding.bindingTargetUniqueID).has_value()) ||
        ((type == MIDIBinding::FrontPlaylistDocument || type == MIDIBinding::FrontPresetDocument) &&
         mTargets && mTargets->hasOpenDocument());
    return open ? ShowButton{true, QStringLiteral("Show...")} : ShowButton{false, QStringLiteral("Not Open")};
}

void MIDIBindingsWindowController::selectRow(int row) {
    mSelectedRow = row >= 0 && row < mBindings.count() ? row : -1;
    if (mTableView)
        mTableView->selectRow(mSelectedRow);
}

int MIDIBindingsWindowController::selectedRow() const {
    return mSelectedRow >= 0 && mSelectedRow < mBindings.count() ? mSelectedRow : -1;
}

void MIDIBindingsWindowController::removeSelectedBinding() {
    const int row = selectedRow();
    if (row < 0)
        return;
    mBindings.deleteBindingAtIndex(row);
    mSelectedRow = -1;
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    defaults.setArray(mBindings.arrayOfDictionaries(), QStringLiteral("MIDIBindings"));
    defaults.synchronize();
}

void MIDIBindingsWindowController::showSelectedBinding() {
    const int row = selectedRow();
    if (row < 0)
        return;
    platform::NotificationCenter::defaultCenter().post(ShowBindingNotification,
                                                       mBindings.bindings().at(row).dictionary());
}

QWidget* MIDIBindingsWindowController::makeWindow() {
    auto* window = new QWidget;
    window->setWindowTitle(tr("MIDI Bindings"));
    window->resize(620, 320);
    auto* layout = new QVBoxLayout(window);
    mTableView = new QTableWidget(0, int(columnIdentifiers.size()), window);
    mTableView->setHorizontalHeaderLabels(columnIdentifiers);
    mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    mTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTableView->horizontalHeader()->setStretchLastSection(true);
    mTableView->verticalHeader()->hide();
    connect(mTableView, &QTableWidget::currentCellChanged, this,
            [this](int row) { mSelectedRow = row >= 0 && row < mBindings.count() ? row : -1; });
    layout->addWidget(mTableView);
    auto* buttons = new QHBoxLayout;
    auto* remove = new QPushButton(tr("Remove"), window);
    connect(remove, &QPushButton::clicked, this, &MIDIBindingsWindowController::removeSelectedBinding);
    buttons->addStretch();
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    window->installEventFilter(this);
    return window;
}

void MIDIBindingsWindowController::windowDidLoad() {
    reloadData();
}

bool MIDIBindingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Documents open and close while the window is elsewhere: the targets and Show buttons follow.
    if (event->type() == QEvent::WindowActivate)
        reloadData();
    return platform::WindowController::eventFilter(watched, event);
}

void MIDIBindingsWindowController::reloadData() {
    if (!mTableView)
        return;
    const int selected = selectedRow();
    mTableView->setRowCount(numberOfRows());
    for (int row = 0; row < numberOfRows(); ++row) {
        for (int column = 0; column < 3; ++column)
            mTableView->setItem(
                row, column, new QTableWidgetItem(objectValue(columnIdentifiers.at(column), row).toString()));
        const ShowButton state = showButtonForRow(row);
        auto* show = new QPushButton(state.title);
        show->setEnabled(state.enabled);
        connect(show, &QPushButton::clicked, this, [this, row] {
            selectRow(row);
            showSelectedBinding();
        });
        mTableView->setCellWidget(row, 3, show);
    }
    selectRow(selected);
}

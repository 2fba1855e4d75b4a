#include "streamdeck/QTRStreamDeckWindowController.h"

#include "platform/AlertPresenter.h"
#include "platform/DragScroller.h"
#include "platform/FieldDrops.h"
#include "platform/ScreenPlacement.h"
#include "platform/SystemLog.h"
#include "platform/WindowUndoStack.h"
#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckActionPageTableCellView.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "streamdeck/QTRStreamDeckCustomTableView.h"
#include "streamdeck/QTRStreamDeckDevice.h"
#include "streamdeck/QTRStreamDeckDeviceEditingViewController.h"
#include "streamdeck/QTRStreamDeckDeviceView.h"
#include "streamdeck/QTRStreamDeckDeviceViewController.h"
#include "streamdeck/QTRStreamDeckPageEditingViewController.h"
#include "streamdeck/QTRStreamDeckPageList.h"
#include "streamdeck/QTRStreamDeckPagesArrayController.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {
constexpr int kContainerWidth = 700;
const QString kUdevRuleName = QStringLiteral("60-velmoria-streamdeck.rules");

// The rule where this program's resources hold it, else its bare name.
QString udevRulePath() {
    const QString path =
        QTRStreamDeckController::applicationResourceRoot() + QStringLiteral("/udev/") + kUdevRuleName;
    return QFileInfo(path).isFile() ? QDir::cleanPath(path) : kUdevRuleName;
}

QString noDeviceText() {
    // Monospace paragraphs rather than preformatted text, so a long path wraps instead of being cut off.
    return QStringLiteral(
               "<p><b>%1</b></p><p>%2</p><p><tt>sudo install -m 0644 '%3' /etc/udev/rules.d/</tt></p>"
               "<p><tt>sudo udevadm control --reload-rules &amp;&amp; sudo udevadm trigger</tt></p>"
               "<p>%4</p>")
        .arg(QTRStreamDeckWindowController::tr("No Stream Deck keypad is connected."),
             QTRStreamDeckWindowController::tr(
                 "Plug a keypad in by USB and it shows here. If it does not, this user may not open "
                 "it yet: install the udev rule once, then unplug the keypad and plug it in again."),
             udevRulePath().toHtmlEscaped(),
             QTRStreamDeckWindowController::tr("Pages can be made and edited without a keypad."));
}

// Lays the pictures out again when the window changes size.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(std::function<void()> onResize, std::function<void()> onShow, QObject* parent)
        : QObject(parent), mOnResize(std::move(onResize)), mOnShow(std::move(onShow)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            mOnResize();
        else if (event->type() == QEvent::Show)
            mOnShow();
        return false;
    }

private:
    std::function<void()> mOnResize;
    std::function<void()> mOnShow;
};
} // namespace

QTRStreamDeckWindowController::QTRStreamDeckWindowController(QTRStreamDeckController* controller,
                                                             QObject* parent)
    : QObject(parent), mController(controller), mUndoManager(new QUndoStack(this)) {}

QTRStreamDeckWindowController::~QTRStreamDeckWindowController() {
    qDeleteAll(mDeviceViewControllers);
    mDeviceViewControllers.clear();
    delete mPageEditingViewController;
    delete mWindow.data();
}

QWidget* QTRStreamDeckWindowController::window() {
    if (!mWindow) {
        mWindow = makeWindow();
        windowDidLoad();
    }
    return mWindow;
}

void QTRStreamDeckWindowController::showWindow() {
    QWidget* shown = window();
    if (!shown->isVisible())
        platform::ScreenPlacement::fitOnScreen(shown);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

QWidget* QTRStreamDeckWindowController::makeWindow() {
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("QTRStreamDeckWindowController"));
    window->setWindowTitle(tr("Stream Deck"));
    window->resize(1100, 640);
    auto* layout = new QHBoxLayout(window);
    // The window is never made smaller than what its panes need, whoever else sets a minimum on it.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    mSplitView = new QSplitter(Qt::Horizontal, window);
    // Dragged, the splitter stops where a pane would cover keys or hide the list's columns.
    mSplitView->setChildrenCollapsible(false);
    layout->addWidget(mSplitView);

    auto* left = new QWidget(mSplitView);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    mDeviceTypePopUpButton = new QComboBox(left);
    mDeviceTypePopUpButton->setObjectName(QStringLiteral("deviceTypePopUpButton"));
    mDeviceTypePopUpButton->addItem(tr("All Models"), 0);
    for (int type : {QTRStreamDeckDevice::Mini, QTRStreamDeckDevice::Neo, QTRStreamDeckDevice::Classic,
                     QTRStreamDeckDevice::XL, QTRStreamDeckDevice::Studio})
        mDeviceTypePopUpButton->addItem(QTRStreamDeckDevice::deviceTypeNameForDeviceType(type), type);
    connect(mDeviceTypePopUpButton, &QComboBox::currentIndexChanged, this, [this](int index) {
        filterDeviceTypesWithType(mDeviceTypePopUpButton->itemData(index).toInt());
    });
    leftLayout->addWidget(mDeviceTypePopUpButton);

    mPagesTableView = new QTRStreamDeckCustomTableView(left);
    mPagesTableView->setObjectName(QStringLiteral("pagesTableView"));
    leftLayout->addWidget(mPagesTableView);

    auto* buttons = new QHBoxLayout;
    mCreateNewPage = new QPushButton(QStringLiteral("+"), left);
    mCreateNewPage->setObjectName(QStringLiteral("createNewPage"));
    mCreateNewPage->setToolTip(tr("New Page"));
    auto* deleteButton = new QPushButton(QStringLiteral("−"), left);
    deleteButton->setObjectName(QStringLiteral("deleteSelectedPages"));
    deleteButton->setToolTip(tr("Delete Selected Pages"));
    auto* resetButton = new QPushButton(tr("Reset to Default Pages"), left);
    resetButton->setObjectName(QStringLiteral("resetToDefaultPages"));
    buttons->addWidget(mCreateNewPage);
    buttons->addWidget(deleteButton);
    buttons->addStretch();
    buttons->addWidget(resetButton);
    leftLayout->addLayout(buttons);
    connect(mCreateNewPage, &QPushButton::clicked, this, &QTRStreamDeckWindowController::createNewPage);
    connect(deleteButton, &QPushButton::clicked, this, &QTRStreamDeckWindowController::deleteSelectedPages);
    connect(resetButton, &QPushButton::clicked, this, &QTRStreamDeckWindowController::resetToDefaultPages);

    // The model chooser for a new page.
    mDeviceSelectionPopover = new QFrame(window, Qt::Popup);
    mDeviceSelectionPopover->setObjectName(QStringLiteral("deviceSelectionPopover"));
    mDeviceSelectionPopover->setFrameShape(QFrame::StyledPanel);
    auto* chooser = new QVBoxLayout(mDeviceSelectionPopover);
    chooser->addWidget(new QLabel(tr("New page for:"), mDeviceSelectionPopover));
    const QList<std::pair<int, const char*>> models{
        {QTRStreamDeckDevice::Mini, "createNewMiniPageButton"},
        {QTRStreamDeckDevice::Neo, "createNewNeoPageButton"},
        {QTRStreamDeckDevice::Classic, "createNewClassicPageButton"},
        {QTRStreamDeckDevice::XL, "createNewXLPageButton"},
        {QTRStreamDeckDevice::Studio, "createNewStudioPageButton"}};
    for (const auto& [type, name] : models) {
        auto* button =
            new QPushButton(QTRStreamDeckDevice::deviceTypeNameForDeviceType(type), mDeviceSelectionPopover);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this, [this, type = type] { createPageWithDeviceType(type); });
        chooser->addWidget(button);
    }

    mSplitViewRightPaneScrollArea = new QScrollArea(mSplitView);
    mSplitViewRightPaneScrollArea->setObjectName(QStringLiteral("splitViewRightPaneScrollArea"));
    mSplitViewRightPaneScrollArea->setFrameShape(QFrame::NoFrame);
    mSplitViewRightPaneScrollArea->setWidgetResizable(true);
    mSplitViewRightPaneContainerView = new QWidget;
    mSplitViewRightPaneScrollArea->setWidget(mSplitViewRightPaneContainerView);
    mSplitViewRightPaneContainerView->setObjectName(QStringLiteral("splitViewRightPaneContainerView"));
    auto* rightLayout = new QVBoxLayout(mSplitViewRightPaneContainerView);
    rightLayout->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("splitViewRightView"));
    scroll->setWidgetResizable(false);
    mStreamDecksContainerView = new QWidget;
    mStreamDecksContainerView->setObjectName(QStringLiteral("streamDecksContainerView"));
    mStreamDecksContainerView->resize(kContainerWidth, 440);
    mNoDeviceLabel = new QLabel(noDeviceText(), mStreamDecksContainerView);
    mNoDeviceLabel->setObjectName(QStringLiteral("noDeviceLabel"));
    mNoDeviceLabel->setWordWrap(true);
    mNoDeviceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mNoDeviceLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mNoDeviceLabel->setGeometry(20, 20, kContainerWidth - 40, 400);
    scroll->setWidget(mStreamDecksContainerView);
    mSplitViewRightView = scroll;
    mSplitView->setStretchFactor(0, 0);
    mSplitView->setStretchFactor(1, 1);
    return window;
}

void QTRStreamDeckWindowController::windowDidLoad() {
    mPageEditingViewController = new QTRStreamDeckPageEditingViewController(this);
    showRightView(mSplitViewRightView);

    mPagesArrayController = new QTRStreamDeckPagesArrayController(mController->pages(), this);
    mPagesTableView->setModel(mPagesArrayController);
    mPagesTableView->horizontalHeader()->setSectionResizeMode(QTRStreamDeckPagesArrayController::NameColumn,
                                                              QHeaderView::Stretch);
    mPagesTableView->horizontalHeader()->setSectionResizeMode(QTRStreamDeckPagesArrayController::EditColumn,
                                                              QHeaderView::ResizeToContents);
    connect(mPagesTableView, &QTRStreamDeckCustomTableView::rowDoubleClicked, this,
            [this](int row) { editPage(mPagesArrayController->pageAtRow(row)); });
    connect(mPagesTableView, &QWidget::customContextMenuRequested, this,
            &QTRStreamDeckWindowController::showContextMenu);
    connect(mPagesArrayController, &QTRStreamDeckPagesArrayController::renameFailed, mWindow,
            [](const QString& reason) {
                platform::AlertPresenter::runModal(
                    {platform::Alert::Style::Warning, tr("The page cannot be renamed."), reason, {tr("OK")}});
            });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(mPagesArrayController, signal, this, &QTRStreamDeckWindowController::refreshCellViews);
    connect(mPagesArrayController, &QAbstractItemModel::layoutChanged, this,
            &QTRStreamDeckWindowController::refreshCellViews);
    connect(mPagesArrayController, &QAbstractItemModel::modelReset, this,
            &QTRStreamDeckWindowController::refreshCellViews);
    // A replaced entry (a dropped page taking its file's place) gets a cell of its own.
    connect(mPagesArrayController, &QAbstractItemModel::dataChanged, this,
            &QTRStreamDeckWindowController::refreshCellViews);
    refreshCellViews();

    mContextMenu = new QMenu(mWindow);
    const QList<std::pair<const char*, QString>> items{{"edit", tr("Edit")},
                                                       {"duplicate", tr("Duplicate")},
                                                       {"delete", tr("Delete")},
                                                       {"new", tr("New Page")}};
    for (const auto& [identifier, title] : items) {
        QAction* item = mContextMenu->addAction(title);
        item->setObjectName(QString::fromLatin1(identifier));
    }
    connect(mContextMenu->actions().at(0), &QAction::triggered, this,
            &QTRStreamDeckWindowController::editPageContextualAction);
    connect(mContextMenu->actions().at(1), &QAction::triggered, this,
            &QTRStreamDeckWindowController::duplicatePageContextualAction);
    connect(mContextMenu->actions().at(2), &QAction::triggered, this,
            &QTRStreamDeckWindowController::deletePageContextualAction);
    connect(mContextMenu->actions().at(3), &QAction::triggered, this,
            &QTRStreamDeckWindowController::createNewPage);

    // The window's own undo stack (key changes and page drops), which the application's Edit menu and its
    // keys work on while this window is in front.
    platform::WindowUndoStack::set(mWindow, mUndoManager);

    // A drag held at the right pane's edge scrolls the pane (and the keypads' pictures within it), so that
    // on a small screen every key and picture can take the drop.
    new platform::DragScroller(mSplitViewRightPaneScrollArea);
    if (auto* pictures = qobject_cast<QScrollArea*>(mSplitViewRightView))
        new platform::DragScroller(pictures);
    // A page, an action or a key let go over a field (a page name being edited) is no text typed into it.
    platform::FieldDrops::leaveToContainer(mWindow);

    // Fitted again as it shows, with whatever the window holds by then (the application's menu bar).
    mWindow->installEventFilter(
        new ResizeWatcher([this] { updateDeviceViewPositions(); }, [this] { fitPanes(false); }, this));
    // Pictures of devices that arrived before the window.
    for (auto* viewController : std::as_const(mDeviceViewControllers))
        viewController->view()->setParent(mStreamDecksContainerView);
    updateDeviceViewPositions();
    fitPanes(true);
}

void QTRStreamDeckWindowController::fitPanes(bool resize) {
    // The list keeps room for a short name beside its model and Edit columns.
    constexpr int kShortestName = 80;
    QHeaderView* header = mPagesTableView->horizontalHeader();
    const QTRStreamDeckActionPageTableCellView cell(nullptr, {});
    mPagesTableView->setMinimumWidth(kShortestName +
                                     header->sectionSize(QTRStreamDeckPagesArrayController::ModelColumn) +
                                     cell.sizeHint().width() + 2 * mPagesTableView->frameWidth() +
                                     mPagesTableView->verticalScrollBar()->sizeHint().width());
    // The right pane has the page editor's room whatever it shows: the editor's keypad picture is drawn for
    // the largest model, so every page fits. Where the screen has less room the pane scrolls instead, so
    // the window never reaches past the screen.
    const QSize editor = mPageEditingViewController->view()->minimumSizeHint();
    mSplitViewRightPaneContainerView->setMinimumSize(editor);
    QWidget* left = mSplitView->widget(0);
    const QMargins margins = mWindow->layout()->contentsMargins();
    // What else the window holds above and below the panes (a menu bar the application gives it).
    const QWidget* bar = mWindow->layout()->menuBar();
    const QSize around(left->minimumSizeHint().width() + mSplitView->handleWidth() + margins.left() +
                           margins.right(),
                       margins.top() + margins.bottom() + (bar ? bar->sizeHint().height() : 0));
    const QSize room = platform::ScreenPlacement::roomOnScreen(mWindow) - around;
    // Some of the pane is always shown, however small the screen.
    constexpr int kLeastShown = 120;
    const QSize rightMinimum =
        editor.boundedTo(room).expandedTo(QSize(kLeastShown, kLeastShown)).boundedTo(editor);
    mSplitViewRightPaneScrollArea->setMinimumSize(rightMinimum);
    if (!resize)
        return;
    QSize wanted(left->sizeHint().width() + mSplitView->handleWidth() + editor.width() + margins.left() +
                     margins.right(),
                 qMax(left->sizeHint().height(), editor.height()) + around.height());
    wanted = wanted.expandedTo(mWindow->size()).boundedTo(platform::ScreenPlacement::roomOnScreen(mWindow));
    mWindow->resize(wanted);
    mSplitView->setSizes({left->sizeHint().width(), wanted.width() - left->sizeHint().width()});
}

QTRStreamDeckPagesArrayController* QTRStreamDeckWindowController::pagesArrayController() {
    window();
    return mPagesArrayController;
}

QTRStreamDeckCustomTableView* QTRStreamDeckWindowController::pagesTableView() {
    window();
    return mPagesTableView;
}

QTRStreamDeckPageEditingViewController* QTRStreamDeckWindowController::pageEditingViewController() {
    window();
    return mPageEditingViewController;
}

void QTRStreamDeckWindowController::refreshCellViews() {
    if (!mPagesTableView || !mPagesArrayController)
        return;
    for (int row = 0; row < mPagesArrayController->rowCount(); ++row) {
        const QModelIndex index =
            mPagesArrayController->index(row, QTRStreamDeckPagesArrayController::EditColumn);
        const auto page = mPagesArrayController->pageAtRow(row);
        auto* cell = qobject_cast<QTRStreamDeckActionPageTableCellView*>(mPagesTableView->indexWidget(index));
        if (cell && cell->objectValue() == page)
            continue;
        mPagesTableView->setIndexWidget(
            index,
            new QTRStreamDeckActionPageTableCellView(
                page, [this](const std::shared_ptr<QTRStreamDeckActionPage>& edited) { editPage(edited); }));
    }
}

// ---- Devices.

QPoint QTRStreamDeckWindowController::viewOriginAtColumn(int column, int row) {
    return {column * 340 + 20, row * 200 + 20};
}

void QTRStreamDeckWindowController::newDeviceViewControllerWithDevice(
    const std::shared_ptr<QTRStreamDeckDevice>& device) {
    if (!device)
        return;
    auto* viewController = new QTRStreamDeckDeviceViewController(device, this);
    mDeviceViewControllers.append(viewController);
    if (mStreamDecksContainerView) {
        viewController->view()->setParent(mStreamDecksContainerView);
        viewController->view()->show();
    }
    updateDeviceViewPositions();
}

void QTRStreamDeckWindowController::removeDeviceViewControllerWithDevice(
    const std::shared_ptr<QTRStreamDeckDevice>& device) {
    for (auto* viewController : std::as_const(mDeviceViewControllers))
        if (viewController->device() == device) {
            removeDeviceViewController(viewController);
            return;
        }
}

void QTRStreamDeckWindowController::removeDeviceViewController(
    QTRStreamDeckDeviceViewController* viewController) {
    if (!mDeviceViewControllers.removeOne(viewController))
        return;
    // A drag held over the picture goes on dispatching to its view until it leaves it or drops there: the
    // view is let go of now and goes by itself once no drag is over it.
    if (QTRStreamDeckDeviceView* view = viewController->takeView())
        view->retire();
    delete viewController;
    updateDeviceViewPositions();
}

void QTRStreamDeckWindowController::updateDeviceViewPositions() {
    for (int position = 0; position < mDeviceViewControllers.size(); ++position) {
        QWidget* view = mDeviceViewControllers[position]->view();
        view->move(viewOriginAtColumn(position % 2, position / 2));
        if (mStreamDecksContainerView)
            view->show();
    }
    if (mNoDeviceLabel)
        mNoDeviceLabel->setVisible(mDeviceViewControllers.isEmpty());
    if (mStreamDecksContainerView) {
        const int rows = (int(mDeviceViewControllers.size()) + 1) / 2;
        mStreamDecksContainerView->resize(kContainerWidth, qMax(440, rows * 200 + 20));
        mStreamDecksContainerView->update();
    }
}

// ---- Pages.

void QTRStreamDeckWindowController::createNewPage() {
    window();
    if (!mCreateNewPage || !mDeviceSelectionPopover)
        return;
    mDeviceSelectionPopover->adjustSize();
    mDeviceSelectionPopover->move(
        platform::ScreenPlacement::besideRect(mCreateNewPage, mCreateNewPage->rect(),
                                              mDeviceSelectionPopover->size(), Qt::BottomEdge)
            .topLeft());
    mDeviceSelectionPopover->show();
}

void QTRStreamDeckWindowController::createPageWithDeviceType(int deviceType) {
    window();
    const auto page = QTRStreamDeckActionPage::newPage(deviceType);
    if (mDeviceSelectionPopover)
        mDeviceSelectionPopover->hide();
    if (!page) {
        QTRStreamDeckController::presentError(tr("The new page could not be written."));
        return;
    }
    mPagesArrayController->addObject(page);
    editPage(page);
}

void QTRStreamDeckWindowController::selectPage(const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    const int row = mPagesArrayController->rowOfPage(page);
    if (row < 0) {
        mPagesTableView->clearSelection();
        return;
    }
    mPagesTableView->selectionModel()->select(mPagesArrayController->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
}

void QTRStreamDeckWindowController::editPage(const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    window();
    if (mPageBeingEdited || !page)
        return;
    mPageBeingEdited = page;
    selectPage(page);
    openEditPane();
    emit pageBeingEditedChanged();
}

void QTRStreamDeckWindowController::openEditPane() {
    mPageEditingViewController->setEditedPage(mPageBeingEdited);
    showRightView(mPageEditingViewController->view());
    mPageEditingViewController->setShown(true);
}

void QTRStreamDeckWindowController::closeEditPane() {
    if (!mPageEditingViewController)
        return;
    mPageEditingViewController->setShown(false);
    mPageEditingViewController->setEditedPage(nullptr);
    showRightView(mSplitViewRightView);
    mPageBeingEdited.reset();
    emit pageBeingEditedChanged();
}

void QTRStreamDeckWindowController::showRightView(QWidget* view) {
    auto* layout = mSplitViewRightPaneContainerView->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
        }
        delete item;
    }
    // Kept by the window while it is off screen.
    for (QWidget* kept : {mSplitViewRightView, mPageEditingViewController->view()})
        if (kept && kept != view && !kept->parent())
            kept->setParent(mWindow);
    for (QWidget* kept : {mSplitViewRightView, mPageEditingViewController->view()})
        if (kept && kept != view)
            kept->hide();
    view->setParent(mSplitViewRightPaneContainerView);
    layout->addWidget(view);
    view->show();
}

QList<std::shared_ptr<QTRStreamDeckActionPage>> QTRStreamDeckWindowController::selectedPages() const {
    QList<std::shared_ptr<QTRStreamDeckActionPage>> pages;
    if (!mPagesTableView || !mPagesTableView->selectionModel())
        return pages;
    QModelIndexList rows = mPagesTableView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& index : rows)
        if (const auto page = mPagesArrayController->pageAtRow(index.row()))
            pages.append(page);
    return pages;
}

QList<std::shared_ptr<QTRStreamDeckActionPage>> QTRStreamDeckWindowController::contextualPages() const {
    if (!mPagesArrayController)
        return {};
    const auto clicked = mPagesArrayController->pageAtRow(mClickedRow);
    if (!clicked)
        return {};
    const auto selected = selectedPages();
    return selected.contains(clicked) ? selected : QList<std::shared_ptr<QTRStreamDeckActionPage>>{clicked};
}

bool QTRStreamDeckWindowController::validateMenuItem(const QString& identifier) const {
    if (mPageBeingEdited)
        return false;
    const bool clicked = mPagesArrayController && mPagesArrayController->pageAtRow(mClickedRow);
    if (identifier == QLatin1String("edit"))
        return clicked && contextualPages().size() < 2;
    if (identifier == QLatin1String("duplicate") || identifier == QLatin1String("delete"))
        return clicked;
    return identifier == QLatin1String("new");
}

void QTRStreamDeckWindowController::showContextMenu(const QPoint& position) {
    mClickedRow = mPagesTableView->rowAtPoint(position);
    for (QAction* item : mContextMenu->actions())
        item->setEnabled(validateMenuItem(item->objectName()));
    mContextMenu->exec(mPagesTableView->viewport()->mapToGlobal(position));
}

void QTRStreamDeckWindowController::editPageContextualAction() {
    if (!validateMenuItem(QStringLiteral("edit")))
        return;
    editPage(mPagesArrayController->pageAtRow(mClickedRow));
}

void QTRStreamDeckWindowController::duplicatePageContextualAction() {
    if (validateMenuItem(QStringLiteral("duplicate")))
        duplicatePages(contextualPages());
}

void QTRStreamDeckWindowController::deletePageContextualAction() {
    if (validateMenuItem(QStringLiteral("delete")))
        deletePages(contextualPages());
}

void QTRStreamDeckWindowController::deleteSelectedPages() {
    window();
    if (!mPageBeingEdited)
        deletePages(selectedPages());
}

void QTRStreamDeckWindowController::deletePages(
    const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages) {
    if (pages.isEmpty())
        return;
    const int answer = platform::AlertPresenter::runModal(
        {platform::Alert::Style::Warning,
         QStringLiteral("Warning !"),
         QStringLiteral("Deleting these pages cannot be undone. Are you sure you want to do this ?"),
         {QStringLiteral("Cancel"), QStringLiteral("Delete")}});
    if (answer != 1) {
        platform::SystemLog::write(QStringLiteral("Deletion Cancelled"));
        return;
    }
    for (const auto& page : pages)
        page->deletePageFile();
    mPagesArrayController->removeObjects(pages);
}

void QTRStreamDeckWindowController::duplicatePages(
    const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages) {
    // A page whose file cannot be copied is skipped.
    for (const auto& page : pages)
        if (const auto copy = QTRStreamDeckActionPage::copyOfPageWithFile(*page))
            mPagesArrayController->addObject(copy);
}

void QTRStreamDeckWindowController::resetToDefaultPages() {
    window();
    if (mPageBeingEdited)
        return;
    const int answer = platform::AlertPresenter::runModal(
        {platform::Alert::Style::Warning,
         QStringLiteral("Warning !"),
         QStringLiteral("Reset pages cannot be undone. Are you sure you want to do this ?"),
         {QStringLiteral("Cancel"), QStringLiteral("Reset")}});
    if (answer != 1)
        return;
    // Only the shown pages (those of the filtered model) are reset; the reload then adds only files the
    // list does not hold yet, so every page file stands once in the list.
    const auto shown = mPagesArrayController->arrangedObjects();
    for (const auto& page : shown)
        page->deletePageFile();
    mPagesArrayController->removeObjects(shown);
    QTRStreamDeckController::installOrUpdateStreamDeckDefaultActionPages();
    QStringList listed;
    for (const auto& page : mController->pages()->pages())
        listed.append(page->filePath());
    QList<std::shared_ptr<QTRStreamDeckActionPage>> reloaded;
    for (int type : {QTRStreamDeckDevice::Classic, QTRStreamDeckDevice::Mini, QTRStreamDeckDevice::XL,
                     QTRStreamDeckDevice::Neo, QTRStreamDeckDevice::Studio})
        for (const auto& page : QTRStreamDeckController::pagesForDeviceWithType(type))
            if (!listed.contains(page->filePath()))
                reloaded.append(page);
    mController->pages()->append(reloaded);
}

void QTRStreamDeckWindowController::filterDeviceTypesWithType(int deviceType) {
    pagesArrayController()->filterDeviceTypesWithType(deviceType);
    const int index = mDeviceTypePopUpButton->findData(deviceType);
    if (index >= 0 && index != mDeviceTypePopUpButton->currentIndex())
        mDeviceTypePopUpButton->setCurrentIndex(index);
}

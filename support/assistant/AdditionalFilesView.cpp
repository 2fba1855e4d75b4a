/*
 * Shows the model's file list and sends the user's actions back to it. Buttons, shortcuts and
 * drops change only the model; its changed() signal then runs refresh(), which rebuilds the list,
 * the total and the minus button from scratch. Selection travels both ways, so mRefreshing marks
 * the rebuild and keeps its selection signals from reaching the model.
 */
#include "support/assistant/AdditionalFilesView.h"

#include "support/assistant/AdditionalFilesModel.h"
#include "support/assistant/SupportAssistantServices.h"
#include "support/assistant/SymbolImage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

AdditionalFilesView::AdditionalFilesView(AdditionalFilesModel& model, SupportAssistantServices& services,
                                         QWidget* parent)
    : QWidget(parent), mModel(model), mServices(services), mZone(new QStackedWidget), mList(new QListWidget),
      mPlus(new QToolButton), mMinus(new QToolButton), mTotal(new QLabel) {
    setMaximumWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* title = new QLabel(QStringLiteral("Additional Files (up to 100 MB per file)"));
    title->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(title);

    // The empty page must be added to the stack before the list: refresh() picks them by index, 0
    // for this page and 1 for the list.
    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch();
    auto* tray = new QLabel;
    tray->setPixmap(SymbolImage::icon(QStringLiteral("tray.and.arrow.down.fill")).pixmap(40, 40));
    tray->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(tray);
    auto* hint = new QLabel(QStringLiteral("Drag & Drop files here"));
    QFont italic = hint->font();
    italic.setItalic(true);
    hint->setFont(italic);
    hint->setStyleSheet(QStringLiteral("color: gray"));
    hint->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(hint);
    emptyColumn->addStretch();
    mZone->addWidget(empty);
    mList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mList->setTextElideMode(Qt::ElideMiddle);
    // With drops off here, a drag over the list goes on to the enclosing zone, so the zone handles
    // drops the same way whichever page is showing.
    mList->setAcceptDrops(false);
    mZone->addWidget(mList);
    mZone->setFixedSize(400, 150);
    mZone->setAutoFillBackground(true);
    mZone->setBackgroundRole(QPalette::Base);
    mZone->setAcceptDrops(true);
    // Drag events of the zone are handled in eventFilter(), which spares a subclass of
    // QStackedWidget.
    mZone->installEventFilter(this);
    column->addWidget(mZone);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 0, 5, 0);
    for (auto [button, symbol] : {std::pair{mPlus, "plus"}, std::pair{mMinus, "minus"}}) {
        button->setAutoRaise(true);
        button->setIcon(SymbolImage::icon(QString::fromLatin1(symbol)));
        button->setIconSize(QSize(10, 10));
        row->addWidget(button);
    }
    row->addStretch();
    row->addWidget(mTotal);
    column->addLayout(row);

    connect(mPlus, &QToolButton::clicked, this, &AdditionalFilesView::addFilesFromPanel);
    connect(mMinus, &QToolButton::clicked, &mModel, &AdditionalFilesModel::removeSelectedFiles);
    // The widget context limits the shortcut to when the list itself has the focus, so the key
    // keeps its meaning elsewhere in the window. Backspace below gets the same treatment.
    auto* remove = new QShortcut(QKeySequence::Delete, mList, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, &mModel, &AdditionalFilesModel::removeSelectedFiles);
    auto* backspace =
        new QShortcut(QKeySequence(Qt::Key_Backspace), mList, nullptr, nullptr, Qt::WidgetShortcut);
    connect(backspace, &QShortcut::activated, &mModel, &AdditionalFilesModel::removeSelectedFiles);
    connect(mList, &QListWidget::itemSelectionChanged, this, [this] {
        // refresh() selects items one after another. Without this guard, restoring the first of
        // two selected files would send a selection of one to the model, which would lose the
        // second and start another refresh.
        if (mRefreshing)
            return;
        QSet<QUrl> selected;
        // The URL is read from the item's data, because the shown name may be the same for files
        // of different folders.
        for (const QListWidgetItem* item : mList->selectedItems())
            selected.insert(item->data(Qt::UserRole).toUrl());
        mModel.setSelectedFiles(selected);
    });
    connect(&mModel, &AdditionalFilesModel::changed, this, &AdditionalFilesView::refresh);
    // Fills the widgets once by hand, as changed() tells only of later changes.
    refresh();
}

void AdditionalFilesView::addFilesFromPanel() {
    if (!mServices.hasMainWindow())
        return;
    mModel.addChosenFiles(mServices.chooseFiles());
}

bool AdditionalFilesView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mZone) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (AdditionalFilesModel::acceptsDrop(drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            // The event ends here, whether taken or ignored; the zone's own handlers do not see
            // it.
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            // Accepted means that the drop carried a local file, not that a file was added: the
            // model may still refuse each one for its size.
            if (mModel.dropFiles(drop->mimeData()))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AdditionalFilesView::refresh() {
    mRefreshing = true;
    mList->clear();
    for (const QUrl& url : mModel.additionalFiles()) {
        // Passing mList as the parent puts the item in the list at once, which setSelected() below
        // needs to have an effect.
        auto* item = new QListWidgetItem(url.fileName(), mList);
        item->setData(Qt::UserRole, url);
        item->setToolTip(url.toLocalFile());
        item->setSelected(mModel.selectedFiles().contains(url));
    }
    mRefreshing = false;
    mZone->setCurrentIndex(mModel.additionalFiles().isEmpty() ? 0 : 1);
    // Follows the model's selection, not the list's, since that is what a removal acts on.
    mMinus->setEnabled(!mModel.selectedFiles().isEmpty());
    mTotal->setText(mModel.totalSizeText());
    // The red begins at a total of 1000000000, the same point at which the text becomes "1 GB / 1
    // GB". An empty style sheet takes the red away again once the total has dropped.
    mTotal->setStyleSheet(mModel.totalIsAlarming() ? QStringLiteral("color: red") : QString());
    mTotal->setForegroundRole(QPalette::PlaceholderText);
}

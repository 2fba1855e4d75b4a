// The page editor: the table of every page (filterable by model) on the left and, on the right, either a
// picture per connected keypad (pages are dropped on them) or the pane editing one page. Made by the
// controller on first request and shown by the application. Main thread only.
#pragma once

#include "streamdeck/QTRStreamDeckExport.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QUndoStack;
class QWidget;
class QTRStreamDeckActionPage;
class QTRStreamDeckController;
class QTRStreamDeckCustomTableView;
class QTRStreamDeckDevice;
class QTRStreamDeckDeviceViewController;
class QTRStreamDeckPageEditingViewController;
class QTRStreamDeckPagesArrayController;

class QTRSTREAMDECK_EXPORT QTRStreamDeckWindowController : public QObject {
    Q_OBJECT
public:
    explicit QTRStreamDeckWindowController(QTRStreamDeckController* controller, QObject* parent = nullptr);
    ~QTRStreamDeckWindowController() override;

    // Makes the window on first use and brings it to the front.
    void showWindow();
    QWidget* window();
    bool isWindowLoaded() const { return mWindow != nullptr; }

    QTRStreamDeckController* streamDeckController() const { return mController; }
    QUndoStack* undoManager() const { return mUndoManager; }

    // ---- Devices (the controller keeps them in step with the connected keypads).
    void newDeviceViewControllerWithDevice(const std::shared_ptr<QTRStreamDeckDevice>& device);
    void removeDeviceViewControllerWithDevice(const std::shared_ptr<QTRStreamDeckDevice>& device);
    void removeDeviceViewController(QTRStreamDeckDeviceViewController* viewController);
    void updateDeviceViewPositions();
    const QList<QTRStreamDeckDeviceViewController*>& deviceViewControllers() const {
        return mDeviceViewControllers;
    }
    int deviceViewCount() const { return int(mDeviceViewControllers.size()); }
    static QPoint viewOriginAtColumn(int column, int row);

    // ---- Pages. The window is loaded by the calls that need it.
    QTRStreamDeckPagesArrayController* pagesArrayController();
    QTRStreamDeckCustomTableView* pagesTableView();
    void createNewPage();
    QFrame* deviceSelectionPopover() const { return mDeviceSelectionPopover; }
    void createPageWithDeviceType(int deviceType);
    void editPage(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    void openEditPane();
    void closeEditPane();
    const std::shared_ptr<QTRStreamDeckActionPage>& pageBeingEdited() const { return mPageBeingEdited; }
    QTRStreamDeckPageEditingViewController* pageEditingViewController();

    // The pages the contextual commands work on: the selection when the clicked row is in it, else the
    // clicked page alone.
    QList<std::shared_ptr<QTRStreamDeckActionPage>> contextualPages() const;
    QList<std::shared_ptr<QTRStreamDeckActionPage>> selectedPages() const;
    void setClickedRow(int row) { mClickedRow = row; }
    int clickedRow() const { return mClickedRow; }
    void editPageContextualAction();
    void duplicatePageContextualAction();
    void deletePageContextualAction();
    void deleteSelectedPages();
    void deletePages(const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages);
    void duplicatePages(const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages);
    void resetToDefaultPages();
    // Menu items by identifier: "edit", "duplicate", "delete", "new".
    bool validateMenuItem(const QString& identifier) const;

    // 0 shows every model.
    void filterDeviceTypesWithType(int deviceType);

signals:
    void pageBeingEditedChanged();

private:
    QWidget* makeWindow();
    void windowDidLoad();
    // Minimum sizes that keep every key and the list's columns in sight where the screen has the room, and
    // (resize) the opening size that shows them all, within the screen.
    void fitPanes(bool resize);
    void showRightView(QWidget* view);
    void showContextMenu(const QPoint& position);
    void refreshCellViews();
    void selectPage(const std::shared_ptr<QTRStreamDeckActionPage>& page);

    QTRStreamDeckController* mController;
    QList<QTRStreamDeckDeviceViewController*> mDeviceViewControllers;
    QList<int> mRowsBeingDragged;
    QTRStreamDeckPageEditingViewController* mPageEditingViewController = nullptr;
    std::shared_ptr<QTRStreamDeckActionPage> mPageBeingEdited;
    QUndoStack* mUndoManager;

    QPointer<QWidget> mWindow;
    QTRStreamDeckPagesArrayController* mPagesArrayController = nullptr;
    QTRStreamDeckCustomTableView* mPagesTableView = nullptr;
    QWidget* mStreamDecksContainerView = nullptr;
    // In the device pane while no keypad is connected: how to connect one.
    QLabel* mNoDeviceLabel = nullptr;
    QSplitter* mSplitView = nullptr;
    QWidget* mSplitViewRightPaneContainerView = nullptr;
    // Holds the right side: on a screen narrower than the page editor it scrolls.
    QScrollArea* mSplitViewRightPaneScrollArea = nullptr;
    QWidget* mSplitViewRightView = nullptr;
    QFrame* mDeviceSelectionPopover = nullptr;
    QPushButton* mCreateNewPage = nullptr;
    QComboBox* mDeviceTypePopUpButton = nullptr;
    QMenu* mContextMenu = nullptr;
    int mClickedRow = -1;
};

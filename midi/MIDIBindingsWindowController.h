// Owns the MIDI binding list and shows it: one row per binding with its action, target and device, a Show
// button that points at the bound control and a Remove button. The rows' contents are computed here, so they
// are read without a window. Main thread.
#pragma once

#include "midi/MIDIBindingList.h"
#include "platform/WindowController.h"

#include <QString>
#include <QVariant>

class MIDIBindingTargets;
class QTableWidget;

class MIDIBindingsWindowController : public platform::WindowController {
    Q_OBJECT
public:
    static inline const QString ShowBindingNotification = QStringLiteral("showBinding");
    struct ShowButton {
        bool enabled = false;
        QString title;
    };

    explicit MIDIBindingsWindowController(const MIDIBindingTargets* targets = nullptr,
                                          QObject* parent = nullptr);
    ~MIDIBindingsWindowController() override;

    MIDIBindingList& bindings() { return mBindings; }
    const MIDIBindingList& bindings() const { return mBindings; }

    int numberOfRows() const { return mBindings.count(); }
    // Columns "Action", "Target" and "Device Name"; an invalid value where the cell shows nothing.
    QVariant objectValue(const QString& columnIdentifier, int row) const;
    ShowButton showButtonForRow(int row) const;

    // Without a selected row they do nothing.
    void removeSelectedBinding();
    void showSelectedBinding();
    void selectRow(int row);
    int selectedRow() const;
    void reloadData();

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MIDIBindingList mBindings;
    const MIDIBindingTargets* mTargets;
    QTableWidget* mTableView = nullptr;
    int mSelectedRow = -1;
};

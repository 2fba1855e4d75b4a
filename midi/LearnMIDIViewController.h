// The learn popover: shown beside a control while the application waits for the MIDI message to bind; the
// user chooses whether the binding follows the front document or stays with this document, or cancels.
// Main thread.
#pragma once

#include "midi/MIDIBindingDispatcher.h"
#include "midi/MIDIPopover.h"

#include <QObject>
#include <QPointer>

class QButtonGroup;
class QLabel;
class QRadioButton;
class QWidget;

class LearnMIDIViewController : public QObject, public MIDILearnPresenter {
    Q_OBJECT
public:
    static constexpr QSize smallSize{241, 100};
    static constexpr QSize fullSize{241, 176};

    explicit LearnMIDIViewController(QObject* parent = nullptr);
    ~LearnMIDIViewController() override;

    // Cancelling (the button, or a click elsewhere) calls it.
    void setCancelHandler(std::function<void()> cancel) { mCancel = std::move(cancel); }

    void showWithPopoverInView(QWidget* view, const QRect& rect, int targetType);
    // 0: the front-document kind of the target's family; 1: the given-document kind.
    void targetTypeChanged(int row);
    void closePopover();
    int MIDIBindingTargetType() const { return mMIDIBindingTargetType; }

    void showLearnPopover(QWidget* view, const QRect& rect, int targetType) override {
        showWithPopoverInView(view, rect, targetType);
    }
    void closeLearnPopover() override { closePopover(); }
    int chosenTargetType() const override { return mMIDIBindingTargetType; }

    MIDIPopover* popover();
    bool isChoiceVisible() const;
    int selectedRow() const;

private:
    QPointer<MIDIPopover> mPopover;
    QWidget* mTargetDocumentMatrix = nullptr;
    QButtonGroup* mRows = nullptr;
    int mMIDIBindingTargetType = 3;
    std::function<void()> mCancel;
};

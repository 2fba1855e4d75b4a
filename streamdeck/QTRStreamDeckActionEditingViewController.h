// The action editor, a small tool window over the page editor: name, method, parameter and the two key images
// of a copy of one action; applying hands the copy to the delegate, cancelling hands none. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QFrame;
class QLineEdit;
class QWidget;
class QTRStreamDeckAction;
class QTRStreamDeckActionImageView;

class QTRStreamDeckActionEditingViewController : public QObject {
    Q_OBJECT
public:
    // Gets the edited action on apply, null on cancel.
    using Delegate = std::function<void(const std::shared_ptr<QTRStreamDeckAction>&)>;

    explicit QTRStreamDeckActionEditingViewController(QObject* parent = nullptr);
    ~QTRStreamDeckActionEditingViewController() override;

    // The editor's window, made with the editor.
    QFrame* view() const { return mView; }
    void setDelegate(Delegate delegate) { mDelegate = std::move(delegate); }

    // The editor works on this very object (the caller passes a copy).
    void editAction(const std::shared_ptr<QTRStreamDeckAction>& action);
    const std::shared_ptr<QTRStreamDeckAction>& editedAction() const { return mEditedAction; }
    QTRStreamDeckActionImageView* enabledImageView() const { return mEnabledImageView; }
    QTRStreamDeckActionImageView* activeImageView() const { return mActiveImageView; }
    QLineEdit* displayNameField() const { return mDisplayName; }
    QLineEdit* selectorNameField() const { return mSelectorName; }
    QLineEdit* parameterField() const { return mParameter; }

    void selectEnabledImageButtonPushed();
    void selectActiveImageButtonPushed();
    QString openFinderAndSelectImageURL();
    void setActionUserImagesNames();
    void copyUsersImages();
    void applyButtonPushed();
    void cancelButtonPushed();
    // Whether the editor's window is up with an action in it.
    bool isEditing() const;
    // Whether the fields or the image wells differ from the action the editor was given.
    bool hasChanges() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<QTRStreamDeckAction> mEditedAction;
    Delegate mDelegate;
    QPointer<QFrame> mView;
    QLineEdit* mDisplayName = nullptr;
    QLineEdit* mSelectorName = nullptr;
    QLineEdit* mParameter = nullptr;
    QTRStreamDeckActionImageView* mEnabledImageView = nullptr;
    QTRStreamDeckActionImageView* mActiveImageView = nullptr;
};

#include "streamdeck/QTRStreamDeckActionEditingViewController.h"

#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckActionImageView.h"
#include "streamdeck/QTRStreamDeckController.h"

#include "platform/FieldDrops.h"
#include "platform/PendingEdits.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

QTRStreamDeckActionEditingViewController::QTRStreamDeckActionEditingViewController(QObject* parent)
    : QObject(parent), mView(new QFrame(nullptr, Qt::Tool)) {
    // A window of its own, not a popup: a popup closes as soon as the open panel or a drag from a file
    // manager takes the focus, and the picked image would be lost.
    mView->setObjectName(QStringLiteral("QTRStreamDeckActionEditingViewController"));
    mView->setWindowTitle(tr("Edit Action"));
    mView->setFrameShape(QFrame::StyledPanel);
    mView->installEventFilter(this);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), mView);
    connect(escape, &QShortcut::activated, this,
            &QTRStreamDeckActionEditingViewController::cancelButtonPushed);
    auto* layout = new QVBoxLayout(mView);
    auto* form = new QFormLayout;
    mDisplayName = new QLineEdit(mView);
    mDisplayName->setObjectName(QStringLiteral("displayNameField"));
    mSelectorName = new QLineEdit(mView);
    mSelectorName->setObjectName(QStringLiteral("selectorNameField"));
    mParameter = new QLineEdit(mView);
    mParameter->setObjectName(QStringLiteral("parameterField"));
    // An action or a row let go over a field is no text typed into it.
    platform::FieldDrops::leaveToContainer(mView);
    form->addRow(tr("Name:"), mDisplayName);
    form->addRow(tr("Action:"), mSelectorName);
    form->addRow(tr("Parameter:"), mParameter);
    layout->addLayout(form);

    auto* images = new QHBoxLayout;
    mEnabledImageView = new QTRStreamDeckActionImageView(mView);
    mEnabledImageView->setObjectName(QStringLiteral("enabledImageView"));
    mActiveImageView = new QTRStreamDeckActionImageView(mView);
    mActiveImageView->setObjectName(QStringLiteral("activeImageView"));
    auto* selectEnabled = new QPushButton(tr("Image…"), mView);
    auto* selectActive = new QPushButton(tr("Active Image…"), mView);
    selectEnabled->setObjectName(QStringLiteral("selectEnabledImageButton"));
    selectActive->setObjectName(QStringLiteral("selectActiveImageButton"));
    images->addWidget(mEnabledImageView);
    images->addWidget(selectEnabled);
    images->addWidget(mActiveImageView);
    images->addWidget(selectActive);
    layout->addLayout(images);
    connect(selectEnabled, &QPushButton::clicked, this,
            &QTRStreamDeckActionEditingViewController::selectEnabledImageButtonPushed);
    connect(selectActive, &QPushButton::clicked, this,
            &QTRStreamDeckActionEditingViewController::selectActiveImageButtonPushed);
    connect(mEnabledImageView, &QTRStreamDeckActionImageView::activated, this,
            &QTRStreamDeckActionEditingViewController::selectEnabledImageButtonPushed);
    connect(mActiveImageView, &QTRStreamDeckActionImageView::activated, this,
            &QTRStreamDeckActionEditingViewController::selectActiveImageButtonPushed);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("Cancel"), mView);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* apply = new QPushButton(tr("Apply"), mView);
    apply->setObjectName(QStringLiteral("applyButton"));
    apply->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this,
            &QTRStreamDeckActionEditingViewController::cancelButtonPushed);
    connect(apply, &QPushButton::clicked, this, &QTRStreamDeckActionEditingViewController::applyButtonPushed);
    // What is typed here and not yet applied is kept by a save, a close and a quit, as its Apply keeps it.
    platform::PendingEdits::addTaker(this, [this] {
        if (isEditing() && hasChanges())
            applyButtonPushed();
    });
}

QTRStreamDeckActionEditingViewController::~QTRStreamDeckActionEditingViewController() {
    // The view's own teardown must not come back here.
    if (mView)
        mView->removeEventFilter(this);
    delete mView.data();
}

bool QTRStreamDeckActionEditingViewController::eventFilter(QObject* watched, QEvent* event) {
    // Closing the window is a cancel, so the pane forgets the edited action's place.
    if (watched == mView && event->type() == QEvent::Close && mView->isVisible())
        cancelButtonPushed();
    return QObject::eventFilter(watched, event);
}

void QTRStreamDeckActionEditingViewController::editAction(
    const std::shared_ptr<QTRStreamDeckAction>& action) {
    mEditedAction = action;
    mDisplayName->setText(action ? action->displayName() : QString());
    mSelectorName->setText(action ? action->selectorName() : QString());
    mParameter->setText(action && action->parameter() ? *action->parameter() : QString());
    for (auto* well : {mEnabledImageView, mActiveImageView})
        well->setUserImagePath({});
    mEnabledImageView->setImage(action ? action->enabledImage() : QImage());
    mActiveImageView->setImage(action ? action->activeImage() : QImage());
}

QString QTRStreamDeckActionEditingViewController::openFinderAndSelectImageURL() {
    QFileDialog panel(mView, tr("Choose an Image"));
    panel.setFileMode(QFileDialog::ExistingFile);
    QTRStreamDeckController::customizeOpenPanel(&panel, {QStringLiteral("public.image")});
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return {};
    return panel.selectedFiles().first();
}

void QTRStreamDeckActionEditingViewController::selectEnabledImageButtonPushed() {
    const QString path = openFinderAndSelectImageURL();
    if (path.isEmpty() || !mEditedAction)
        return;
    mEditedAction->setCustomEnabledImage(QImage(path));
    mEnabledImageView->setUserImagePath(path);
}

void QTRStreamDeckActionEditingViewController::selectActiveImageButtonPushed() {
    const QString path = openFinderAndSelectImageURL();
    if (path.isEmpty() || !mEditedAction)
        return;
    mEditedAction->setCustomActiveImage(QImage(path));
    mActiveImageView->setUserImagePath(path);
}

void QTRStreamDeckActionEditingViewController::setActionUserImagesNames() {
    if (!mEditedAction)
        return;
    if (!mEnabledImageView->userImagePath().isEmpty())
        mEditedAction->setEnabledImageName(QFileInfo(mEnabledImageView->userImagePath()).fileName());
    if (!mActiveImageView->userImagePath().isEmpty())
        mEditedAction->setActiveImageName(QFileInfo(mActiveImageView->userImagePath()).fileName());
}

void QTRStreamDeckActionEditingViewController::copyUsersImages() {
    const QString folder = QTRStreamDeckController::pathToStreamDeckImagesFolder();
    if (folder.isEmpty())
        return;
    for (auto* well : {mEnabledImageView, mActiveImageView}) {
        const QString source = well->userImagePath();
        if (source.isEmpty())
            continue;
        // A file of that name already there stays and is used; copy errors leave the name unresolved.
        const QString target = folder + QLatin1Char('/') + QFileInfo(source).fileName();
        if (!QFileInfo::exists(target))
            QFile::copy(source, target);
    }
}

void QTRStreamDeckActionEditingViewController::applyButtonPushed() {
    if (mView && mView->focusWidget())
        mView->setFocus();
    if (mEditedAction) {
        mEditedAction->setDisplayName(mDisplayName->text());
        mEditedAction->setSelectorName(mSelectorName->text().trimmed());
        const QString parameter = mParameter->text();
        if (!parameter.isEmpty() || mEditedAction->parameter())
            mEditedAction->setParameter(parameter);
    }
    setActionUserImagesNames();
    copyUsersImages();
    if (mDelegate)
        mDelegate(mEditedAction);
}

bool QTRStreamDeckActionEditingViewController::isEditing() const {
    return mView && mView->isVisible() && mEditedAction;
}

bool QTRStreamDeckActionEditingViewController::hasChanges() const {
    if (!mEditedAction)
        return false;
    const QString parameter = mEditedAction->parameter() ? *mEditedAction->parameter() : QString();
    return mDisplayName->text() != mEditedAction->displayName() ||
           mSelectorName->text().trimmed() != mEditedAction->selectorName() ||
           mParameter->text() != parameter || !mEnabledImageView->userImagePath().isEmpty() ||
           !mActiveImageView->userImagePath().isEmpty();
}

void QTRStreamDeckActionEditingViewController::cancelButtonPushed() {
    if (mDelegate)
        mDelegate(nullptr);
}

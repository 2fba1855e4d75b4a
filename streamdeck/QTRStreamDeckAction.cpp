#include "streamdeck/QTRStreamDeckAction.h"

#include "platform/PropertyList.h"
#include "streamdeck/QTRStreamDeckController.h"

#include <QMimeData>

const QString QTRStreamDeckAction::pageSwitchSelectorName = QStringLiteral("setSelectedPageName:");
const QString QTRStreamDeckAction::pasteboardType = QStringLiteral("com.quintarmedia.QTRStreamDeckAction");

namespace {
const QString kSelectorName = QStringLiteral("selectorName");
const QString kParameter = QStringLiteral("parameter");
const QString kEnabled = QStringLiteral("enabled");
const QString kEnabledImageName = QStringLiteral("enabledImageName");
const QString kActiveImageName = QStringLiteral("activeImageName");
const QString kDisplayName = QStringLiteral("displayName");
const QString kIsUserAction = QStringLiteral("isUserAction");
constexpr double kDisabledOpacity = 0.25;
constexpr int kEditorDeviceType = 6;
} // namespace

QString QTRStreamDeckAction::mimeType() {
    return QStringLiteral("application/x-") + pasteboardType;
}

QTRStreamDeckAction::QTRStreamDeckAction() : mEnabledImageName(QStringLiteral("")) {}

std::shared_ptr<QTRStreamDeckAction> QTRStreamDeckAction::emptyAction() {
    return std::make_shared<QTRStreamDeckAction>();
}

std::shared_ptr<QTRStreamDeckAction> QTRStreamDeckAction::fromDictionary(const QVariantMap& dictionary,
                                                                         QObject* target) {
    auto action = std::make_shared<QTRStreamDeckAction>();
    action->mTarget = target;
    if (dictionary.contains(kSelectorName))
        action->mSelectorName = dictionary.value(kSelectorName).toString();
    if (dictionary.contains(kParameter))
        action->mParameter = dictionary.value(kParameter).toString();
    // Written as an integer, read as a boolean: older files have either.
    action->mStatus = dictionary.value(kEnabled).toBool() ? Enabled : Disabled;
    if (dictionary.contains(kEnabledImageName))
        action->mEnabledImageName = dictionary.value(kEnabledImageName).toString();
    action->mActiveImageName = dictionary.value(kActiveImageName).toString();
    action->mDisplayName = dictionary.value(kDisplayName).toString();
    action->mIsUserAction = dictionary.value(kIsUserAction).toBool();
    return action;
}

std::shared_ptr<QTRStreamDeckAction> QTRStreamDeckAction::copy() const {
    return std::make_shared<QTRStreamDeckAction>(*this);
}

QVariantMap QTRStreamDeckAction::dictionary() const {
    QVariantMap dictionary;
    dictionary.insert(kSelectorName, mSelectorName.isNull() ? QStringLiteral("") : mSelectorName);
    dictionary.insert(kParameter, mParameter.value_or(QStringLiteral("")));
    dictionary.insert(kEnabled, qint64(mStatus != Disabled ? 1 : 0));
    dictionary.insert(kEnabledImageName, mEnabledImageName.isNull() ? QStringLiteral("") : mEnabledImageName);
    dictionary.insert(kActiveImageName, mActiveImageName.isNull() ? QStringLiteral("") : mActiveImageName);
    dictionary.insert(kDisplayName, mDisplayName.isNull() ? QStringLiteral("") : mDisplayName);
    dictionary.insert(kIsUserAction, mIsUserAction);
    return dictionary;
}

QString QTRStreamDeckAction::propertyList() const {
    return QString::fromUtf8(platform::PropertyList::write(dictionary()));
}

void QTRStreamDeckAction::writeToMimeData(QMimeData* data) const {
    const QString text = propertyList();
    if (!data || text.isEmpty())
        return;
    data->setData(mimeType(), text.toUtf8());
    data->setText(text);
}

std::shared_ptr<QTRStreamDeckAction> QTRStreamDeckAction::fromMimeData(const QMimeData* data) {
    if (!data || !data->hasFormat(mimeType()))
        return nullptr;
    const QVariant root = platform::PropertyList::read(data->data(mimeType()));
    if (root.typeId() != QMetaType::QVariantMap)
        return nullptr;
    return fromDictionary(root.toMap());
}

QImage QTRStreamDeckAction::imageWithEnabled(bool enabled, bool active, int deviceType) const {
    if (enabled && active)
        return !mCustomActiveImage.isNull()
                   ? mCustomActiveImage
                   : QTRStreamDeckController::imageWithName(mActiveImageName, deviceType);
    const QImage enabledImage = !mCustomEnabledImage.isNull()
                                    ? mCustomEnabledImage
                                    : QTRStreamDeckController::imageWithName(mEnabledImageName, deviceType);
    if (enabled)
        return enabledImage;
    return QTRStreamDeckController::imageWithAlpha(enabledImage, kDisabledOpacity);
}

QImage QTRStreamDeckAction::pictureImage(int deviceType) const {
    const QImage active = imageWithEnabled(true, true, deviceType);
    return active.isNull() ? imageWithEnabled(true, false, deviceType) : active;
}

QRectF QTRStreamDeckAction::pictureImageRect(const QImage& image, const QRectF& key) {
    if (image.isNull())
        return key;
    QRectF fitted(QPointF(), QSizeF(image.size()).scaled(key.size(), Qt::KeepAspectRatio));
    fitted.moveCenter(key.center());
    return fitted;
}

QImage QTRStreamDeckAction::enabledImage() const {
    return imageWithEnabled(true, false, kEditorDeviceType);
}

QImage QTRStreamDeckAction::activeImage() const {
    return imageWithEnabled(true, true, kEditorDeviceType);
}

QImage QTRStreamDeckAction::disabledImage() const {
    return imageWithEnabled(false, false, kEditorDeviceType);
}

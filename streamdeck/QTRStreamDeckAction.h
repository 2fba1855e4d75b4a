// What one key does and how it looks: the method the application performs (or the framework's page
// switch), its parameter, the key images and the run-time status. Main thread only.
#pragma once

#include "streamdeck/QTRStreamDeckExport.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QMimeData;
class QObject;

class QTRSTREAMDECK_EXPORT QTRStreamDeckAction {
public:
    // The selector name of the framework's own page switch; it never reaches the application.
    static const QString pageSwitchSelectorName;
    static const QString pasteboardType;
    // The pasteboard type as a MIME type: "application/x-" and the type.
    static QString mimeType();

    enum Status { Disabled = 0, Enabled = 1, Active = 2, Blinking = 3 };

    QTRStreamDeckAction();
    static std::shared_ptr<QTRStreamDeckAction> emptyAction();
    static std::shared_ptr<QTRStreamDeckAction> fromDictionary(const QVariantMap& dictionary,
                                                               QObject* target = nullptr);

    // Every property, the custom images and the status included.
    std::shared_ptr<QTRStreamDeckAction> copy() const;
    // The stored form: custom images and statuses 2 and 3 do not survive it.
    QVariantMap dictionary() const;

    // The dictionary as XML property list text; empty when it cannot be made.
    QString propertyList() const;
    void writeToMimeData(QMimeData* data) const;
    // Reads only the framework's own type; null when absent or unreadable.
    static std::shared_ptr<QTRStreamDeckAction> fromMimeData(const QMimeData* data);

    // The key image for a state, or a null image.
    QImage imageWithEnabled(bool enabled, bool active, int deviceType) const;
    // What the editor's pictures show on the action's key: its active image, else the enabled one.
    QImage pictureImage(int deviceType) const;
    // Where that image goes in a key's rectangle: as large as fits, centred, never stretched (the Studio's
    // key images are not square).
    static QRectF pictureImageRect(const QImage& image, const QRectF& key);
    QImage enabledImage() const;
    QImage activeImage() const;
    QImage disabledImage() const;

    const QString& selectorName() const { return mSelectorName; }
    void setSelectorName(const QString& name) { mSelectorName = name; }
    const std::optional<QString>& parameter() const { return mParameter; }
    void setParameter(const std::optional<QString>& parameter) { mParameter = parameter; }
    const QString& enabledImageName() const { return mEnabledImageName; }
    void setEnabledImageName(const QString& name) { mEnabledImageName = name; }
    const QString& activeImageName() const { return mActiveImageName; }
    void setActiveImageName(const QString& name) { mActiveImageName = name; }
    const QImage& customEnabledImage() const { return mCustomEnabledImage; }
    void setCustomEnabledImage(const QImage& image) { mCustomEnabledImage = image; }
    const QImage& customActiveImage() const { return mCustomActiveImage; }
    void setCustomActiveImage(const QImage& image) { mCustomActiveImage = image; }
    QObject* target() const { return mTarget; }
    void setTarget(QObject* target) { mTarget = target; }
    const QString& displayName() const { return mDisplayName; }
    void setDisplayName(const QString& name) { mDisplayName = name; }
    int status() const { return mStatus; }
    void setStatus(int status) { mStatus = status; }
    bool isUserAction() const { return mIsUserAction; }
    void setIsUserAction(bool isUserAction) { mIsUserAction = isUserAction; }

private:
    QString mSelectorName;
    std::optional<QString> mParameter;
    QString mEnabledImageName;
    QString mActiveImageName;
    QImage mCustomEnabledImage;
    QImage mCustomActiveImage;
    QObject* mTarget = nullptr; // stored only, never used
    QString mDisplayName;
    int mStatus = Disabled;
    bool mIsUserAction = false;
};

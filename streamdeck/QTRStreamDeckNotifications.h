// The framework's three notifications between the controller, the devices and the editor, as signals of
// one object. Emitted and received on the main thread only.
#pragma once

#include <QObject>
#include <QVariantMap>

#include <memory>

class QTRStreamDeckActionPage;

class QTRStreamDeckNotifications : public QObject {
    Q_OBJECT
public:
    static QTRStreamDeckNotifications* instance();

    // The names the framework has always used, kept for the record and for the dictionary keys' sake.
    static constexpr const char* actionPageDidChangeName = "com.quintarmedia.StreamDeck.actionPageDidChange";
    static constexpr const char* actionPageWasDeletedName =
        "com.quintarmedia.StreamDeck.actionPageWasDeleted";
    static constexpr const char* actionStatusDidChangeName =
        "com.quintarmedia.StreamDeck.actionStatusDidChange";

signals:
    // A page was edited or given to a device: the controller's list takes this very object.
    void actionPageDidChange(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    void actionPageWasDeleted(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    // {"actionPageName", "deviceType", "indexInPage", "status"}
    void actionStatusDidChange(const QVariantMap& info);
};

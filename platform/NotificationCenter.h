// In-process notifications by name: post() delivers synchronously on the posting thread.
// Thread-safe: post, add and remove from any thread, also from inside an observer's callback.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {

struct Notification {
    QString name;
    QVariant object;
    const void* sender = nullptr;
    QVariantMap userInfo;
};

// Keeps an observer registered; destroying (or reset()) unregisters it. Once reset() returns the callback
// is not called again, and a call already running on another thread has finished (so do not reset while
// that callback waits for the resetting thread).
class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken() { reset(); }
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void reset();
    bool isActive() const { return mEntry != nullptr; }

private:
    friend class NotificationCenter;
    struct Entry;
    struct Registry;
    ObserverToken(std::shared_ptr<Registry> registry, std::shared_ptr<Entry> entry);

    std::shared_ptr<Registry> mRegistry;
    std::shared_ptr<Entry> mEntry;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a null sender observes every sender.
    [[nodiscard]] ObserverToken addObserver(const QString& name, const void* sender, Callback callback);

    void post(const QString& name, const QVariant& object = {}, const void* sender = nullptr,
              const QVariantMap& userInfo = {});
    void post(const Notification& notification);

private:
    std::shared_ptr<ObserverToken::Registry> mRegistry;
};

} // namespace platform

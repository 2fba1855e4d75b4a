/*
 * Delivers named notifications to registered callbacks on the posting thread. The center and its
 * tokens share one registry of entries; post() copies the matching ones under the registry lock,
 * then calls each with no lock held. Removal takes the entry off the list, marks it removed and
 * waits until other threads have left its callback. The registry lock and an entry's lock are
 * never held together.
 */
#include "NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

struct ObserverToken::Entry {
    QString name;
    const void* sender = nullptr;
    NotificationCenter::Callback callback;

    std::mutex mutex;
    std::condition_variable idle;
    // Never cleared once set: a post that copied this entry before its removal still finds the
    // mark here and skips the call.
    bool removed = false;
    // Threads inside the callback right now; a thread may appear more than once when a callback posts.
    std::vector<std::thread::id> callers;

    // Needs no lock, since addObserver fills name and sender before the entry is listed and
    // nothing changes them afterwards.
    bool matches(const Notification& n) const {
        return (name.isEmpty() || name == n.name) && (!sender || sender == n.sender);
    }

    void deliver(const Notification& n) {
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex);
            if (removed)
                return;
            callers.push_back(self);
        }
        // Leaving is done by a destructor so that a callback that throws still takes its thread
        // off the list; otherwise remove() on another thread would wait forever.
        struct Leave {
            Entry* entry;
            std::thread::id self;
            ~Leave() {
                std::lock_guard lock(entry->mutex);
                // Erases one occurrence only: a thread nested two deep in this callback stays
                // listed until the outer call returns.
                entry->callers.erase(std::find(entry->callers.begin(), entry->callers.end(), self));
                entry->idle.notify_all();
            }
        } leave{this, self};
        callback(n);
    }

    void remove() {
        const auto self = std::this_thread::get_id();
        std::unique_lock lock(mutex);
        removed = true;
        // Wait for calls on other threads; a call on this thread (removal from inside the callback) cannot
        // be waited for and is allowed to finish.
        idle.wait(lock, [&] {
            return std::all_of(callers.begin(), callers.end(), [&](auto id) { return id == self; });
        });
    }
};

struct ObserverToken::Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;

    void unregister(const std::shared_ptr<Entry>& entry) {
        {
            std::lock_guard lock(mutex);
            entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
        }
        // Done after the registry lock is released, because the callback being waited for may
        // itself post or add, which needs that lock.
        entry->remove();
    }
};

ObserverToken::ObserverToken(std::shared_ptr<Registry> registry, std::shared_ptr<Entry> entry)
    : mRegistry(std::move(registry)), mEntry(std::move(entry)) {}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : mRegistry(std::move(other.mRegistry)), mEntry(std::move(other.mEntry)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        mRegistry = std::move(other.mRegistry);
        mEntry = std::move(other.mEntry);
    }
    return *this;
}

void ObserverToken::reset() {
    if (!mEntry)
        return;
    // The members are emptied before the wait, so a reset() reached again from the callback
    // returns at once. The locals keep the registry and entry alive meanwhile, even if the center
    // is already gone.
    auto registry = std::move(mRegistry);
    auto entry = std::move(mEntry);
    registry->unregister(entry);
}

NotificationCenter::NotificationCenter() : mRegistry(std::make_shared<ObserverToken::Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may be removed during static destruction.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* sender, Callback callback) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = name;
    entry->sender = sender;
    entry->callback = std::move(callback);
    if (!entry->callback)
        return {};
    {
        std::lock_guard lock(mRegistry->mutex);
        mRegistry->entries.push_back(entry);
    }
    return ObserverToken(mRegistry, std::move(entry));
}

void NotificationCenter::post(const QString& name, const QVariant& object, const void* sender,
                              const QVariantMap& userInfo) {
    post(Notification{name, object, sender, userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    // Deliver outside the registry lock so callbacks may post, add or remove.
    std::vector<std::shared_ptr<ObserverToken::Entry>> matching;
    {
        std::lock_guard lock(mRegistry->mutex);
        for (const auto& entry : mRegistry->entries)
            if (entry->matches(notification))
                matching.push_back(entry);
    }
    // The copied pointers keep an entry alive if its token is reset during the loop. An observer
    // added by one of these callbacks gets later posts only.
    for (const auto& entry : matching)
        entry->deliver(notification);
}

} // namespace platform

/*
 * Keeps observers in a flat list of entries with owner, name and callback. Post copies the
 * matching callbacks first and then runs them, so observers may add or remove others while a post
 * runs. Removal by owner only marks entries, and the next post erases them.
 */
#include "uinotification.h"

#include <algorithm>

namespace kitui {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static auto* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::addObserver(const void* owner, const std::string& name, Observer observer)
{
    if (observer)
        entries_.push_back({owner, name, std::move(observer), false});
}

void NotificationCenter::removeObserver(const void* owner)
{
    // Marked, not erased: a post in progress may be walking the list.
    for (Entry& e : entries_) {
        if (e.owner == owner)
            e.removed = true;
    }
}

void NotificationCenter::removeAllObservers()
{
    // A post in progress holds its own copies.
    auto removed = std::move(entries_);
    entries_.clear();
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<Observer> observers;
    for (const Entry& e : entries_) {
        // An observer removed during a post is still called if it was already copied; one added
        // during a post waits for the next.
        if (!e.removed && e.name == notification.name)
            observers.push_back(e.observer);
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.removed; }),
                   entries_.end());
    for (auto& observer : observers)
        observer(notification);
}

size_t NotificationCenter::observerCount(const std::string& name) const
{
    // Marked entries not yet erased are not counted.
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                             [&](const Entry& e) { return !e.removed && e.name == name; }));
}

} // namespace kitui

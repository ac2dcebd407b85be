#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// Named notifications between parts of the layer and the screens (keyboard
// showing and hiding, the kit's loading notifications). Main thread only.
namespace kitui {

// Keyboard notifications carry the animation's duration and curve.
inline constexpr const char* kKeyboardWillShow = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHide = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDuration = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardCurve = "UIKeyboardAnimationCurveUserInfoKey";
// The keyboard's own animation: 0.25 s on the platform's keyboard curve
// (ease in and out here).
inline constexpr double kKeyboardAnimationDuration = 0.25;

struct Notification
{
    std::string name;
    std::map<std::string, double> userInfo;
};

class NotificationCenter
{
public:
    using Observer = std::function<void(const Notification&)>;

    // Never destroyed: an observer's owner may go at any time, the exit
    // handlers' too.
    static NotificationCenter& defaultCenter();

    // The owner names the observer for removal.
    void addObserver(const void* owner, const std::string& name, Observer observer);
    void removeObserver(const void* owner);
    // Every observer goes (the run's end).
    void removeAllObservers();
    void post(const Notification& notification);
    size_t observerCount(const std::string& name) const;

private:
    struct Entry
    {
        const void* owner;
        std::string name;
        Observer observer;
        bool removed;
    };
    std::vector<Entry> entries_;
};

} // namespace kitui

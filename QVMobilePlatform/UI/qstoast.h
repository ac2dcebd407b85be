#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "uitextmeasure.h"
#include "uiview.h"

// Where a toast goes: "top" or "center" (any letter case), a point (the
// toast's centre), or anything else (nothing included) for the bottom.
using QSToastPosition = std::variant<std::monostate, std::string, kitui::Point>;

// Transient message bubbles over the application window. A toast fades in
// over 0.2 s, stays for its duration (counted from the end of the fade-in)
// and fades out over 0.2 s; it does not react to touches.
class QSToast : public std::enable_shared_from_this<QSToast>
{
public:
    static std::shared_ptr<QSToast> init() { return std::make_shared<QSToast>(); }

    static constexpr double kDefaultDuration = 3.0;
    static constexpr double kFadeDuration = 0.2;

    void makeQSToast(const std::optional<std::string>& message);
    void makeQSToast(const std::optional<std::string>& message, double duration, const QSToastPosition& position);
    void makeQSToast(const std::optional<std::string>& message, double duration, const QSToastPosition& position,
                     const std::optional<std::string>& title, const std::optional<std::string>& image);

    // Null when there is nothing to show.
    std::shared_ptr<kitui::View> viewForMessage(const std::optional<std::string>& message,
                                                const std::optional<std::string>& title,
                                                const std::optional<std::string>& image);
    void showQSToast(const std::shared_ptr<kitui::View>& toast);
    void showQSToast(const std::shared_ptr<kitui::View>& toast, double duration, const QSToastPosition& position);
    // The tap callback is kept with the toast but never called: toasts carry
    // no tap recogniser.
    void showQSToast(const std::shared_ptr<kitui::View>& toast, double duration, const QSToastPosition& position,
                     std::function<void()> tapCallback);
    void hideToast(const std::shared_ptr<kitui::View>& toast);
    void toastTimerDidFinish(const std::shared_ptr<kitui::View>& toast);

    kitui::Point centerPointForPosition(const QSToastPosition& position, const kitui::View& toast) const;
    // Measured within the constraint and rounded up to whole points.
    static kitui::Size sizeForString(const std::string& text, const kitui::Font& font, kitui::Size constraint,
                                     kitui::LineBreakMode mode);
};

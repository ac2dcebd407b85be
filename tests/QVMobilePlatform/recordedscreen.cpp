/*
 * Records every screen built through make in a static list of weak pointers, so tests can later
 * fetch those still alive, oldest first. It also reports how a screen was shown, judged from its
 * navigation controller and its presenter.
 */
#include "recordedscreen.h"

#include "qsnavigationcontroller.h"

namespace {

// A function-local static, so the list exists on first use; the weak pointers keep no screen
// alive.
std::vector<std::weak_ptr<QSRecordedScreen>>& madeList()
{
    static std::vector<std::weak_ptr<QSRecordedScreen>> list;
    return list;
}

} // namespace

// The base is built first from className and completeBlock while they are still whole; only then
// are they moved into the members.
QSRecordedScreen::QSRecordedScreen(std::string className, std::string initialiser, nlohmann::json arguments,
                                   QSCompleteBlock completeBlock)
    : QSKitScreen(className, completeBlock), className_(std::move(className)), initialiser_(std::move(initialiser)),
      arguments_(std::move(arguments)), completeBlock_(std::move(completeBlock))
{
}

std::shared_ptr<QSRecordedScreen> QSRecordedScreen::make(std::string className, std::string initialiser,
                                                         nlohmann::json arguments, QSCompleteBlock completeBlock)
{
    auto screen = std::make_shared<QSRecordedScreen>(std::move(className), std::move(initialiser),
                                                     std::move(arguments), std::move(completeBlock));
    auto& list = madeList();
    // Expired entries are pruned on each make, so the list holds only screens that may still be
    // alive.
    std::erase_if(list, [](const std::weak_ptr<QSRecordedScreen>& weak) { return weak.expired(); });
    list.push_back(screen);
    return screen;
}

std::string QSRecordedScreen::presentation() const
{
    if (auto* nav = navigationController()) {
        // Inside a stack but not its first screen counts as pushed.
        if (nav->viewControllers().empty() || nav->viewControllers().front().get() != this)
            return "pushed";
        const auto* flow = dynamic_cast<const QSNavigationController*>(nav);
        // The first screen of a stack that is not a QSNavigationController, or that is not
        // presented, counts as not shown.
        if (!flow || !nav->presentingViewController())
            return "not shown";
        return flow->hasCompleteBlock() ? "root of a flow with its completion" : "root of a flow";
    }
    // With no navigation controller, a presenter alone decides.
    return presentingViewController() ? "presented" : "not shown";
}

std::vector<std::shared_ptr<QSRecordedScreen>> QSRecordedScreen::made()
{
    std::vector<std::shared_ptr<QSRecordedScreen>> out;
    for (const auto& weak : madeList()) {
        // Screens already destroyed are skipped, so the count can be below the number made.
        if (auto screen = weak.lock())
            out.push_back(std::move(screen));
    }
    return out;
}

void QSRecordedScreen::forgetMade()
{
    madeList().clear();
}

/*
 * Gives every QSSns operation a default that answers QSSnsCode::NotProvided through the caller's
 * block, and builds getFriendsAllWithCompleteBlock on top of getFriendsWithNextPage. Gathering all
 * friends stores one block in the connector. Each page's answer reads that block back to request
 * the next page. So a connector's own getFriendsWithNextPage drives the loop, while this code
 * collects the users, caps the page count and reports once at the end.
 */
#include "qssns.h"

namespace {

const char* const kNotProvided = "not provided";

// A missing block is skipped, so a call made without one does nothing at all.
void notProvided(const QSSnsCompleteBlock& completeBlock)
{
    if (completeBlock)
        completeBlock(QSSnsCode::NotProvided, kNotProvided, std::nullopt);
}

} // namespace

void QSSns::loginWithParentViewController(kitui::ViewController*, QSSnsCompleteBlock completeBlock)
{
    notProvided(completeBlock);
}

void QSSns::logoutWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    notProvided(completeBlock);
}

void QSSns::getUserinfoWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    notProvided(completeBlock);
}

// The friends form of the failure carries hasNext false and no page, the same shape
// getFriendsAllWithCompleteBlock passes on when it ends early.
void QSSns::getFriendsWithNextPage(bool, QSSnsFriendsBlock completeBlock)
{
    if (completeBlock)
        completeBlock(QSSnsCode::NotProvided, kNotProvided, false, nullptr);
}

void QSSns::getAccessTokenWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    notProvided(completeBlock);
}

void QSSns::isConnectWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    notProvided(completeBlock);
}

void QSSns::unRegisterWithCompleteBlock(QSSnsCompleteBlock completeBlock)
{
    notProvided(completeBlock);
}

void QSSns::getFriendsAllWithCompleteBlock(QSSnsFriendsBlock completeBlock)
{
    auto gathered = std::make_shared<QSSnsUserArray>();
    // A service that keeps answering "more" must not page for ever.
    auto pages = std::make_shared<int>(0);
    // The held block refers to the connector without owning it: the
    // connector owns the block.
    std::weak_ptr<QSSns> weakSelf = weak_from_this();
    // Stored before the first request because every page that says there is more reads this same
    // block back from the connector and hands it to the next request. Users of each successful
    // page accumulate in gathered; the first non-zero code ends the run with no users at all.
    setFriendsBlockForGetAll([gathered, pages, completeBlock, weakSelf](int32_t code, const std::string& message,
                                                                bool hasNext,
                                                                std::shared_ptr<QSSnsUserArray> friends) {
        if (code != 0) {
            if (completeBlock)
                completeBlock(code, message, false, nullptr);
            return;
        }
        if (friends) {
            for (const auto& user : friends->array)
                gathered->addObject(user);
        }
        // pages counts only pages that announce more, so the hundredth such page stops the run and
        // at most kMaxFriendsPages requests go out.
        if (hasNext && ++*pages >= kMaxFriendsPages) {
            if (completeBlock)
                completeBlock(QSSnsCode::NotProvided, "too many friends pages", false, nullptr);
            return;
        }
        if (hasNext) {
            // Connectors are shared-owned by the account; one that is gone
            // (or was never shared) cannot fetch further pages.
            std::shared_ptr<QSSns> self = weakSelf.lock();
            if (!self) {
                if (completeBlock)
                    completeBlock(QSSnsCode::NotProvided, kNotProvided, false, nullptr);
                return;
            }
            QSSnsFriendsBlock next = self->friendsBlockForGetAll();
            self->getFriendsWithNextPage(true, next);
            return;
        }
        if (completeBlock)
            completeBlock(0, std::string(), false, gathered);
    });
    // The first request uses nextPage false so the connector starts from its first page.
    QSSnsFriendsBlock first = friendsBlockForGetAll();
    getFriendsWithNextPage(false, first);
}

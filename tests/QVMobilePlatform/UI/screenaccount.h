/*
 * Records the account operations that the e-mail and game-data screens call, so a test can inspect
 * them and decide when they finish. The constructor registers the object through qsui_setAccount,
 * and the destructor sets that back to null even if another instance registered later. Each
 * overridden operation goes through add, which appends a Call holding a short tag, up to two
 * strings, a number, the raw parent pointer and the completion. A test reads the tags back with
 * names, and calls answer to run the newest stored completion with a result it chooses. Backup and
 * restore results are not queued as calls but kept in separate lists.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qsaccountscreens.h"
#include "qsresultlogin.h"

// The account operations of the e-mail and game-data screens, recorded;
// each call keeps its completion for the test to answer.
struct ScreenAccount : QSAccountScreens
{
    // One recorded operation. Slots an operation does not use stay empty, zero or null, and what
    // holds the tag given to add, such as "check" or "emailLogin".
    struct Call
    {
        std::string what, userID, pw;
        int64_t number = 0;
        // Taken from the shared_ptr with get(), so it only identifies the parent and does not keep
        // it alive.
        kitui::ViewController* parent = nullptr;
        // Empty for operations without a completion, such as the loading calls and the web page;
        // answer skips those entries.
        QSCompleteBlock block;
    };

    ScreenAccount() { qsui_setAccount(this); }
    ~ScreenAccount() override { qsui_setAccount(nullptr); }

    void showLoading() override { add("showLoading"); }
    void hideLoading() override { add("hideLoading"); }
    void checkEmailAccountRegistered(const std::string& userID, QSCompleteBlock block) override
    {
        add("check", userID, "", 0, nullptr, std::move(block));
    }
    void emailAccountResetPassword(const std::string& userID, QSCompleteBlock block) override
    {
        add("reset", userID, "", 0, nullptr, std::move(block));
    }
    void requestQssnWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                             const std::string& userID, const std::string& pw, int32_t loginType,
                                             QSCompleteBlock block) override
    {
        // loginType is widened into number, the only integer slot, so a test reads it from
        // Call::number.
        add("requestQssn", userID, pw, loginType, parent.get(), std::move(block));
    }
    void emailLoginWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                            const std::string& userID, const std::string& pw,
                                            QSCompleteBlock block) override
    {
        add("emailLogin", userID, pw, 0, parent.get(), std::move(block));
    }
    void emailSignUpWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                             const std::string& userID, const std::string& pw,
                                             QSCompleteBlock block) override
    {
        add("emailSignUp", userID, pw, 0, parent.get(), std::move(block));
    }
    void resolveAlreadyLoginUserWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                         QSCompleteBlock block) override
    {
        add("resolve", "", "", 0, parent.get(), std::move(block));
    }
    void showWebNotitleWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                const std::string& url) override
    {
        // The URL goes into the first string slot, and no completion is stored.
        add("web", url, "", 0, parent.get(), nullptr);
    }
    void validateToken(const std::shared_ptr<kitui::ViewController>& parent, const std::string& title,
                       const std::string& mgToken, QSCompleteBlock block) override
    {
        // The slots are swapped compared with the login calls: the token lands in userID and the
        // title in pw.
        add("validateToken", mgToken, title, 0, parent.get(), std::move(block));
    }
    void dataRestoreByCode(const std::shared_ptr<kitui::ViewController>& parent, const std::string& mgToken,
                           QSCompleteBlock block) override
    {
        add("restoreByCode", mgToken, "", 0, parent.get(), std::move(block));
    }
    void dataRestoreByEmail(const std::shared_ptr<kitui::ViewController>& parent, int64_t qssn,
                            QSCompleteBlock block) override
    {
        // The serial number goes into number, and both strings stay empty.
        add("restoreByEmail", "", "", qssn, parent.get(), std::move(block));
    }
    // These results bypass calls, so names and answer never see them.
    void dataBackupCompleteBlock(const std::shared_ptr<QSResult>& result) override { backups.push_back(result); }
    void dataRestoreCompleteBlock(const std::shared_ptr<QSResult>& result) override { restores.push_back(result); }

    // Default arguments let the loading calls pass only a tag. The completion is moved into the
    // stored Call.
    void add(std::string what, std::string userID = {}, std::string pw = {}, int64_t number = 0,
             kitui::ViewController* parent = nullptr, QSCompleteBlock block = {})
    {
        calls.push_back({std::move(what), std::move(userID), std::move(pw), number, parent, std::move(block)});
    }
    // The names of the calls so far.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.what);
        return out;
    }
    // Answers the last call that took a completion.
    void answer(const std::shared_ptr<QSResult>& result)
    {
        // Walks from newest to oldest and stops at the first Call with a non-empty completion;
        // with none, nothing happens. For example, after "check" then "showLoading", the check
        // completion is the one answered.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->block) {
                // Copied before it runs: if the completion makes another recorded call, push_back
                // may reallocate calls and move the Call this iterator points at.
                QSCompleteBlock block = it->block;
                block(result);
                return;
            }
        }
    }

    // Kept in call order and never cleared here, so a test sees everything recorded since
    // construction.
    std::vector<Call> calls;
    std::vector<std::shared_ptr<QSResult>> backups, restores;
};

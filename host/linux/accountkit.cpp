/*
 * Joins the shell's account-kit interface to QSAccount. KitServices sends URLs and push tokens to
 * the account singleton and active payloads to the scripts' bridge, and accountkit_kitServices
 * hands out one static instance. accountkit_selectStore chooses the user-defaults store by the
 * configured bundle identifier when one is set.
 */
#include "accountkit.h"

#include "qsaccount.h"
#include "qsaccountplugin.h"
#include "qsconfig.h"
#include "userdefaults.h"

namespace {

class KitServices : public AccountKitServices
{
public:
    bool handleURL(const std::string& url, const std::string& sourceApplication) override
    {
        return QSAccount::getInstance()->handleURL(url, sourceApplication);
    }

    void registerPush(const std::vector<uint8_t>& token) override
    {
        // An empty token is none: the stored key is sent again, not wiped.
        QSAccount::getInstance()->registerPush(token.empty() ? std::nullopt : std::optional<QVBytes>(token));
    }

    void notifyPushMessage(const std::string& payloadJson) override
    {
        QSAccountForVelmora::notifyPushMessage(payloadJson);
    }
};

} // namespace

AccountKitServices* accountkit_kitServices()
{
    // One instance for the process, made on the first call, so the pointer stays valid after the
    // shell installs it.
    static KitServices services;
    return &services;
}

void accountkit_selectStore(const std::string& identity)
{
    const QSConfigValues config = QSConfig::get();
    // An empty name goes to selectGame when no bundle identifier is configured.
    UserDefaults::selectGame(config.bundleIdentifierSet ? config.bundleIdentifier : std::string(), identity);
}

/*
 * Keeps each item as a JSON object {"account": text} under a key built from its identifier and
 * access group, all in one UserDefaults store that every item shares. store() makes that store on
 * first use and moves it when the user defaults' storage generation changes. Reads come from the
 * store's memory; each change is queued with writeBehind.
 */
#include "keychainitem.h"

#include "storewriter.h"
#include "userdefaults.h"

#include <mutex>

#include <nlohmann/json.hpp>

namespace {

storewriter::Mutex s_mutex;

} // namespace

KeychainItem::KeychainItem(std::string identifier, std::string accessGroup)
    : identifier_(std::move(identifier)), accessGroup_(std::move(accessGroup))
{
}

std::string KeychainItem::storagePath()
{
    return UserDefaults::storageFolder() + "/keychain.json";
}

UserDefaults& KeychainItem::store()
{
    // Never destroyed: the writer may still be making its writes on the way
    // out.
    static UserDefaults* items = nullptr;
    static unsigned generation = 0;
    bool moved = false;
    {
        std::lock_guard<storewriter::Mutex> lock(s_mutex);
        const unsigned now = UserDefaults::storageGeneration();
        // The first call makes the store at the current path and only records the generation, so
        // it never moves it.
        if (!items)
            items = new UserDefaults(storagePath());
        else
            moved = generation != now;
        generation = now;
    }
    // Its writes asked before are made first, waited for holding no lock.
    if (moved)
        items->moveTo(storagePath());
    return *items;
}

std::string KeychainItem::key() const
{
    // Identifier "id" with group "g" gives the key "id|g"; without a group the key is the
    // identifier alone.
    return accessGroup_.empty() ? identifier_ : identifier_ + "|" + accessGroup_;
}

std::string KeychainItem::account() const
{
    const nlohmann::json item = store().objectForKey(key());
    if (!item.is_object())
        return std::string();
    const auto account = item.find("account");
    return account != item.end() && account->is_string() ? account->get<std::string>() : std::string();
}

void KeychainItem::setAccount(const std::string& account)
{
    UserDefaults& items = store();
    items.setObject(key(), {{"account", account}});
    items.writeBehind();
}

void KeychainItem::reset()
{
    UserDefaults& items = store();
    items.removeObjectForKey(key());
    items.writeBehind();
}

#include "keychainitem.h"

#include "storefile.h"
#include "storereplacement.h"
#include "userdefaults.h"

#include <mutex>

#include <nlohmann/json.hpp>

namespace {

std::mutex s_mutex;

nlohmann::json loadItems(const std::string& path)
{
    std::optional<nlohmann::json> items = storefile_readJson(path, nlohmann::json::value_t::object);
    return items ? std::move(*items) : nlohmann::json::object();
}

bool saveItems(const std::string& path, const nlohmann::json& items)
{
    return storefile_writeAtomic(path, items.dump(1, '\t', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

KeychainItem::KeychainItem(std::string identifier, std::string accessGroup)
    : identifier_(std::move(identifier)), accessGroup_(std::move(accessGroup))
{
}

std::string KeychainItem::storagePath()
{
    return UserDefaults::storageFolder() + "/keychain.json";
}

std::string KeychainItem::key() const
{
    return accessGroup_.empty() ? identifier_ : identifier_ + "|" + accessGroup_;
}

std::string KeychainItem::account() const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    const nlohmann::json items = loadItems(storagePath());
    const auto it = items.find(key());
    if (it == items.end() || !it->is_object())
        return std::string();
    const auto account = it->find("account");
    return account != it->end() && account->is_string() ? account->get<std::string>() : std::string();
}

bool KeychainItem::setAccount(const std::string& account)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    const std::string path = storagePath();
    // Another run of the game may change another item meanwhile.
    storefile_makeFolder(UserDefaults::storageFolder());
    const StoreFolderLock folderLock(UserDefaults::storageFolder());
    nlohmann::json items = loadItems(path);
    items[key()] = {{"account", account}};
    return saveItems(path, items);
}

bool KeychainItem::reset()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    const std::string path = storagePath();
    const StoreFolderLock folderLock(UserDefaults::storageFolder());
    nlohmann::json items = loadItems(path);
    items.erase(key());
    return saveItems(path, items);
}

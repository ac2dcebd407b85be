#pragma once

#include <string>

class UserDefaults;

// A generic keychain item, found by identifier and access group, whose
// account attribute holds one secret text. All items live in one JSON
// object file of mode 0600 beside the user defaults, "keychain.json", kept
// as the user defaults are (userdefaults.h): a change is in memory at once
// and written behind by the stores' writer, which changes only the items
// this run changed, under the store folder's lock.
class KeychainItem
{
public:
    KeychainItem(std::string identifier, std::string accessGroup = std::string());

    // The account attribute; empty when the item or the attribute is absent.
    std::string account() const;
    // Stores the attribute (written behind).
    void setAccount(const std::string& account);
    // Removes the item (written behind).
    void reset();

    // "<folder>/keychain.json"; the folder follows the user defaults'.
    static std::string storagePath();
    // The items' store, moved with the user defaults' folder.
    static UserDefaults& store();

private:
    std::string key() const;

    std::string identifier_;
    std::string accessGroup_;
};

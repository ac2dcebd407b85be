#pragma once

#include <string>

// A generic keychain item, found by identifier and access group, whose
// account attribute holds one secret text. All items live in one file of
// mode 0600 beside the user defaults, each change read and written under
// the folder's lock (StoreFolderLock), as the user defaults are.
class KeychainItem
{
public:
    KeychainItem(std::string identifier, std::string accessGroup = std::string());

    // The account attribute; empty when the item or the attribute is absent.
    std::string account() const;
    // Stores the attribute at once. False when the file could not be written.
    bool setAccount(const std::string& account);
    // Removes the item.
    bool reset();

    // "<folder>/keychain.json"; the folder follows the user defaults'.
    static std::string storagePath();

private:
    std::string key() const;

    std::string identifier_;
    std::string accessGroup_;
};

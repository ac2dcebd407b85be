#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Named persistent pasteboards that every application of one user shares:
// one file per name in a per-user folder, each changed as a store's file is
// (StoreFile::change, storechange.h). Each holds at most one item, a JSON
// value under a type name; a change is this run's at once and written
// behind by the stores' writer (storewriter.h).
class Pasteboard
{
public:
    // The pasteboard of that name; null when it does not exist and create is
    // false, or when the name is not a plain file name.
    static std::unique_ptr<Pasteboard> pasteboardWithName(const std::string& name, bool create);

    // Default: $XDG_DATA_HOME/velmora-pasteboards.
    static void setStorageFolder(const std::string& folder);
    static std::string storageFolder();

    const std::string& name() const { return name_; }

    // Pasteboards here always outlive the process; kept for the callers.
    void setPersistent(bool persistent) { persistent_ = persistent; }
    bool isPersistent() const { return persistent_; }

    // The item's value when its type matches.
    std::optional<nlohmann::json> dataForType(const std::string& type) const;
    // Replaces the item.
    void setData(const nlohmann::json& data, const std::string& type);

private:
    Pasteboard(std::string name, std::string path);

    std::string name_;
    std::string path_;
    bool persistent_ = true;
};

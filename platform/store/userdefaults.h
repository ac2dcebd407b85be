#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

// The application's persistent key-value settings: one JSON file per
// application, private to the user, replaced atomically on every
// synchronize. Safe to use from several threads.
class UserDefaults
{
public:
    // The process-wide defaults, read from "<folder>/userdefaults.json".
    static UserDefaults& standardUserDefaults();

    // Moves the standard defaults to another folder (the host's --config,
    // or a test's temporary folder) and reloads them from there. Default:
    // $XDG_CONFIG_HOME/velmora.
    static void setStorageFolder(const std::string& folder);
    static std::string storageFolder();
    // Changes with every move of the standard defaults: a cheap check for
    // those who keep files beside them.
    static unsigned storageGeneration();

    // Gives the running game a store of its own, as a phone gives each
    // application its container: the folder under
    // $XDG_CONFIG_HOME/velmora named by the game's bundle identifier, else
    // by a digest of its identity (the project folder's real path, or the
    // development link's project name). The store that every game shared
    // before moves into the first game's folder when no game has one yet;
    // otherwise it stays where it is, unused.
    static void selectGame(const std::string& bundleIdentifier, const std::string& identity);
    // The folder name selectGame picks.
    static std::string gameFolderName(const std::string& bundleIdentifier, const std::string& identity);

    explicit UserDefaults(std::string path);

    // A copy of the stored value; null when the key is absent.
    nlohmann::json objectForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const;
    void setObject(const std::string& key, const nlohmann::json& value);
    void removeObjectForKey(const std::string& key);
    // Several keys changed at once: each member of changes is set, a null
    // one removed, under one lock, so that no snapshot holds part of them.
    void setObjects(const nlohmann::json& changes);

    // Writes every value to the file. False when the file could not be
    // written (the values stay in memory).
    bool synchronize();
    // The file writes synchronize has made since the start.
    unsigned writes() const { return writes_.load(); }

    const std::string& path() const { return path_; }

private:
    void load();

    mutable std::mutex mutex_;
    std::string path_;
    nlohmann::json values_;
    std::atomic<unsigned> writes_{0};
};

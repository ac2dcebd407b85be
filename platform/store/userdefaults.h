#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

// The application's persistent key-value settings: one JSON file per
// application, private to the user, replaced atomically on every
// synchronize. Safe to use from several threads, and shared by two runs of
// one game: a write reads the file again under the folder's lock
// (StoreFolderLock) and changes only the keys this run changed, and a read
// finds the file another run replaced since and takes its values (with this
// run's changes not yet written on top).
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

    // Writes the keys changed since the last write to the file. False, with
    // errno saying why, when the file could not be written (the changes stay
    // in memory, to be written by the next synchronize).
    bool synchronize();
    // Several keys changed at once and written at once (a null member
    // removes its key), over any value of them set and not yet written:
    // done whole, in the file and in memory, or, when the file cannot be
    // written, not at all: false, with errno saying why, and the values are
    // what the file holds (with the changes not yet written on top).
    bool commit(const nlohmann::json& changes);
    // The file writes synchronize has made since the start.
    unsigned writes() const { return writes_.load(); }

    const std::string& path() const { return path_; }

private:
    // Who the file is: a run that replaced it made a new one.
    struct FileStamp
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified = {0, 0};
        bool operator==(const FileStamp& o) const;
    };
    static FileStamp stampOf(const std::string& path);

    void load();
    // Under mutex_: the file's values again when another run replaced it.
    void refresh() const;
    // The changes written over what the file holds now; memory follows the
    // file whether or not the write is done.
    bool write(const nlohmann::json& changes);
    // Changes a write could not make, pending again and in memory (errno
    // kept), but for the keys changed again since.
    void keepUnwritten(const nlohmann::json& changes);

    mutable std::mutex mutex_;
    std::string path_;
    mutable nlohmann::json values_;
    // The keys set or removed (null) in memory and not yet written.
    nlohmann::json pending_ = nlohmann::json::object();
    mutable FileStamp stamp_;
    std::atomic<unsigned> writes_{0};
};

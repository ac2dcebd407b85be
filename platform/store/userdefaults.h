#pragma once

#include "storechange.h"
#include "storefile.h"
#include "storewriter.h"
#include "unwrittenchanges.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <nlohmann/json.hpp>

// The application's persistent key-value settings: one JSON object file per
// application, private to the user. Safe to use from several threads, and
// shared by two runs of one game: every write is a StoreFile::change
// (storechange.h), made by the stores' writer thread (storewriter.h) in the
// order asked, which changes only the keys this run changed; a read finds
// the file another run replaced since and takes its values (with this run's
// changes not yet written on top). The keychain's file is one too
// (keychainitem.h).
class UserDefaults
{
public:
    // The process-wide defaults, read from "<folder>/userdefaults.json".
    static UserDefaults& standardUserDefaults();

    // Moves the standard defaults to another folder (the host's --config,
    // or a test's temporary folder) and reloads them from there, once the
    // writes asked before are made in the old one. Default:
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
    // After the writes asked of it.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Reloads from another file, once the writes asked before are made
    // (what this run had not written is dropped).
    void moveTo(const std::string& path);

    // A copy of the stored value; null when the key is absent.
    nlohmann::json objectForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const;
    // In memory at once; to the file at the next write.
    void setObject(const std::string& key, const nlohmann::json& value);
    void removeObjectForKey(const std::string& key);
    // Several keys changed at once: each member of changes is set, a null
    // one removed, under one lock, so that no snapshot holds part of them.
    void setObjects(const nlohmann::json& changes);

    // Writes the keys changed since the last write, behind: the writer makes
    // the write and returns at once. A write that fails keeps the changes in
    // memory, for the next one, and says why on standard error.
    void writeBehind();
    // The same, waiting for the write: false, with errno saying why, when
    // the file could not be written. Never from the game's thread.
    bool synchronize();

    // Several keys changed at once and written at once (a null member
    // removes its key), over any value of them set and not yet written. The
    // writer makes the change and calls done, on its thread, with the
    // outcome: done whole, in the file and then in memory, or, when the
    // file cannot be written (or its lock cannot be had), not at all, and
    // the values are what they were.
    void commit(const nlohmann::json& changes, std::function<void(const StoreResult&)> done);
    // The same, waiting for the outcome. Never from the game's thread.
    StoreResult commit(const nlohmann::json& changes);
    // A change made from what the store holds when it is written: make gets
    // the values under the folder's lock (the file's, with this run's
    // changes not yet written on top) and gives the changes, of the keys
    // named (a value of them set earlier and not yet written is older: one
    // of a key the change leaves as it was is written after it). make runs
    // on the writer as a change's edit does (storechange.h): from the values
    // and what it captured when it was made, asking nothing of the standard
    // defaults or the game.
    using MakeChanges = std::function<nlohmann::json(const nlohmann::json& values)>;
    void commit(const std::vector<std::string>& keys, MakeChanges make, std::function<void(const StoreResult&)> done);
    // The file writes made since the start.
    unsigned writes() const { return writes_.load(); }

    std::string path() const;

private:
    // Who the file is: a run that replaced it made a new one.
    using FileStamp = StoreFileStamp;

    // moveTo without waiting for the writer.
    void reload(const std::string& path);
    void load();
    // Under mutex_: the file's values again when another run replaced it,
    // with this run's unwritten changes on top.
    void refresh() const;
    // On the writer: the changes written over what the file holds now;
    // memory follows the file when the write is done (older: the values of
    // its keys set before it and taken by it). made, when given, gets the
    // changes written.
    StoreResult write(const MakeChanges& make, const nlohmann::json& older, nlohmann::json* made = nullptr);
    // Changes a write took and could not make, pending again and in memory,
    // but for the keys changed or taken again since.
    void keepUnwritten(const UnwrittenChanges::Taken& taken);
    // On the writer: the keys pending, written.
    StoreResult writePending();
    // A commit's keys taken out of those pending (they are older), and the
    // change written on the writer, those older ones kept when it fails.
    UnwrittenChanges::Taken takeOlder(const std::vector<std::string>& keys);
    StoreResult writeChange(const MakeChanges& make, const UnwrittenChanges::Taken& older);

    mutable storewriter::Mutex mutex_;
    std::string path_;
    mutable nlohmann::json values_;
    // The keys this run set or removed and no write has put in the file
    // yet (a change of the same keys takes them as older): a read of the
    // file another run replaced keeps them.
    UnwrittenChanges changes_;
    mutable FileStamp stamp_;
    bool behindQueued_ = false; // a writeBehind's write not yet begun
    unsigned generation_ = 0;   // a move begins a new one
    std::atomic<unsigned> writes_{0};
};

#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

// Small file helpers shared by the persistent stores: the stores hold
// session data, so every file is private to the user (0600, folders 0700)
// and replaced atomically, never left half written. A file of a store is
// written only through StoreFile::change (storechange.h), under its
// folder's lock.

// Creates the folder and its missing parents (mode 0700). False, with errno
// saying why, on failure.
bool storefile_makeFolder(const std::string& folder);
// The folder a file path is in ("." for a bare name, "/" for one at the root).
std::string storefile_folderOf(const std::string& path);

// A name that is safe as one file or folder name: letters, digits, ".",
// "_" and "-", not starting with ".", at most 200 characters.
bool storefile_isPlainName(const std::string& name);

// The largest store file read; a bigger one is damaged.
constexpr long kStoreMaxBytes = 16L << 20;

// Which file a path names (through links): a run that replaced it made a
// new one. Missing: exists is false.
struct StoreFileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {0, 0};
    bool operator==(const StoreFileStamp& o) const;
};
StoreFileStamp storefile_stamp(const std::string& path);

// What a read found wrong with a store file, and which file that was.
struct StoreDamage
{
    std::string what; // "is not JSON", ...
    StoreFileStamp file;
};

// The whole file, or nothing. Never waits and never reads without end: the
// file is opened without blocking, and one that is not a regular file (a
// FIFO, a link to a device) or is larger than kStoreMaxBytes is damaged:
// *damage says so and which file it was (the store starts from its
// defaults; only the writer, under the folder's lock, sets it aside:
// storechange.h). Only a missing file means a store that starts empty. One
// that is there but cannot be read (another user's, an I/O error, no
// descriptor left) is kept: one line names it and the reason, the store
// starts from its defaults, and nothing is written over it for the rest of
// the run (storefile_isKept). stamp, when given, gets which file was read.
std::optional<std::string> storefile_read(const std::string& path, std::optional<StoreDamage>* damage,
                                          StoreFileStamp* stamp = nullptr);

// True once storefile_read could not read the file at path in this run.
bool storefile_isKept(const std::string& path);

// Replaces a file that is no store's (a screenshot, a download) whole: write
// fills a temporary file of the given mode beside path
// ("<path>.tmp-XXXXXX"); the file is synced and renamed over path. Opening
// and renaming failures leave errno set.
enum class StoreReplace { Done, OpenFailed, WriteFailed, RenameFailed };
StoreReplace storefile_replace(const std::string& path, unsigned mode, const std::function<bool(FILE*)>& write);

// $XDG_CONFIG_HOME/<app> or ~/.config/<app>; $XDG_DATA_HOME/<name> or
// ~/.local/share/<name>.
std::string storefile_configFolder(const std::string& app);
std::string storefile_dataFolder(const std::string& name);

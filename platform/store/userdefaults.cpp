#include "userdefaults.h"

#include "storefile.h"
#include "storereplacement.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "cryptoapi.h"

namespace {

std::mutex s_standardMutex;
std::string s_folder;
std::unique_ptr<UserDefaults> s_standard;
std::atomic<unsigned> s_generation{0};

const char* const kFileName = "/userdefaults.json";

// The files of the one store that every game shared before each had its own.
const char* const kSharedStoreFiles[] = {"userdefaults.json", "keychain.json", "localnotifications.json"};

std::string digest(const std::string& text)
{
    unsigned char sum[SHA256_DIGEST_LENGTH];
    cryptoapi().SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), sum);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 10; ++i) {
        out += hex[sum[i] >> 4];
        out += hex[sum[i] & 15];
    }
    return out;
}

// Moves the shared store into folder when that is unambiguous: the shared
// files exist, and neither this game nor any other has a folder yet.
void adoptSharedStore(const std::string& base, const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(folder, ec))
        return;
    bool shared = false;
    for (const char* name : kSharedStoreFiles)
        shared = shared || fs::is_regular_file(base + "/" + name, ec);
    if (!shared)
        return;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, ec))
        if (entry.is_directory(ec))
            return;
    if (!storefile_makeFolder(folder))
        return;
    for (const char* name : kSharedStoreFiles) {
        const std::string from = base + "/" + name;
        if (fs::is_regular_file(from, ec) && std::rename(from.c_str(), (folder + "/" + name).c_str()) != 0)
            fprintf(stderr, "store: cannot move %s into %s\n", from.c_str(), folder.c_str());
    }
    fprintf(stderr, "store: the store of earlier runs now belongs to %s\n", folder.c_str());
}

} // namespace

std::string UserDefaults::gameFolderName(const std::string& bundleIdentifier, const std::string& identity)
{
    if (!bundleIdentifier.empty())
        return storefile_isPlainName(bundleIdentifier) ? bundleIdentifier : "bundle-" + digest(bundleIdentifier);
    return "project-" + digest(identity);
}

void UserDefaults::selectGame(const std::string& bundleIdentifier, const std::string& identity)
{
    const std::string base = storefile_configFolder("velmora");
    const std::string folder = base + "/" + gameFolderName(bundleIdentifier, identity);
    adoptSharedStore(base, folder);
    setStorageFolder(folder);
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    std::lock_guard<std::mutex> lock(s_standardMutex);
    if (!s_standard) {
        if (s_folder.empty())
            s_folder = storefile_configFolder("velmora");
        s_standard = std::make_unique<UserDefaults>(s_folder + kFileName);
    }
    return *s_standard;
}

void UserDefaults::setStorageFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(s_standardMutex);
    s_folder = folder;
    ++s_generation;
    // The old object may still be referenced by a caller that fetched it
    // earlier; reload in place instead of replacing it.
    if (s_standard) {
        std::lock_guard<std::mutex> inner(s_standard->mutex_);
        s_standard->path_ = s_folder + kFileName;
        s_standard->load();
    }
}

unsigned UserDefaults::storageGeneration()
{
    return s_generation.load();
}

std::string UserDefaults::storageFolder()
{
    std::lock_guard<std::mutex> lock(s_standardMutex);
    if (s_folder.empty())
        s_folder = storefile_configFolder("velmora");
    return s_folder;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path))
{
    load();
}

namespace {

// Each member of changes set in values, a null one removed.
void applyChanges(nlohmann::json& values, const nlohmann::json& changes)
{
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null())
            values.erase(key);
        else
            values[key] = value;
    }
}

} // namespace

bool UserDefaults::FileStamp::operator==(const FileStamp& o) const
{
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

UserDefaults::FileStamp UserDefaults::stampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

void UserDefaults::load()
{
    {
        // What a run ended while writing left: the session's keys in a copy.
        StoreFolderLock lock(storefile_folderOf(path_));
        if (lock.held())
            storefile_removeStaleCopies(path_);
    }
    stamp_ = stampOf(path_);
    std::optional<nlohmann::json> stored = storefile_readJson(path_, nlohmann::json::value_t::object);
    values_ = stored ? std::move(*stored) : nlohmann::json::object();
    pending_ = nlohmann::json::object();
}

void UserDefaults::refresh() const
{
    const FileStamp now = stampOf(path_);
    if (now == stamp_)
        return;
    stamp_ = now;
    std::optional<nlohmann::json> stored = storefile_readJson(path_, nlohmann::json::value_t::object);
    if (!stored && storefile_isKept(path_))
        return; // this run goes on with its own values
    values_ = stored ? std::move(*stored) : nlohmann::json::object();
    applyChanges(values_, pending_);
}

nlohmann::json UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    const auto it = values_.find(key);
    return it == values_.end() ? nlohmann::json() : *it;
}

bool UserDefaults::hasKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    return values_.contains(key);
}

void UserDefaults::setObject(const std::string& key, const nlohmann::json& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_[key] = value;
    pending_[key] = value;
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_.erase(key);
    pending_[key] = nullptr;
}

void UserDefaults::setObjects(const nlohmann::json& changes)
{
    if (!changes.is_object())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    applyChanges(values_, changes);
    for (const auto& [key, value] : changes.items())
        pending_[key] = value;
}

namespace {

// One write at a time in this run, so an older change never lands after a
// newer one.
std::mutex s_writeMutex;

} // namespace

bool UserDefaults::write(const nlohmann::json& changes)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path = path_;
    }
    FileStamp stamp;
    nlohmann::json values;
    bool written = false;
    int cause = 0;
    if (!storefile_makeFolder(storefile_folderOf(path))) {
        cause = errno;
        fprintf(stderr, "user defaults: cannot write %s: %s\n", path.c_str(), strerror(cause));
        errno = cause;
        return false;
    }
    {
        StoreFolderLock folderLock(storefile_folderOf(path));
        if (folderLock.held())
            storefile_removeStaleCopies(path);
        // What the file holds now: another run may have changed it.
        stamp = stampOf(path);
        std::optional<nlohmann::json> stored = storefile_readJson(path, nlohmann::json::value_t::object);
        if (!stored && storefile_isKept(path)) {
            // Its reader said why; nothing is written over it.
            errno = EACCES;
            return false;
        }
        values = stored ? std::move(*stored) : nlohmann::json::object();
        nlohmann::json changed = values;
        applyChanges(changed, changes);
        // Stored texts may come from the network: never let a bad byte abort.
        written = storefile_writeAtomic(path, changed.dump(1, '\t', false, nlohmann::json::error_handler_t::replace));
        cause = errno;
        if (written) {
            values = std::move(changed);
            stamp = stampOf(path);
        }
    }
    if (!written)
        fprintf(stderr, "user defaults: cannot write %s: %s\n", path.c_str(), strerror(cause));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (path == path_) {
            values_ = std::move(values);
            applyChanges(values_, pending_);
            stamp_ = stamp;
        }
    }
    if (!written) {
        errno = cause;
        return false;
    }
    ++writes_;
    return true;
}

bool UserDefaults::synchronize()
{
    std::lock_guard<std::mutex> writeLock(s_writeMutex);
    nlohmann::json changes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changes = std::exchange(pending_, nlohmann::json::object());
    }
    if (write(changes))
        return true;
    keepUnwritten(changes);
    return false;
}

void UserDefaults::keepUnwritten(const nlohmann::json& changes)
{
    const int cause = errno;
    {
        // Kept for the next write, and in memory meanwhile; a key changed
        // again since holds its newer value.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [key, value] : changes.items()) {
            if (!pending_.contains(key)) {
                pending_[key] = value;
                if (value.is_null())
                    values_.erase(key);
                else
                    values_[key] = value;
            }
        }
    }
    errno = cause;
}

bool UserDefaults::commit(const nlohmann::json& changes)
{
    if (!changes.is_object()) {
        errno = EINVAL;
        return false;
    }
    std::lock_guard<std::mutex> writeLock(s_writeMutex);
    // A value of these keys set earlier and not yet written is older than
    // this change: it goes, and comes back only when this change fails.
    nlohmann::json older = nlohmann::json::object();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [key, value] : changes.items()) {
            if (const auto it = pending_.find(key); it != pending_.end()) {
                older[key] = *it;
                pending_.erase(it);
            }
        }
    }
    if (write(changes))
        return true;
    keepUnwritten(older);
    return false;
}

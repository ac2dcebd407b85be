#include "userdefaults.h"

#include "storefile.h"
#include "storereplacement.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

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

void UserDefaults::load()
{
    std::optional<nlohmann::json> stored = storefile_readJson(path_, nlohmann::json::value_t::object);
    values_ = stored ? std::move(*stored) : nlohmann::json::object();
}

nlohmann::json UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = values_.find(key);
    return it == values_.end() ? nlohmann::json() : *it;
}

bool UserDefaults::hasKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.contains(key);
}

void UserDefaults::setObject(const std::string& key, const nlohmann::json& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_[key] = value;
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_.erase(key);
}

void UserDefaults::setObjects(const nlohmann::json& changes)
{
    if (!changes.is_object())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null())
            values_.erase(key);
        else
            values_[key] = value;
    }
}

bool UserDefaults::synchronize()
{
    // Snapshot and write under one lock, so an older snapshot never lands
    // after a newer one.
    static std::mutex s_writeMutex;
    std::lock_guard<std::mutex> writeLock(s_writeMutex);
    std::string bytes;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored texts may come from the network: never let a bad byte abort.
        bytes = values_.dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
        path = path_;
    }
    if (!storefile_writeAtomic(path, bytes)) {
        const int cause = errno;
        if (!storefile_isKept(path))
            fprintf(stderr, "user defaults: cannot write %s: %s\n", path.c_str(), strerror(cause));
        return false;
    }
    ++writes_;
    return true;
}

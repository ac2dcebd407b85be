#include "userdefaults.h"

#include "storefile.h"
#include "storereplacement.h"

#include <cstdio>
#include <memory>

namespace {

std::mutex s_standardMutex;
std::string s_folder;
std::unique_ptr<UserDefaults> s_standard;

const char* const kFileName = "/userdefaults.json";

} // namespace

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
    // The old object may still be referenced by a caller that fetched it
    // earlier; reload in place instead of replacing it.
    if (s_standard) {
        std::lock_guard<std::mutex> inner(s_standard->mutex_);
        s_standard->path_ = s_folder + kFileName;
        s_standard->load();
    }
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
    values_ = nlohmann::json::object();
    const auto bytes = storefile_read(path_);
    if (!bytes || storefile_setAsideIfTooDeep(path_, *bytes))
        return;
    nlohmann::json parsed = nlohmann::json::parse(*bytes, nullptr, false);
    if (parsed.is_object())
        values_ = std::move(parsed);
    else
        fprintf(stderr, "user defaults: %s is not a JSON object; starting empty\n", path_.c_str());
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
        fprintf(stderr, "user defaults: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

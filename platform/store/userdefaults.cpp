#include "userdefaults.h"

#include "storefile.h"
#include "storewriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <utility>

#include "cryptoapi.h"

namespace {

// Never destroyed, as the kit's statics (docs/architecture.md, the run's
// end): a way out still reads and writes the store after the exit handlers
// might have run.
storewriter::Mutex s_standardMutex;
std::string& s_folder = *new std::string;
UserDefaults* s_standard = nullptr;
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
    // A game's folder; the store's copies are no game's.
    for (const fs::directory_entry& entry : fs::directory_iterator(base, ec))
        if (entry.is_directory(ec) && entry.path().filename() != kStoreCopiesFolder)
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
    std::lock_guard<storewriter::Mutex> lock(s_standardMutex);
    if (!s_standard) {
        if (s_folder.empty())
            s_folder = storefile_configFolder("velmora");
        s_standard = new UserDefaults(s_folder + kFileName);
    }
    return *s_standard;
}

void UserDefaults::setStorageFolder(const std::string& folder)
{
    // The writes asked for the old folder are made there first, waited for
    // holding no lock: the writer's jobs may read the standard defaults.
    storewriter::drain();
    std::lock_guard<storewriter::Mutex> lock(s_standardMutex);
    s_folder = folder;
    ++s_generation;
    // The old object may still be referenced by a caller that fetched it
    // earlier; reload in place instead of replacing it.
    if (s_standard)
        s_standard->reload(s_folder + kFileName);
}

unsigned UserDefaults::storageGeneration()
{
    return s_generation.load();
}

std::string UserDefaults::storageFolder()
{
    std::lock_guard<storewriter::Mutex> lock(s_standardMutex);
    if (s_folder.empty())
        s_folder = storefile_configFolder("velmora");
    return s_folder;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path))
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    load();
}

UserDefaults::~UserDefaults()
{
    // The writer's jobs for this object end first.
    storewriter::drain();
}

void UserDefaults::moveTo(const std::string& path)
{
    // Writes asked for the old file are made there first.
    storewriter::drain();
    reload(path);
}

void UserDefaults::reload(const std::string& path)
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    path_ = path;
    ++generation_;
    load();
}

std::string UserDefaults::path() const
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    return path_;
}

namespace {

StoreFile fileAt(const std::string& path)
{
    return StoreFile(path, nlohmann::json::value_t::object);
}

} // namespace

void UserDefaults::load()
{
    const StoreFile file = fileAt(path_);
    // What a run ended while writing left: the session's keys in a copy.
    file.sweep();
    stamp_ = storefile_stamp(path_);
    std::optional<nlohmann::json> stored = file.read();
    values_ = stored ? std::move(*stored) : nlohmann::json::object();
    changes_.clear();
}

void UserDefaults::refresh() const
{
    const FileStamp now = storefile_stamp(path_);
    if (now == stamp_)
        return;
    stamp_ = now;
    std::optional<nlohmann::json> stored = fileAt(path_).read();
    if (!stored && storefile_isKept(path_))
        return; // this run goes on with its own values
    values_ = stored ? std::move(*stored) : nlohmann::json::object();
    unwrittenchanges_apply(values_, changes_.unwritten());
}

nlohmann::json UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    refresh();
    const auto it = values_.find(key);
    return it == values_.end() ? nlohmann::json() : *it;
}

bool UserDefaults::hasKey(const std::string& key) const
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    refresh();
    return values_.contains(key);
}

void UserDefaults::setObject(const std::string& key, const nlohmann::json& value)
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    values_[key] = value;
    changes_.set(key, value);
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    values_.erase(key);
    changes_.set(key, nullptr);
}

void UserDefaults::setObjects(const nlohmann::json& changes)
{
    if (!changes.is_object())
        return;
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    unwrittenchanges_apply(values_, changes);
    for (const auto& [key, value] : changes.items())
        changes_.set(key, value);
}

StoreResult UserDefaults::write(const MakeChanges& make, const nlohmann::json& older, nlohmann::json* made)
{
    std::string path;
    unsigned generation = 0;
    {
        std::lock_guard<storewriter::Mutex> lock(mutex_);
        path = path_;
        generation = generation_;
    }
    bool changed = false;
    nlohmann::json changes;
    const StoreResult result = fileAt(path).change(
        [&](nlohmann::json& values) {
            nlohmann::json seen = values;
            {
                std::lock_guard<storewriter::Mutex> lock(mutex_);
                unwrittenchanges_apply(seen, changes_.pending());
            }
            changes = make(seen);
            changed = changes.is_object() && !changes.empty();
            if (changed)
                unwrittenchanges_apply(values, changes);
            return changed;
        },
        [&](const nlohmann::json& values) {
            // Under the folder's lock: the file is this value.
            const FileStamp stamp = storefile_stamp(path);
            std::lock_guard<storewriter::Mutex> lock(mutex_);
            if (generation != generation_)
                return;
            // What it wrote, and the older values of those keys it took,
            // are the file's now; not a key set again since.
            if (changed)
                changes_.written(changes, older);
            values_ = values;
            unwrittenchanges_apply(values_, changes_.unwritten());
            stamp_ = stamp;
        });
    if (!result) {
        // A file kept unread: its reader said why, once.
        if (!storefile_isKept(path))
            fprintf(stderr, "store: cannot write %s: %s\n", path.c_str(), result.reason.c_str());
        return result;
    }
    if (changed)
        ++writes_;
    if (made)
        *made = changed ? std::move(changes) : nlohmann::json::object();
    return result;
}

StoreResult UserDefaults::writePending()
{
    UnwrittenChanges::Taken taken;
    {
        std::lock_guard<storewriter::Mutex> lock(mutex_);
        behindQueued_ = false;
        taken = changes_.takePending();
    }
    StoreResult result =
        write([&taken](const nlohmann::json&) { return taken.changes; }, nlohmann::json::object());
    if (!result)
        keepUnwritten(taken);
    return result;
}

void UserDefaults::keepUnwritten(const UnwrittenChanges::Taken& taken)
{
    // Kept for the next write, and in memory meanwhile; a key changed again
    // since holds its newer value.
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    unwrittenchanges_apply(values_, changes_.giveBack(taken));
}

void UserDefaults::writeBehind()
{
    {
        std::lock_guard<storewriter::Mutex> lock(mutex_);
        // One write takes every key changed before it begins.
        if (behindQueued_ || !changes_.hasPending())
            return;
        behindQueued_ = true;
    }
    storewriter::post([this] { writePending(); });
}

namespace {

// Runs job on the writer and waits for its outcome (at once on the writer).
StoreResult waitFor(std::function<StoreResult()> job)
{
    if (storewriter::isWriterThread())
        return job();
    auto outcome = std::make_shared<std::promise<StoreResult>>();
    std::future<StoreResult> answer = outcome->get_future();
    storewriter::post([outcome, job = std::move(job)] { outcome->set_value(job()); });
    storewriter::checkMayWait();
    return answer.get();
}

} // namespace

bool UserDefaults::synchronize()
{
    const StoreResult result = waitFor([this] { return writePending(); });
    errno = result.error;
    return static_cast<bool>(result);
}

UnwrittenChanges::Taken UserDefaults::takeOlder(const std::vector<std::string>& keys)
{
    // A value of these keys set earlier and not yet written is older than
    // the change: it goes, and comes back only when the change fails or
    // leaves that key as it was. Until then it is what this run reads.
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    return changes_.takePending(keys);
}

StoreResult UserDefaults::writeChange(const MakeChanges& make, const UnwrittenChanges::Taken& older)
{
    nlohmann::json made;
    StoreResult result = write(make, older.changes, &made);
    if (!result) {
        keepUnwritten(older);
        return result;
    }
    // An older value of a key the change left as the file held it is still
    // this run's to write.
    UnwrittenChanges::Taken left{nlohmann::json::object(), older.at};
    for (const auto& [key, value] : older.changes.items())
        if (!made.contains(key))
            left.changes[key] = value;
    if (!left.changes.empty()) {
        keepUnwritten(left);
        writeBehind();
    }
    return result;
}

namespace {

std::vector<std::string> keysOf(const nlohmann::json& changes)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : changes.items())
        keys.push_back(key);
    return keys;
}

} // namespace

void UserDefaults::commit(const std::vector<std::string>& keys, MakeChanges make,
                          std::function<void(const StoreResult&)> done)
{
    storewriter::post([this, make = std::move(make), older = takeOlder(keys), done = std::move(done)] {
        const StoreResult result = writeChange(make, older);
        if (done)
            done(result);
    });
}

void UserDefaults::commit(const nlohmann::json& changes, std::function<void(const StoreResult&)> done)
{
    if (!changes.is_object()) {
        if (done)
            done(StoreResult::failed(EINVAL, strerror(EINVAL)));
        return;
    }
    commit(keysOf(changes), [changes](const nlohmann::json&) { return changes; }, std::move(done));
}

StoreResult UserDefaults::commit(const nlohmann::json& changes)
{
    if (!changes.is_object())
        return StoreResult::failed(EINVAL, strerror(EINVAL));
    return waitFor([this, changes, older = takeOlder(keysOf(changes))] {
        return writeChange([&changes](const nlohmann::json&) { return changes; }, older);
    });
}

#include "pasteboard.h"

#include "storechange.h"
#include "storefile.h"
#include "storewriter.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace {

storewriter::Mutex s_mutex;
// Never destroyed: a way out may write a pasteboard after the exit handlers.
std::string& s_folder = *new std::string;

// Items set and not yet written, by path: what this run reads meanwhile.
// Never destroyed: the writer may still be making its writes on the way out.
std::map<std::string, nlohmann::json>& unwritten()
{
    static auto* items = new std::map<std::string, nlohmann::json>;
    return *items;
}

StoreFile fileAt(const std::string& path)
{
    return StoreFile(path, nlohmann::json::value_t::object);
}

// The item in memory at once, in the file behind (storewriter.h); one that
// cannot be written stays this run's.
void putBehind(const std::string& path, const nlohmann::json& item)
{
    unwritten()[path] = item;
    storewriter::post([path, item] {
        const StoreResult result = fileAt(path).change([&item](nlohmann::json& value) {
            value = item;
            return true;
        });
        if (!result) {
            if (!storefile_isKept(path))
                fprintf(stderr, "store: cannot write %s: %s\n", path.c_str(), result.reason.c_str());
            return;
        }
        std::lock_guard<storewriter::Mutex> lock(s_mutex);
        const auto it = unwritten().find(path);
        if (it != unwritten().end() && it->second == item)
            unwritten().erase(it); // not set again since
    });
}

} // namespace

void Pasteboard::setStorageFolder(const std::string& folder)
{
    std::lock_guard<storewriter::Mutex> lock(s_mutex);
    s_folder = folder;
}

std::string Pasteboard::storageFolder()
{
    std::lock_guard<storewriter::Mutex> lock(s_mutex);
    if (s_folder.empty())
        s_folder = storefile_dataFolder("velmora-pasteboards");
    return s_folder;
}

Pasteboard::Pasteboard(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path))
{
}

std::unique_ptr<Pasteboard> Pasteboard::pasteboardWithName(const std::string& name, bool create)
{
    if (!storefile_isPlainName(name))
        return nullptr;
    const std::string path = storageFolder() + "/" + name;
    std::lock_guard<storewriter::Mutex> lock(s_mutex);
    if (!unwritten().count(path) && !fileAt(path).read()) {
        if (!create || storefile_isKept(path))
            return nullptr;
        putBehind(path, nlohmann::json::object());
    }
    return std::unique_ptr<Pasteboard>(new Pasteboard(name, path));
}

std::optional<nlohmann::json> Pasteboard::dataForType(const std::string& type) const
{
    std::lock_guard<storewriter::Mutex> lock(s_mutex);
    const auto kept = unwritten().find(path_);
    const std::optional<nlohmann::json> item =
        kept != unwritten().end() ? std::optional<nlohmann::json>(kept->second) : fileAt(path_).read();
    if (!item)
        return std::nullopt;
    const auto t = item->find("type");
    const auto data = item->find("data");
    if (t == item->end() || data == item->end() || !t->is_string() || *t != type)
        return std::nullopt;
    return *data;
}

void Pasteboard::setData(const nlohmann::json& data, const std::string& type)
{
    std::lock_guard<storewriter::Mutex> lock(s_mutex);
    putBehind(path_, {{"type", type}, {"data", data}});
}

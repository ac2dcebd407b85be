#include "pasteboard.h"

#include "storefile.h"
#include "storereplacement.h"

#include <mutex>

namespace {

std::mutex s_mutex;
std::string s_folder;

} // namespace

void Pasteboard::setStorageFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_folder = folder;
}

std::string Pasteboard::storageFolder()
{
    std::lock_guard<std::mutex> lock(s_mutex);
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
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!storefile_read(path)) {
        if (!create || !storefile_writeAtomic(path, "{}"))
            return nullptr;
    }
    return std::unique_ptr<Pasteboard>(new Pasteboard(name, path));
}

std::optional<nlohmann::json> Pasteboard::dataForType(const std::string& type) const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    const std::optional<nlohmann::json> item = storefile_readJson(path_, nlohmann::json::value_t::object);
    if (!item)
        return std::nullopt;
    const auto t = item->find("type");
    const auto data = item->find("data");
    if (t == item->end() || data == item->end() || !t->is_string() || *t != type)
        return std::nullopt;
    return *data;
}

bool Pasteboard::setData(const nlohmann::json& data, const std::string& type)
{
    const nlohmann::json item = {{"type", type}, {"data", data}};
    std::lock_guard<std::mutex> lock(s_mutex);
    return storefile_writeAtomic(path_, item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

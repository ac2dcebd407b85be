// The kit's store files as a damaged or crafted disk may hold them: the user
// defaults, the keychain file and a pasteboard, each read at start, then
// written back by the store's own writer (its thread, waited for).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "keychainitem.h"
#include "pasteboard.h"
#include "storewriter.h"
#include "tempfolder.h"
#include "userdefaults.h"

namespace {

const std::string& folder()
{
    static const std::string path = [] {
        std::string made = fuzzTempFolder("fuzz_kitstore");
        UserDefaults::setStorageFolder(made);
        Pasteboard::setStorageFolder(made);
        return made;
    }();
    return path;
}

// Each damaged file is set aside under a name of its own: dropped after each
// input, so that every input finds the same folder.
void dropSetAside(const std::string& dir)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        if (entry.path().filename().string().find(".damaged") != std::string::npos)
            std::filesystem::remove(entry.path(), error);
}

void put(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = folder();
    const std::string defaults = dir + "/userdefaults.json";
    put(defaults, data, size);
    {
        UserDefaults store(defaults);
        store.objectForKey("loginType");
        store.setObject("fuzz", 1);
        store.synchronize();
    }
    put(KeychainItem::storagePath(), data, size);
    {
        KeychainItem item("fuzz");
        item.account();
        item.setAccount("secret");
        storewriter::drain(); // written behind
    }
    put(dir + "/fuzzboard", data, size);
    if (auto board = Pasteboard::pasteboardWithName("fuzzboard", false)) {
        board->dataForType("fuzz");
        board->setData(1, "fuzz");
        storewriter::drain();
    }
    dropSetAside(dir);
    return 0;
}

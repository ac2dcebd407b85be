#pragma once

// More of the stores' file helpers (storefile.h): replacing a file in steps
// and reading a store's JSON.

#include "storefile.h"

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The deepest nesting a store's JSON file may have: the stores' writers and
// readers recurse once per level.
constexpr int kStoreMaxDepth = 256;

// A store's JSON file (storefile_read): its value when it is JSON of the
// given type nested at most maxDepth levels. Any other text is damaged, as
// *damage says: never written over, so the store starts from its defaults.
// Nothing when there is no file, it cannot be read or it is damaged.
std::optional<nlohmann::json> storefile_readJson(const std::string& path, nlohmann::json::value_t type,
                                                 int maxDepth, std::optional<StoreDamage>* damage);

// storefile_replace in steps, for a writer that fills the file over time (a
// download): open makes the temporary file beside path, close syncs and
// closes it, commit renames it over path; whatever is not committed is
// removed by discard or the destructor, so the file at path stays as it was.
// Failures leave errno set. Not shared between threads.
class StoreReplacement
{
public:
    StoreReplacement() = default;
    StoreReplacement(const StoreReplacement&) = delete;
    StoreReplacement& operator=(const StoreReplacement&) = delete;
    ~StoreReplacement() { discard(); }

    // Null when the temporary file cannot be made.
    FILE* open(const std::string& path, unsigned mode);
    FILE* file() const { return file_; }
    bool close();
    bool commit();
    void discard();

private:
    std::string path_, temp_;
    FILE* file_ = nullptr;
};

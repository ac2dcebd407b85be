#include "unwrittenchanges.h"

#include <utility>

void UnwrittenChanges::set(const std::string& key, const nlohmann::json& value)
{
    pending_[key] = value;
    unwritten_[key] = value;
}

nlohmann::json UnwrittenChanges::takePending()
{
    return std::exchange(pending_, nlohmann::json::object());
}

nlohmann::json UnwrittenChanges::takePending(const std::vector<std::string>& keys)
{
    nlohmann::json taken = nlohmann::json::object();
    for (const std::string& key : keys) {
        if (const auto it = pending_.find(key); it != pending_.end()) {
            taken[key] = *it;
            pending_.erase(it);
        }
    }
    return taken;
}

void UnwrittenChanges::written(const nlohmann::json& changes, const nlohmann::json& older)
{
    for (const auto& [key, value] : changes.items()) {
        const auto kept = unwritten_.find(key);
        const auto old = older.find(key);
        if (kept != unwritten_.end() && !pending_.contains(key) &&
            (*kept == value || (old != older.end() && *kept == *old)))
            unwritten_.erase(kept);
    }
}

nlohmann::json UnwrittenChanges::giveBack(const nlohmann::json& changes)
{
    nlohmann::json given = nlohmann::json::object();
    for (const auto& [key, value] : changes.items()) {
        if (!pending_.contains(key)) {
            set(key, value);
            given[key] = value;
        }
    }
    return given;
}

void UnwrittenChanges::clear()
{
    pending_ = nlohmann::json::object();
    unwritten_ = nlohmann::json::object();
}

void unwrittenchanges_apply(nlohmann::json& values, const nlohmann::json& changes)
{
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null())
            values.erase(key);
        else
            values[key] = value;
    }
}

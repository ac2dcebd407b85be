/*
 * Tracks a store's changes by key in two objects, pending (no write has taken them) and unwritten
 * (not yet in the file), while a private clock stamps when each key was last set or taken. set
 * puts a key in both, takePending hands a write its changes with the clock, written drops what
 * reached the file, and giveBack restores a failed write's changes unless a later stamp beat it.
 */
#include "unwrittenchanges.h"

#include <utility>

void UnwrittenChanges::set(const std::string& key, const nlohmann::json& value)
{
    pending_[key] = value;
    unwritten_[key] = value;
    changedAt_[key] = ++clock_;
}

UnwrittenChanges::Taken UnwrittenChanges::takePending()
{
    // The clock is not advanced, so any set after this take stamps a later time than at and wins
    // in giveBack.
    return Taken{std::exchange(pending_, nlohmann::json::object()), clock_};
}

UnwrittenChanges::Taken UnwrittenChanges::takePending(const std::vector<std::string>& keys)
{
    Taken taken;
    // A fresh tick puts this take after every earlier take: a whole take at 5, then this one at 6,
    // leaves these keys out of that take's giveBack.
    ++clock_;
    for (const std::string& key : keys) {
        if (const auto it = pending_.find(key); it != pending_.end()) {
            taken.changes[key] = *it;
            pending_.erase(it);
            changedAt_[key] = clock_;
        } else if (const auto inFlight = unwritten_.find(key); inFlight != unwritten_.end()) {
            // Another write has it: if that one fails, this change is the
            // later one.
            taken.changes[key] = *inFlight;
            changedAt_[key] = clock_;
        }
    }
    taken.at = clock_;
    return taken;
}

void UnwrittenChanges::written(const nlohmann::json& changes, const nlohmann::json& older)
{
    for (const auto& [key, value] : changes.items()) {
        const auto kept = unwritten_.find(key);
        const auto old = older.find(key);
        // Erased only when no new change is pending and the value kept is the one written or one
        // taken as older.
        if (kept != unwritten_.end() && !pending_.contains(key) &&
            (*kept == value || (old != older.end() && *kept == *old)))
            unwritten_.erase(kept);
    }
}

nlohmann::json UnwrittenChanges::giveBack(const Taken& taken)
{
    nlohmann::json given = nlohmann::json::object();
    for (const auto& [key, value] : taken.changes.items()) {
        const auto changed = changedAt_.find(key);
        // Equal stamps pass, so a take by keys can give back its own keys.
        if (!pending_.contains(key) && (changed == changedAt_.end() || changed->second <= taken.at)) {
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
    changedAt_.clear();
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

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// This run's changes of a store file that no write has put in the file yet,
// by key (a null value: the key removed). The user defaults keep their keys
// in one; the local notifications keep their records, by identifier.
//
// A change is pending until a write takes it, and unwritten until that write
// has put it in the file: every read of the file meanwhile (another run
// replaced it) has the unwritten changes laid over it, so that this run
// never sees its own change undone. A write that fails gives its changes
// back, pending for the next write, but for the keys changed again since,
// or named by a change asked since (a commit that takes them as older): the
// latest change of a key wins, whenever the writes end.
//
// Not thread-safe: its owner's lock guards it.
class UnwrittenChanges
{
public:
    // key changed to value (null: removed).
    void set(const std::string& key, const nlohmann::json& value);

    bool hasPending() const { return !pending_.empty(); }
    // The changes no write has taken.
    const nlohmann::json& pending() const { return pending_; }
    // Every change not yet in the file, pending or taken: what a read of
    // the file lays over it.
    const nlohmann::json& unwritten() const { return unwritten_; }

    // What a write took, and when: a change made or asked later wins over
    // it when it is given back.
    struct Taken
    {
        nlohmann::json changes = nlohmann::json::object();
        uint64_t at = 0;
    };
    // A write takes every pending change.
    Taken takePending();
    // Or those of the keys named (older than the change that takes them),
    // with the value another write has taken and not yet put in the file:
    // older too, and not given back by that write when it fails.
    Taken takePending(const std::vector<std::string>& keys);

    // A write put changes in the file (and took older, the values of those
    // keys set before it): they are no longer unwritten, but for a key set
    // again since.
    void written(const nlohmann::json& changes, const nlohmann::json& older = nlohmann::json::object());
    // A write of what it took failed: pending again, but for the keys set
    // or taken again since. Returns those given back.
    nlohmann::json giveBack(const Taken& taken);

    void clear();

private:
    nlohmann::json pending_ = nlohmann::json::object();
    nlohmann::json unwritten_ = nlohmann::json::object();
    // When each key was last set or taken by a change, on a clock of this
    // set's own.
    std::map<std::string, uint64_t> changedAt_;
    uint64_t clock_ = 0;
};

// Each member of changes set in values, a null one removed.
void unwrittenchanges_apply(nlohmann::json& values, const nlohmann::json& changes);

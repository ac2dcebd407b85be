#pragma once

#include "storereplacement.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The one way a file of a store is written. Two runs of one game share its
// store folder; every file there (the user defaults, the keychain, the
// local notifications, a pasteboard) is changed by StoreFile::change and by
// nothing else, which keeps the same rules for all of them:
//
//   1. the folder's lock is had, in this run's turn (storelock.h), or the
//      change fails: the wait has an end (storefile_lockWait), and nothing
//      is written without it, so no run's change is undone by another's;
//   2. this file's copies that a run ended while writing left are swept;
//   3. the file is read again, and the change is made to what it holds now
//      (each writer changes only what its run changed); a damaged file is
//      set aside first, as nothing else does it: a read without the lock
//      that finds damage leaves the file to the writer, which sets it aside
//      under the lock if it is still that file (another run's write since
//      is never moved);
//   4. the result is written to a copy, synced and renamed over the file.
//
// The copies are made in a folder of the store's own beside the file,
// "<folder>/.store-copies", so that the sweep takes only what the store
// made: a user's file beside the store stays, whatever its name. The lock
// that steps 2 to 4 need exists only as a value that proves it is held
// (StoreLock): no path writes a store file without it.
//
// Blocking (the lock, two syncs): run from the store's writer thread
// (storewriter.h), never from the game's.

// What a change of a store file came to.
struct StoreResult
{
    int error = 0;      // errno's code of the failure, 0 when done
    std::string reason; // the failure in words, as the caller reports it

    explicit operator bool() const { return error == 0; }
    static StoreResult failed(int error, std::string reason) { return StoreResult{error, std::move(reason)}; }
};

// The folder of copies the store keeps beside its files.
constexpr const char* kStoreCopiesFolder = ".store-copies";

class StoreFile
{
public:
    // A file holding one JSON value of the given type.
    StoreFile(std::string path, nlohmann::json::value_t type, int maxDepth = kStoreMaxDepth);

    const std::string& path() const { return path_; }
    std::string folder() const;

    // What the file holds now, read without the lock (a reader sees one
    // whole file or the other); nothing when it is missing, cannot be read
    // or is damaged (storefile_readJson: the writer sets it aside, step 3).
    std::optional<nlohmann::json> read() const;

    // Steps 1 to 4 above. edit gets what the file holds now (the type's
    // empty value when there is none) and changes it; returning false it
    // writes nothing, which is done. A file that is there but cannot be
    // read is never written over (storefile_isKept): that fails. When done,
    // written, when given, gets the value the file now holds, still under
    // the lock (so that what it notes of the file is this value's).
    //
    // edit and written run on the writer, holding the folder's lock, while
    // the game's thread may be waiting for the writer (a move of the
    // standard defaults, a change asked with its answer awaited): they work
    // on the value and on what their caller captured before the change was
    // queued (the folder, this run's names), and take no lock but the
    // stores' own ones that no thread holds while it waits for the writer
    // (storewriter::Mutex, which checks it). They ask nothing of the game's
    // objects, the standard defaults' folder included.
    StoreResult change(const std::function<bool(nlohmann::json&)>& edit,
                       const std::function<void(const nlohmann::json&)>& written = {}) const;

    // Step 2 alone, at a start, when the lock can be had at once: a copy
    // another run is writing is its own until it lets the lock go.
    void sweep() const;

private:
    std::string path_;
    nlohmann::json::value_t type_;
    int maxDepth_;
};

// How long a change waits for the folder's lock that another run holds:
// $VELMORA_STORE_WAIT seconds when set (0.1 to 3600), else 20 s, which a
// slow disk's writes of the other run fit in many times over.
std::chrono::milliseconds storefile_lockWait();
void storefile_setLockWait(std::chrono::milliseconds wait);

// After this, no change waits for the lock past the moment given (the run
// is ending; storewriter.h), until it is cleared with nullopt.
void storefile_setLockDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
std::optional<std::chrono::steady_clock::time_point> storefile_lockDeadline();

// The time this process's changes have spent waiting for other runs' locks,
// in all, the wait under way included: a mark a write takes when it is
// asked (storewriter.h).
std::chrono::steady_clock::duration storefile_lockWaited();

// While one lives, the changes its thread makes wait for the lock only what
// is left of the bound after the waits since the mark given: a write asked
// while the writer waited for a run that kept the lock has waited as long,
// and a call's write waits one bound in all, however many writes waited
// before it.
class StoreLockBound
{
public:
    explicit StoreLockBound(std::chrono::steady_clock::duration waitedWhenAsked);
    ~StoreLockBound();
    StoreLockBound(const StoreLockBound&) = delete;
    StoreLockBound& operator=(const StoreLockBound&) = delete;

    // The end of a wait that starts now for the bound given, under the
    // innermost bound of this thread (none: no cut).
    static std::optional<std::chrono::steady_clock::time_point> endOf(std::chrono::steady_clock::time_point start,
                                                                      std::chrono::milliseconds wait);

private:
    std::optional<std::chrono::steady_clock::duration> outer_;
};

#pragma once

#include <vector>

class GReferenced;

// Stack of deferred-unref pools. Whoever delivers events opens a pool, takes
// a reference on each receiver and hands it to the pool, so a listener may
// drop any object still to be visited; closing the pool releases them. The
// application owns one stack; the timer queue uses it too, which is why it
// lives below the scene graph. Main thread only.
class UnrefPools
{
public:
    typedef std::vector<GReferenced*> Pool;

    UnrefPools() = default;
    // Deletes the pool vectors without releasing what they still hold.
    ~UnrefPools();

    UnrefPools(const UnrefPools&) = delete;
    UnrefPools& operator=(const UnrefPools&) = delete;

    // Opens a pool (reusing an emptied one) and returns it.
    Pool* push();
    // Appends obj to the innermost open pool; a pool must be open.
    void defer(GReferenced* obj);
    // Closes pools from the innermost outwards, releasing their objects in
    // insertion order, until pool has been closed or none is open.
    void pop(Pool* pool);

    bool empty() const { return active_.empty(); }

private:
    std::vector<Pool*> active_; // innermost last
    std::vector<Pool*> spare_;
};

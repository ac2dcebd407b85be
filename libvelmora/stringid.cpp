/*
 * Hands out small integer ids for names through one process-wide instance. The constructor seeds
 * the table with the fixed predefined ids. id returns a known name's id, or copies an unknown name
 * and gives it the id after last_. The map compares keys by content, so the same name gets the
 * same id whatever pointer the caller passes. The copies in names_ hold the key storage until the
 * instance is destroyed.
 */
#include "stringid.h"

#include <cstdlib>
#include <new>

namespace {

// Two names may share an id: complete and soundComplete both map to 1, so they are aliases of one
// event.
struct Predefined
{
    const char* name;
    int id;
};

// The easing names index the movie clip's curve table, so these ids are
// fixed, gaps included.
const Predefined predefined[] = {
    {"enterFrame", 0},
    {"complete", 1},
    {"soundComplete", 1},

    {"x", 2},
    {"y", 3},
    {"rotation", 4},
    {"scale", 5},
    {"scaleX", 6},
    {"scaleY", 7},
    {"anchorX2", 8},
    {"anchorY2", 9},
    {"refX", 10},
    {"refY", 11},
    {"alpha", 12},
    {"redMultiplier", 13},
    {"greenMultiplier", 14},
    {"blueMultiplier", 15},
    {"alphaMultiplier", 16},

    {"linear", 17},
    {"inQuadratic", 18},
    {"outQuadratic", 19},
    {"inOutQuadratic", 20},
    {"inCubic", 22},
    {"outCubic", 23},
    {"inOutCubic", 24},
    {"inQuartic", 26},
    {"outQuartic", 27},
    {"inOutQuartic", 28},
    {"inQuintic", 30},
    {"outQuintic", 31},
    {"inOutQuintic", 32},
    {"inSine", 34},
    {"outSine", 35},
    {"inOutSine", 36},
    {"inExponential", 38},
    {"outExponential", 39},
    {"inOutExponential", 40},
    {"inCircular", 42},
    {"outCircular", 43},
    {"inOutCircular", 44},
    {"inElastic", 46},
    {"outElastic", 47},
    {"inOutElastic", 48},
    {"inBack", 50},
    {"outBack", 51},
    {"inOutBack", 52},
    {"outBounce", 54},
    {"inBounce", 55},
    {"inOutBounce", 56},
};

} // namespace

StringId& StringId::instance()
{
    static StringId instance;
    return instance;
}

// last_ starts at 62, and id pre-increments it, so the first new name gets 63. That stays above
// the largest predefined id, 56.
StringId::StringId() : last_(62)
{
    for (const Predefined& p : predefined)
        ids_[p.name] = p.id;
}

StringId::~StringId()
{
    for (char* name : names_)
        std::free(name);
}

int StringId::id(const char* name)
{
    // ltstr compares contents, so a caller's temporary buffer finds the entry keyed by an earlier
    // copy.
    auto it = ids_.find(name);
    if (it != ids_.end())
        return it->second;

    // The caller's string may not outlive the table: keep a copy.
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, name, length + 1);
    names_.push_back(copy);

    // Ids count upward with no reuse: the second and third new names get 64 and 65.
    ++last_;
    ids_[copy] = last_;
    return last_;
}

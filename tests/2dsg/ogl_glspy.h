#pragma once

#include <string>
#include <vector>

// Records the GL calls that the state cache is meant to save, while a
// GlSpyScope is alive; the calls still reach the real GL. The recording
// functions replace the library's symbols in this test binary only.
namespace glspy {

struct Call
{
    std::string name;
    float args[4];
};

std::vector<Call>& calls();
// Calls recorded with the given name, in order.
std::vector<Call> named(const char* name);
int count(const char* name);

class Scope
{
public:
    Scope();
    ~Scope();
};

} // namespace glspy

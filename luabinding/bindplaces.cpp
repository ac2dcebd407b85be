#include "bindplaces.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<BindFunction>& place(BindPlace p)
{
    static std::vector<BindFunction> places[BIND_PLACE_COUNT];
    return places[p];
}

} // namespace

void bindplaces_add(BindPlace p, BindFunction fn)
{
    if (p < 0 || p >= BIND_PLACE_COUNT || !fn)
        return;
    auto& list = place(p);
    if (std::find(list.begin(), list.end(), fn) == list.end())
        list.push_back(fn);
}

void bindplaces_clear()
{
    for (int p = 0; p < BIND_PLACE_COUNT; ++p)
        place(static_cast<BindPlace>(p)).clear();
}

int bindplaces_run(lua_State* L, BindPlace p)
{
    if (p < 0 || p >= BIND_PLACE_COUNT)
        return 0;
    // A copy: a binder may not add to the list it runs from, but be safe if one does.
    const std::vector<BindFunction> list = place(p);
    for (BindFunction fn : list)
        fn(L);
    return static_cast<int>(list.size());
}

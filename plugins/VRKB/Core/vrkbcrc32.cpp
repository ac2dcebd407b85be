/*
 * Builds at compile time a 256-entry lookup table for the most-significant-bit-first CRC with
 * polynomial 0x04C11DB7. vrkb_crc32 folds each byte through the table, starting from an all-ones
 * register, and the Lua function hash returns the result as unsigned decimal text.
 */
#include "vrkbcrc32.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // The byte sits in the top eight bits, because bits are shifted out from the most
        // significant end.
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

int hash(lua_State* L)
{
    size_t size = 0;
    const char* text = "";
    // Nil, booleans and tables hash as the empty string.
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
        text = lua_tolstring(L, 1, &size);
    char digits[16];
    // Sixteen bytes hold the largest value, 4294967295 (ten digits), plus its terminator.
    std::snprintf(digits, sizeof(digits), "%u", static_cast<unsigned>(vrkb_crc32(text, size)));
    lua_pushstring(L, digits);
    return 1;
}

} // namespace

uint32_t vrkb_crc32(const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t r = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        r = kTable[(r >> 24) ^ bytes[i]] ^ (r << 8);
    return r;
}

void vrkb_registerCrc32(lua_State* L, int table)
{
    lua_newtable(L);
    lua_pushcfunction(L, hash);
    lua_setfield(L, -2, "hash");
    lua_setfield(L, table, "crc32");
}

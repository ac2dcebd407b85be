#pragma once

// "vrkb".crc32: the CRC-32 of a string, computed at once.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

// CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, register
// starting at 0xFFFFFFFF, no reflection and no final XOR.
uint32_t vrkb_crc32(const void* data, size_t size);

// Sets table.crc32 = {hash = ...}. hash(text) returns the CRC as decimal
// text; a number is hashed as its string form, anything else as "".
void vrkb_registerCrc32(lua_State* L, int table);

/*
 * Binds the Lua class "TileMap", registered under "Sprite", and puts its FLIP_ constants on the
 * class metatable. The constructor checks the grid size, both per side and as a cell count, and
 * the tile and display sizes before building the map. getTile, setTile and clearTile turn the
 * script's 1-based cell and sheet positions into the map's 0-based ones. getTile turns them back,
 * reporting an empty cell as three nils, and clearTile writes that empty marker. shift passes its
 * offsets straight to the map.
 */
#include "tilemapbinder.h"

#include <climits>

#include "binderutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "texturebase.h"
#include "texturebasebinder.h"
#include "tilemap.h"

namespace {

// A 1-based grid or sheet position as a 0-based int; positions no int can
// hold become -1, which the grid refuses with its own status.
int zeroBased(lua_Integer position)
{
    // The bounds keep position - 1 inside int. For example, 1 becomes 0, 2147483648 becomes
    // INT_MAX, and 0 and 2^40 both become -1.
    return position >= static_cast<lua_Integer>(INT_MIN) + 1 && position <= static_cast<lua_Integer>(INT_MAX) + 1
               ? static_cast<int>(position - 1)
               : -1;
}

// A sheet position, stored as given: out of int range is an argument error.
int sheetPosition(lua_State* L, int index)
{
    const lua_Integer value = binderutil_checkInteger(L, index);
    // These are the same bounds as zeroBased, but here a position outside them raises an argument
    // error instead of becoming -1. Position 1 is stored as 0.
    if (value < static_cast<lua_Integer>(INT_MIN) + 1 || value > static_cast<lua_Integer>(INT_MAX) + 1)
        luautil_argError(L, index, "tile position out of range");
    return static_cast<int>(value - 1);
}

// Tile and cell sizes divide positions when drawing: zero or less is
// refused.
int checkTileSize(lua_State* L, int index, lua_Integer value)
{
    // Values above INT_MAX are refused here too, with the same message, so the cast below cannot
    // wrap.
    if (value <= 0 || value > INT_MAX)
        luautil_argError(L, index, "tile size must be greater than 0");
    return static_cast<int>(value);
}

int checkGridSize(lua_State* L, int index)
{
    const lua_Integer value = binderutil_checkInteger(L, index);
    // A side of 0 is accepted. Each side alone is limited to kMaxCells, and the product of the two
    // is checked in create.
    if (value < 0 || value > TileMap::kMaxCells)
        luautil_argError(L, index, "grid size out of range");
    return static_cast<int>(value);
}

int create(lua_State* L)
{
    LuaStackGuard guard(L, "TileMapBinder::create", 1);
    const int width = checkGridSize(L, 1);
    const int height = checkGridSize(L, 2);
    // Two sides that each pass checkGridSize can still multiply past kMaxCells, and past int
    // range, so the product is formed in long long.
    if (static_cast<long long>(width) * height > TileMap::kMaxCells)
        luautil_argError(L, 2, "grid size out of range");
    auto* texture = binderutil_check<TextureBase>(L, 3);
    const int tileWidth = checkTileSize(L, 4, binderutil_checkInteger(L, 4));
    const int tileHeight = checkTileSize(L, 5, binderutil_checkInteger(L, 5));
    const int spacingX = binderutil_optClampedInt(L, 6, 0);
    const int spacingY = binderutil_optClampedInt(L, 7, 0);
    const int marginX = binderutil_optClampedInt(L, 8, 0);
    const int marginY = binderutil_optClampedInt(L, 9, 0);
    // The display size defaults to the tile size and must pass the same positive, int-range check.
    const int displayTileWidth = checkTileSize(L, 10, binderutil_optInteger(L, 10, tileWidth));
    const int displayTileHeight = checkTileSize(L, 11, binderutil_optInteger(L, 11, tileHeight));
    Application* application = binderutil_application(L);

    LuaBinder(L).pushInstance("TileMap", new TileMap(application, width, height, texture, tileWidth, tileHeight,
                                                     spacingX, spacingY, marginX, marginY, displayTileWidth,
                                                     displayTileHeight));
    return 1;
}

int getTile(lua_State* L)
{
    LuaStackGuard guard(L, "TileMapBinder::getTile", 3);
    TileMap* map = binderutil_check<TileMap>(L, 1);
    const int x = zeroBased(binderutil_checkInteger(L, 2));
    const int y = zeroBased(binderutil_checkInteger(L, 3));
    int tx = 0, ty = 0, flip = 0;
    binderutil_run(L, [&](GStatus* status) { map->getTile(x, y, &tx, &ty, &flip, status); });
    // EMPTY in both coordinates marks an empty cell. The script then gets nil for tile x, tile y
    // and flip.
    if (tx == TileMap::EMPTY && ty == TileMap::EMPTY) {
        lua_pushnil(L);
        lua_pushnil(L);
        lua_pushnil(L);
    } else {
        // The value is widened before adding 1 so that a coordinate of INT_MAX cannot overflow
        // int.
        lua_pushinteger(L, static_cast<lua_Integer>(tx) + 1);
        lua_pushinteger(L, static_cast<lua_Integer>(ty) + 1);
        lua_pushinteger(L, flip);
    }
    return 3;
}

int setTile(lua_State* L)
{
    LuaStackGuard guard(L, "TileMapBinder::setTile");
    TileMap* map = binderutil_check<TileMap>(L, 1);
    const int x = zeroBased(binderutil_checkInteger(L, 2));
    const int y = zeroBased(binderutil_checkInteger(L, 3));
    const int tx = sheetPosition(L, 4);
    const int ty = sheetPosition(L, 5);
    // The flip value is narrowed to int with no range check.
    const int flip = static_cast<int>(binderutil_optInteger(L, 6, 0));
    binderutil_run(L, [&](GStatus* status) { map->setTile(x, y, tx, ty, flip, status); });
    return 0;
}

int clearTile(lua_State* L)
{
    LuaStackGuard guard(L, "TileMapBinder::clearTile");
    TileMap* map = binderutil_check<TileMap>(L, 1);
    const int x = zeroBased(binderutil_checkInteger(L, 2));
    const int y = zeroBased(binderutil_checkInteger(L, 3));
    // Clearing is a setTile with EMPTY in both sheet coordinates and flip 0, which getTile then
    // reports as nils.
    binderutil_run(L, [&](GStatus* status) { map->setTile(x, y, TileMap::EMPTY, TileMap::EMPTY, 0, status); });
    return 0;
}

int shift(lua_State* L)
{
    LuaStackGuard guard(L, "TileMapBinder::shift");
    TileMap* map = binderutil_check<TileMap>(L, 1);
    const int dx = binderutil_checkClampedInt(L, 2);
    const int dy = binderutil_checkClampedInt(L, 3);
    map->shift(dx, dy);
    return 0;
}

} // namespace

TileMapBinder::TileMapBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getTile", getTile},
        {"setTile", setTile},
        {"clearTile", clearTile},
        {"shift", shift},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("TileMap", "Sprite", create, binderutil_unrefFinalizer, functions);

    // The constants are set as fields of the class metatable. The final pop removes that
    // metatable, so the constructor leaves the stack as it found it.
    luaL_getmetatable(L, "TileMap");
    lua_pushinteger(L, TileMap::FLIP_HORIZONTAL);
    lua_setfield(L, -2, "FLIP_HORIZONTAL");
    lua_pushinteger(L, TileMap::FLIP_VERTICAL);
    lua_setfield(L, -2, "FLIP_VERTICAL");
    lua_pushinteger(L, TileMap::FLIP_DIAGONAL);
    lua_setfield(L, -2, "FLIP_DIAGONAL");
    lua_pop(L, 1);
}

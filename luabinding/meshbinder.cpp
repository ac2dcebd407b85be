/*
 * Binds the Lua class "Mesh", a subclass of "Sprite", to GMesh. Scripts number entries from 1 and
 * GMesh from 0. Setters check a position only against kMaxEntries, while getters check it against
 * the array's current size. The list setters collect their values through ListArgs into reused
 * static vectors, converting and checking every value before GMesh is touched. An error halfway
 * through a list therefore leaves the mesh unchanged, and the next call simply resizes the vectors
 * again. Vertex numbers are stored in 16 bits, shifted down by one.
 */
#include "meshbinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "binderutil.h"
#include "gmesh.h"
#include "luabinder.h"
#include "texturebase.h"
#include "texturebasebinder.h"

namespace {

// Largest number of entries a script may make an array hold through a
// position or a resize; far beyond what 16-bit indices can name.
const lua_Integer kMaxEntries = 1 << 22;

// Always passed through "%s", so the text is never read as a format.
const char* const kOutOfBounds = "The supplied index is out of bounds.";

// A 1-based position given to a setter, as a 0-based index.
size_t checkPosition(lua_State* L, lua_Integer position)
{
    // For example, position 1 gives index 0, and 0, a negative number or 4194305 raise the error.
    // The position is not compared with the array's current size.
    if (position < 1 || position > kMaxEntries)
        luautil_error(L, "%s", kOutOfBounds);
    return static_cast<size_t>(position - 1);
}

size_t checkSize(lua_State* L, int index)
{
    const lua_Integer n = binderutil_checkInteger(L, index);
    // A size of 0 is accepted.
    if (n < 0 || n > kMaxEntries)
        luautil_argError(L, index, "size out of range");
    return static_cast<size_t>(n);
}

// A 1-based position given to a getter, checked against the array's size.
size_t checkEntry(lua_State* L, int index, size_t size)
{
    const lua_Integer position = binderutil_checkInteger(L, index);
    // The position < 1 test comes first, so a negative value never reaches the unsigned cast. With
    // a size of 3, position 4 raises the error.
    if (position < 1 || static_cast<size_t>(position) > size)
        luautil_error(L, "%s", kOutOfBounds);
    return static_cast<size_t>(position - 1);
}

// A 1-based vertex number stored 0-based in 16 bits (values outside the
// range wrap; draws refuse indices past the vertices).
uint16_t toIndex(lua_Integer value)
{
    // For example, 1 gives 0, 0 wraps to 65535, and 65537 gives 0.
    return static_cast<uint16_t>(static_cast<uint64_t>(value) - 1);
}

// The values of a list setter: one table at argument 2, or the arguments
// from 2 on.
class ListArgs
{
public:
    // Only argument 2 decides the form. In table form the count is lua_objlen, so values after a
    // hole may not be counted; otherwise it is the number of arguments after the object, with a
    // floor of 0.
    explicit ListArgs(lua_State* L) : L(L), table_(lua_istable(L, 2))
    {
        count_ = table_ ? lua_objlen(L, 2) : static_cast<size_t>(std::max(0, lua_gettop(L) - 1));
    }

    size_t count() const { return count_; }

    // Value k (0-based) as a number or an integer; errors name the argument
    // or the table element.
    lua_Number number(size_t k)
    {
        // In argument form, value k is at stack index k + 2, just after the object.
        if (!table_)
            return binderutil_checkNumber(L, static_cast<int>(k) + 2);
        push(k);
        // lua_isnumber has already accepted the value, so a numeric string is converted here as
        // well.
        const lua_Number value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    lua_Integer integer(size_t k)
    {
        if (!table_)
            return binderutil_checkInteger(L, static_cast<int>(k) + 2);
        push(k);
        // lua_tointeger converts the number without refusing a fractional part.
        const lua_Integer value = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return value;
    }

private:
    void push(size_t k)
    {
        // The raw read means the table's metamethods are never invoked.
        lua_rawgeti(L, 2, static_cast<int>(k) + 1);
        if (!lua_isnumber(L, -1)) {
            // The element number in the message is 1-based. luautil_argError does not return, so
            // the pushed message is never popped here.
            const char* message = lua_pushfstring(L, "number expected at position %d, got %s",
                                                  static_cast<int>(k) + 1, luaL_typename(L, -1));
            luautil_argError(L, 2, message);
        }
    }

    lua_State* L;
    bool table_;
    size_t count_;
};

// Scratch arrays of the list setters, reused so that a warm call allocates
// nothing. Binders run on the main thread only.
// Tag tells apart two arrays of one type that a call uses together.
template <typename T, int Tag = 0> std::vector<T>& scratch()
{
    // There is one vector per (T, Tag) pair, shared by every setter that asks for it. resize never
    // gives capacity back, so each vector keeps the largest size any call has asked for.
    static std::vector<T> array;
    return array;
}

int create(lua_State* L)
{
    // The mesh is created with the application, and the instance is finalized by
    // binderutil_unrefFinalizer.
    Application* application = binderutil_application(L);
    LuaBinder(L).pushInstance("Mesh", new GMesh(application));
    return 1;
}

int setVertex(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    const size_t i = checkPosition(L, binderutil_checkInteger(L, 2));
    const float x = binderutil_checkFloat(L, 3);
    const float y = binderutil_checkFloat(L, 4);
    mesh->setVertex(i, x, y);
    return 0;
}

int setIndex(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    const size_t i = checkPosition(L, binderutil_checkInteger(L, 2));
    const uint16_t index = toIndex(binderutil_checkInteger(L, 3));
    mesh->setIndex(i, index);
    return 0;
}

int setColor(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    const size_t i = checkPosition(L, binderutil_checkInteger(L, 2));
    const int color = static_cast<int>(binderutil_checkInteger(L, 3));
    // Alpha is optional here, with a default of 1; setColors requires it.
    const float alpha = binderutil_optFloat(L, 4, 1);
    mesh->setColor(i, color, alpha);
    return 0;
}

int setTextureCoordinate(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    const size_t i = checkPosition(L, binderutil_checkInteger(L, 2));
    const float u = binderutil_checkFloat(L, 3);
    const float v = binderutil_checkFloat(L, 4);
    mesh->setTextureCoordinate(i, u, v);
    return 0;
}

// setVertices and setTextureCoordinates: triples (i, a, b), all read and
// checked before the first is stored.
template <void (GMesh::*set)(size_t, float, float)>
int setTriples(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    ListArgs args(L);
    // Any values past the last whole triple are ignored; for example, 7 values give 2 triples.
    const size_t n = args.count() / 3;
    std::vector<size_t>& positions = scratch<size_t>();
    std::vector<float>& values = scratch<float>();
    positions.resize(n);
    values.resize(2 * n);
    for (size_t k = 0; k < n; ++k) {
        positions[k] = checkPosition(L, args.integer(3 * k));
        values[2 * k] = static_cast<float>(args.number(3 * k + 1));
        values[2 * k + 1] = static_cast<float>(args.number(3 * k + 2));
    }
    for (size_t k = 0; k < n; ++k)
        (mesh->*set)(positions[k], values[2 * k], values[2 * k + 1]);
    return 0;
}

int setIndices(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    ListArgs args(L);
    const size_t n = args.count() / 2;
    std::vector<size_t>& positions = scratch<size_t>();
    std::vector<uint16_t>& indices = scratch<uint16_t>();
    positions.resize(n);
    indices.resize(n);
    for (size_t k = 0; k < n; ++k) {
        positions[k] = checkPosition(L, args.integer(2 * k));
        // Read as a number and truncated toward zero; values no integer
        // can hold become an index that draws refuse.
        const lua_Number value = std::trunc(args.number(2 * k + 1) - 1);
        // For example, 3.7 gives trunc(2.7) = 2, and 0 gives -1, which is stored as 65535. NaN
        // fails both comparisons and becomes 0xffff, and the bounds keep the int64_t cast defined.
        indices[k] = value > -9e18 && value < 9e18 ? static_cast<uint16_t>(static_cast<int64_t>(value)) : 0xffff;
    }
    for (size_t k = 0; k < n; ++k)
        mesh->setIndex(positions[k], indices[k]);
    return 0;
}

int setColors(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    ListArgs args(L);
    const size_t n = args.count() / 3;
    std::vector<size_t>& positions = scratch<size_t>();
    std::vector<int>& colors = scratch<int>();
    std::vector<float>& alphas = scratch<float, 1>();
    positions.resize(n);
    colors.resize(n);
    alphas.resize(n);
    for (size_t k = 0; k < n; ++k) {
        positions[k] = checkPosition(L, args.integer(3 * k));
        // Each triple is read as position, colour, alpha.
        colors[k] = static_cast<int>(args.integer(3 * k + 1));
        alphas[k] = static_cast<float>(args.number(3 * k + 2));
    }
    for (size_t k = 0; k < n; ++k)
        mesh->setColor(positions[k], colors[k], alphas[k]);
    return 0;
}

int setVertexArray(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    ListArgs args(L);
    // An odd count is rounded down; for example, 5 values give 4. The number passed on counts
    // floats, not pairs.
    const size_t n = args.count() / 2 * 2;
    std::vector<float>& values = scratch<float>();
    values.resize(n);
    for (size_t k = 0; k < n; ++k)
        values[k] = static_cast<float>(args.number(k));
    mesh->setVertexArray(values.data(), n);
    return 0;
}

int setIndexArray(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    ListArgs args(L);
    // Every value is used, and each one passes through toIndex.
    const size_t n = args.count();
    std::vector<uint16_t>& indices = scratch<uint16_t>();
    indices.resize(n);
    for (size_t k = 0; k < n; ++k)
        indices[k] = toIndex(args.integer(k));
    mesh->setIndexArray(indices.data(), n);
    return 0;
}

int setColorArray(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    ListArgs args(L);
    // Values come as colour and alpha pairs, and the count passed on is the number of pairs.
    const size_t n = args.count() / 2;
    std::vector<int>& colors = scratch<int>();
    std::vector<float>& alphas = scratch<float, 1>();
    colors.resize(n);
    alphas.resize(n);
    for (size_t k = 0; k < n; ++k) {
        colors[k] = static_cast<int>(args.integer(2 * k));
        alphas[k] = static_cast<float>(args.number(2 * k + 1));
    }
    mesh->setColorArray(colors.data(), alphas.data(), n);
    return 0;
}

int setTextureCoordinateArray(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    ListArgs args(L);
    // The count is rounded down to an even number of floats, as in setVertexArray.
    const size_t n = args.count() / 2 * 2;
    std::vector<float>& values = scratch<float>();
    values.resize(n);
    for (size_t k = 0; k < n; ++k)
        values[k] = static_cast<float>(args.number(k));
    mesh->setTextureCoordinateArray(values.data(), n);
    return 0;
}

template <void (GMesh::*resize)(size_t)>
int resizeArray(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    // The size check bounds every resize by kMaxEntries.
    const size_t n = checkSize(L, 2);
    (mesh->*resize)(n);
    return 0;
}

template <void (GMesh::*clear)()>
int clearArray(lua_State* L)
{
    (binderutil_check<GMesh>(L, 1)->*clear)();
    return 0;
}

template <size_t (GMesh::*size)() const>
int arraySize(lua_State* L)
{
    // The size is checked against the array it names, through the member function the template is
    // bound to.
    lua_pushinteger(L, static_cast<lua_Integer>((binderutil_check<GMesh>(L, 1)->*size)()));
    return 1;
}

int getVertex(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    const size_t i = checkEntry(L, 2, mesh->getVertexArraySize());
    float x, y;
    mesh->getVertex(i, &x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

int getIndex(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    const size_t i = checkEntry(L, 2, mesh->getIndexArraySize());
    uint16_t index;
    mesh->getIndex(i, &index);
    // Adding 1 undoes toIndex, so after setIndex(i, v), getIndex(i) returns v for any v from 1 to
    // 65536.
    lua_pushinteger(L, static_cast<lua_Integer>(index) + 1);
    return 1;
}

int getColor(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    const size_t i = checkEntry(L, 2, mesh->getColorArraySize());
    int color;
    float alpha;
    mesh->getColor(i, &color, &alpha);
    // The colour comes back as the integer stored in GMesh, followed by its alpha.
    lua_pushinteger(L, color);
    lua_pushnumber(L, alpha);
    return 2;
}

int getTextureCoordinate(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    const size_t i = checkEntry(L, 2, mesh->getTextureCoordinateArraySize());
    float u, v;
    mesh->getTextureCoordinate(i, &u, &v);
    lua_pushnumber(L, u);
    lua_pushnumber(L, v);
    return 2;
}

int setTexture(lua_State* L)
{
    GMesh* mesh = binderutil_check<GMesh>(L, 1);
    // The texture argument is checked as a TextureBase.
    auto* texture = binderutil_check<TextureBase>(L, 2);
    mesh->setTexture(texture);
    return 0;
}

int clearTexture(lua_State* L)
{
    // This is the only binding here that removes the texture; setTexture always takes one.
    binderutil_check<GMesh>(L, 1)->clearTexture();
    return 0;
}

} // namespace

MeshBinder::MeshBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"setVertex", setVertex},
        {"setIndex", setIndex},
        {"setColor", setColor},
        {"setTextureCoordinate", setTextureCoordinate},
        {"setVertices", setTriples<&GMesh::setVertex>},
        {"setIndices", setIndices},
        {"setColors", setColors},
        {"setTextureCoordinates", setTriples<&GMesh::setTextureCoordinate>},
        {"setVertexArray", setVertexArray},
        {"setIndexArray", setIndexArray},
        {"setColorArray", setColorArray},
        {"setTextureCoordinateArray", setTextureCoordinateArray},
        {"resizeVertexArray", resizeArray<&GMesh::resizeVertexArray>},
        {"resizeIndexArray", resizeArray<&GMesh::resizeIndexArray>},
        {"resizeColorArray", resizeArray<&GMesh::resizeColorArray>},
        {"resizeTextureCoordinateArray", resizeArray<&GMesh::resizeTextureCoordinateArray>},
        {"clearVertexArray", clearArray<&GMesh::clearVertexArray>},
        {"clearIndexArray", clearArray<&GMesh::clearIndexArray>},
        {"clearColorArray", clearArray<&GMesh::clearColorArray>},
        {"clearTextureCoordinateArray", clearArray<&GMesh::clearTextureCoordinateArray>},
        {"getVertexArraySize", arraySize<&GMesh::getVertexArraySize>},
        {"getIndexArraySize", arraySize<&GMesh::getIndexArraySize>},
        {"getColorArraySize", arraySize<&GMesh::getColorArraySize>},
        {"getTextureCoordinateArraySize", arraySize<&GMesh::getTextureCoordinateArraySize>},
        {"getVertex", getVertex},
        {"getIndex", getIndex},
        {"getColor", getColor},
        {"getTextureCoordinate", getTextureCoordinate},
        {"setTexture", setTexture},
        {"clearTexture", clearTexture},
        {nullptr, nullptr},
    };
    // Mesh instances also get Sprite's methods, and they are released through
    // binderutil_unrefFinalizer rather than being deleted as Matrix is.
    LuaBinder(L).createClass("Mesh", "Sprite", create, binderutil_unrefFinalizer, functions);
}

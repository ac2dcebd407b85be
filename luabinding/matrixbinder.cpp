/*
 * Binds the Lua class "Matrix" to the native Matrix. Each instance's userdata holds one Matrix
 * pointer: create allocates it, and destruct frees it as the class's finalizer. The getters and
 * setters all start with binderutil_check on argument 1. setElements and getElements use the same
 * element order as create, so m:setElements(m:getElements()) gives back the same matrix.
 */
#include "matrixbinder.h"

#include "binderutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "matrix.h"

namespace {

// The six elements from first on, each optional with the identity's value.
void optElements(lua_State* L, int first, float e[6])
{
    // Missing trailing arguments fall back to these values; for example, Matrix.new(2) gives {2,
    // 0, 0, 1, 0, 0}, and setElements with no values resets to the identity.
    static const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i)
        e[i] = binderutil_optFloat(L, first + i, identity[i]);
}

int create(lua_State* L)
{
    // The guard is given 1, the one instance this function pushes and returns.
    LuaStackGuard guard(L, "MatrixBinder::create", 1);
    float e[6];
    optElements(L, 1, e);
    LuaBinder(L).pushInstance("Matrix", new Matrix(e[0], e[1], e[2], e[3], e[4], e[5]));
    return 1;
}

int destruct(lua_State* L)
{
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    // The size check makes sure the block holds exactly one pointer before it is read as a slot; a
    // slot that is already null is passed over.
    if (slot && lua_objlen(L, 1) == sizeof(void*) && *slot) {
        Matrix* matrix = static_cast<Matrix*>(*slot);
        *slot = nullptr;
        delete matrix;
    }
    return 0;
}

int getM11(lua_State* L) { lua_pushnumber(L, binderutil_check<Matrix>(L, 1)->m11()); return 1; }
int getM12(lua_State* L) { lua_pushnumber(L, binderutil_check<Matrix>(L, 1)->m12()); return 1; }
int getM21(lua_State* L) { lua_pushnumber(L, binderutil_check<Matrix>(L, 1)->m21()); return 1; }
int getM22(lua_State* L) { lua_pushnumber(L, binderutil_check<Matrix>(L, 1)->m22()); return 1; }
int getTx(lua_State* L) { lua_pushnumber(L, binderutil_check<Matrix>(L, 1)->tx()); return 1; }
int getTy(lua_State* L) { lua_pushnumber(L, binderutil_check<Matrix>(L, 1)->ty()); return 1; }

// A single template serves all six element setters; each one is bound to its Matrix member
// function in the table below.
template <void (Matrix::*set)(float)>
int setElement(lua_State* L)
{
    Matrix* matrix = binderutil_check<Matrix>(L, 1);
    const float value = binderutil_checkFloat(L, 2);
    (matrix->*set)(value);
    return 0;
}

int setElements(lua_State* L)
{
    Matrix* matrix = binderutil_check<Matrix>(L, 1);
    float e[6];
    optElements(L, 2, e);
    matrix->setElements(e[0], e[1], e[2], e[3], e[4], e[5]);
    return 0;
}

int getElements(lua_State* L)
{
    const Matrix* matrix = binderutil_check<Matrix>(L, 1);
    lua_pushnumber(L, matrix->m11());
    lua_pushnumber(L, matrix->m12());
    lua_pushnumber(L, matrix->m21());
    lua_pushnumber(L, matrix->m22());
    lua_pushnumber(L, matrix->tx());
    lua_pushnumber(L, matrix->ty());
    return 6;
}

} // namespace

MatrixBinder::MatrixBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getM11", getM11},
        {"getM12", getM12},
        {"getM21", getM21},
        {"getM22", getM22},
        {"getTx", getTx},
        {"getTy", getTy},
        {"setM11", setElement<&Matrix::setM11>},
        {"setM12", setElement<&Matrix::setM12>},
        {"setM21", setElement<&Matrix::setM21>},
        {"setM22", setElement<&Matrix::setM22>},
        {"setTx", setElement<&Matrix::setTx>},
        {"setTy", setElement<&Matrix::setTy>},
        {"setElements", setElements},
        {"getElements", getElements},
        {nullptr, nullptr},
    };
    // There is no parent class, and destruct takes the place of the reference-dropping finalizer
    // the other binders use.
    LuaBinder(L).createClass("Matrix", nullptr, create, destruct, functions);
}

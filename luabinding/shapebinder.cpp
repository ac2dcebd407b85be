/*
 * Binds the native Shape to Lua as class "Shape", derived from "Sprite". A constructor wraps a new
 * Shape. Each method takes the shape as argument 1, checks the rest of its arguments and forwards
 * them to the shape. The constructor also stores string constants on the class metatable; these
 * name the fill styles and windings that setFillStyle and beginPath accept.
 */
#include "shapebinder.h"

#include "binderutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "matrix.h"
#include "matrixbinder.h"
#include "shape.h"
#include "texturebase.h"
#include "texturebasebinder.h"

namespace {

int create(lua_State* L)
{
    // The guard is given 1, which matches the single value this function returns. Guards built
    // without a count belong to functions here that return nothing.
    LuaStackGuard guard(L, "ShapeBinder::create", 1);
    Application* application = binderutil_application(L);
    LuaBinder(L).pushInstance("Shape", new Shape(application));
    return 1;
}

int setLineStyle(lua_State* L)
{
    LuaStackGuard guard(L, "ShapeBinder::setLineStyle");
    Shape* shape = binderutil_check<Shape>(L, 1);
    const float width = binderutil_checkFloat(L, 2);
    // Only the width is required. The colour defaults to 0 and the alpha to 1 when they are
    // absent.
    const auto color = static_cast<unsigned int>(binderutil_optInteger(L, 3, 0));
    const float alpha = binderutil_optFloat(L, 4, 1);
    shape->setLineStyle(width, color, alpha);
    return 0;
}

int setFillStyle(lua_State* L)
{
    static const char* const styles[] = {"none", "solid", "texture", nullptr};
    Shape* shape = binderutil_check<Shape>(L, 1);
    // checkOption gives the position of argument 2 in styles. "none" selects case 0, "solid" case
    // 1, and "texture" falls to the default branch.
    switch (binderutil_checkOption(L, 2, styles, "fillStyle")) {
    case 0:
        shape->clearFillStyle();
        break;
    case 1: {
        const auto color = static_cast<unsigned int>(binderutil_optInteger(L, 3, 0));
        const float alpha = binderutil_optFloat(L, 4, 1);
        shape->setSolidFillStyle(color, alpha);
        break;
    }
    default: {
        auto* texture = binderutil_check<TextureBase>(L, 3);
        // Only an absent matrix means none: an explicit nil is a type error.
        const Matrix* matrix = nullptr;
        // The check counts arguments rather than testing for nil. So setFillStyle("texture", t)
        // draws with no matrix, while setFillStyle("texture", t, nil) fails the Matrix check.
        if (lua_gettop(L) >= 4)
            matrix = binderutil_check<Matrix>(L, 4);
        shape->setTextureFillStyle(texture, matrix);
        break;
    }
    }
    return 0;
}

int beginPath(lua_State* L)
{
    static const char* const windings[] = {"evenOdd", "nonZero", nullptr};
    Shape* shape = binderutil_check<Shape>(L, 1);
    // Without argument 2 the winding is even-odd. Otherwise option 0 ("evenOdd") maps to eEvenOdd
    // and option 1 ("nonZero") to eNonZero.
    int winding = Shape::eEvenOdd;
    if (lua_gettop(L) >= 2)
        winding = binderutil_checkOption(L, 2, windings, "winding") == 0 ? Shape::eEvenOdd : Shape::eNonZero;
    shape->beginPath(winding);
    return 0;
}

int moveTo(lua_State* L)
{
    Shape* shape = binderutil_check<Shape>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    const float y = binderutil_checkFloat(L, 3);
    shape->moveTo(x, y);
    return 0;
}

int lineTo(lua_State* L)
{
    Shape* shape = binderutil_check<Shape>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    const float y = binderutil_checkFloat(L, 3);
    shape->lineTo(x, y);
    return 0;
}

int endPath(lua_State* L)
{
    binderutil_check<Shape>(L, 1)->endPath();
    return 0;
}

int closePath(lua_State* L)
{
    binderutil_check<Shape>(L, 1)->closePath();
    return 0;
}

int clear(lua_State* L)
{
    binderutil_check<Shape>(L, 1)->clear();
    return 0;
}

} // namespace

ShapeBinder::ShapeBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"setLineStyle", setLineStyle},
        {"setFillStyle", setFillStyle},
        {"beginPath", beginPath},
        {"moveTo", moveTo},
        {"lineTo", lineTo},
        {"endPath", endPath},
        {"closePath", closePath},
        {"clear", clear},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("Shape", "Sprite", create, binderutil_unrefFinalizer, functions);

    // Each value is one of the option strings listed above, so Shape.SOLID can be passed wherever
    // "solid" is accepted.
    static const struct { const char* name; const char* value; } constants[] = {
        {"NONE", "none"}, {"SOLID", "solid"}, {"TEXTURE", "texture"}, {"EVEN_ODD", "evenOdd"},
        {"NON_ZERO", "nonZero"},
    };
    // The constants become fields of the metatable registered under "Shape", and the metatable is
    // popped afterwards so the stack ends as it began.
    luaL_getmetatable(L, "Shape");
    for (const auto& c : constants) {
        lua_pushstring(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    lua_pop(L, 1);
}

/*
 * Binds text fields to Lua as the class "TextField", derived from "Sprite". create chooses the
 * concrete class from the font's type: TrueType fonts get a TTTextField, and any other font is
 * cast to BMFontBase for a TextField. The remaining methods accept any TextFieldBase at argument 1
 * and forward to it.
 */
#include "textfieldbinder.h"

#include "application.h"
#include "binderutil.h"
#include "font.h"
#include "fontbasebinder.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "textfield.h"
#include "texturebasebinder.h"
#include "ttfont.h"
#include "tttextfield.h"

namespace {

int create(lua_State* L)
{
    LuaStackGuard guard(L, "TextFieldBinder::create", 1);
    Application* application = binderutil_application(L);
    FontBase* font = nullptr;
    // A nil or absent font stays null here and is replaced by the application's default font
    // inside the run block.
    if (!lua_isnoneornil(L, 1))
        font = binderutil_check<FontBase>(L, 1);
    // lua_tolstring yields null when argument 2 is neither a string nor a number. A number is
    // converted to a string in place on the stack.
    const char* text = lua_tolstring(L, 2, nullptr);

    TextFieldBase* field = nullptr;
    // The default-font lookup and the construction both run inside binderutil_run.
    binderutil_run(L, [&](GStatus*) {
        if (!font)
            font = application->getDefaultFont();
        if (font->getFontType() == FontBase::eTTFont)
            field = new TTTextField(application, static_cast<TTFont*>(font), text);
        else
            field = new TextField(application, static_cast<BMFontBase*>(font), text);
    });
    // The field is pushed as its Sprite base, the type the Sprite binding works with.
    LuaBinder(L).pushInstance("TextField", static_cast<Sprite*>(field));
    return 1;
}

int getText(lua_State* L)
{
    LuaStackGuard guard(L, "TextFieldBinder::getText", 1);
    lua_pushstring(L, binderutil_check<TextFieldBase>(L, 1)->getText());
    return 1;
}

int setText(lua_State* L)
{
    LuaStackGuard guard(L, "TextFieldBinder::setText");
    TextFieldBase* field = binderutil_check<TextFieldBase>(L, 1);
    field->setText(binderutil_checkString(L, 2));
    return 0;
}

int getTextColor(lua_State* L)
{
    LuaStackGuard guard(L, "TextFieldBinder::getTextColor", 1);
    lua_pushinteger(L, binderutil_check<TextFieldBase>(L, 1)->getTextColor());
    return 1;
}

int setTextColor(lua_State* L)
{
    LuaStackGuard guard(L, "TextFieldBinder::setTextColor");
    TextFieldBase* field = binderutil_check<TextFieldBase>(L, 1);
    // The integer is cast to unsigned. For example, 0xFF0000 keeps its value, while a negative
    // number wraps around.
    field->setTextColor(static_cast<unsigned int>(binderutil_checkInteger(L, 2)));
    return 0;
}

int getLetterSpacing(lua_State* L)
{
    LuaStackGuard guard(L, "TextFieldBinder::getLetterSpacing", 1);
    lua_pushnumber(L, binderutil_check<TextFieldBase>(L, 1)->getLetterSpacing());
    return 1;
}

int setLetterSpacing(lua_State* L)
{
    LuaStackGuard guard(L, "TextFieldBinder::setLetterSpacing");
    TextFieldBase* field = binderutil_check<TextFieldBase>(L, 1);
    field->setLetterSpacing(binderutil_checkFloat(L, 2));
    return 0;
}

} // namespace

TextFieldBinder::TextFieldBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getText", getText},
        {"setText", setText},
        {"getTextColor", getTextColor},
        {"setTextColor", setTextColor},
        {"getLetterSpacing", getLetterSpacing},
        {"setLetterSpacing", setLetterSpacing},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("TextField", "Sprite", create, binderutil_unrefFinalizer, functions);
}

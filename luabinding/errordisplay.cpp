#include "errordisplay.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "application.h"
#include "font.h"
#include "gprint.h"
#include "orientation.h"

namespace {

// Builds the error text on the stage from the lines given (a table), the
// scale and the line step: one text field a line, near black, in a box at
// (10, 20).
const char kErrorDisplayChunk[] = R"(
local lines, scale, step = ...
local box = Sprite.new()
for i, line in ipairs(lines) do
    local text = TextField.new(nil, line)
    text:setTextColor(0x010101)
    text:setPosition(0, (i - 1) * step)
    box:addChild(text)
end
box:setScale(scale)
box:setPosition(10, 20)
stage:addChild(box)
)";

// The length of the UTF-8 sequence that starts at `i`.
size_t utf8Step(const std::string& text, size_t i)
{
    size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
        ++next;
    return next - i;
}

} // namespace

std::vector<std::string> errordisplay_wrap(const std::string& text, FontBase* font, float width, size_t maxLines)
{
    std::vector<std::string> lines;
    auto fits = [&](const std::string& piece) { return font->getAdvanceX(piece.c_str(), 0) <= width; };
    size_t from = 0;
    while (from <= text.size() && lines.size() < maxLines) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        std::string rest;
        for (size_t i = from; i < to; ++i) {
            if (text[i] == '\t')
                rest += "  ";
            else if (text[i] != '\r')
                rest += text[i];
        }
        from = to + 1;
        // Greedy: the longest piece that fits, cut at its last space when
        // it has one; at least one character a line.
        while (lines.size() < maxLines) {
            if (fits(rest)) {
                lines.push_back(rest);
                break;
            }
            size_t end = 0;
            size_t space = std::string::npos;
            for (size_t i = 0; i < rest.size();) {
                const size_t next = i + utf8Step(rest, i);
                if (!fits(rest.substr(0, next)))
                    break;
                if (rest[i] == ' ')
                    space = i;
                i = end = next;
            }
            if (end == 0)
                end = utf8Step(rest, 0);
            const size_t cut = space != std::string::npos && space > 0 ? space : end;
            lines.push_back(rest.substr(0, cut));
            rest.erase(0, cut);
            rest.erase(0, rest.find_first_not_of(' '));
            if (rest.empty())
                break;
        }
    }
    return lines;
}

void errordisplay_show(lua_State* L, Application* application, const char* text)
{
    // The host has logged the error already: nothing is printed here.
    if (!L || !application)
        return;
    const int top = lua_gettop(L);

    // Wrapped to the stage's width; bigger on big stages, in whole steps so
    // the bitmap glyphs stay sharp.
    const bool landscape = orientation_isLandscape(application->getOrientation());
    const float contentWidth =
        static_cast<float>(landscape ? application->getLogicalHeight() : application->getLogicalWidth());
    const float contentHeight =
        static_cast<float>(landscape ? application->getLogicalWidth() : application->getLogicalHeight());
    const float scale = std::max(1.0f, std::floor(contentWidth / 320));
    FontBase* font = application->getDefaultFont();
    const float step = font->getLineHeight();
    const float width = std::max(step, (contentWidth - 20) / scale);
    const size_t maxLines = static_cast<size_t>(std::max(1.0f, (contentHeight - 20) / (step * scale) + 1));
    const std::vector<std::string> lines = errordisplay_wrap(text ? text : "", font, width, maxLines);

    if (luaL_loadbuffer(L, kErrorDisplayChunk, sizeof(kErrorDisplayChunk) - 1, "=addErrorDisplay") != 0) {
        gprint_error("addErrorDisplay failed.: %s", lua_tostring(L, -1));
        lua_settop(L, top);
        return;
    }
    lua_createtable(L, static_cast<int>(lines.size()), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        lua_pushlstring(L, lines[i].data(), lines[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_pushnumber(L, scale);
    lua_pushnumber(L, step);
    if (lua_pcall(L, 3, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        gprint_error("addErrorDisplay failed.: %s", message ? message : "(error object is not a string)");
    }
    lua_settop(L, top);
}

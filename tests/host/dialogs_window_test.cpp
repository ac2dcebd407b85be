#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "hosttestutil.h"
#include "sdleventmapper.h"
#include "uialert.h"
#include "uitextinput.h"
#include "uiwindow.h"
#include "windowtestutil.h"

namespace {

const char* const kInner = "VELMORA_DIALOGS_UNDER_XVFB";

// Each answer shows the next dialog: an alert, one of three buttons, a text
// input, another text input.
const char* const kScript = R"(
application:setBackgroundColor(0xff0000)
-- Written down in the documents folder (standard output is the test's).
local function note(...)
  local f = io.open('|D|notes.txt', 'a')
  f:write(table.concat({...}, '\t'), '\n')
  f:close()
end
stage:addEventListener(Event.TOUCHES_BEGIN, function() note('stage touched') end)
local dialogs = {
  function() return AlertDialog.new('Title', 'A message for the player', 'Cancel', 'OK') end,
  function() return AlertDialog.new('Three', 'Pick one', 'Cancel', 'Yes', 'No') end,
  function() return TextInputDialog.new('Name', 'Who are you?', 'ab', 'Cancel', 'OK') end,
  function() local d = TextInputDialog.new('Code', '', '', 'Cancel', 'OK') d:setSecureInput(true) return d end,
}
local function show(i)
  if not dialogs[i] then return end
  local d = dialogs[i]()
  d:addEventListener(Event.COMPLETE, function(e)
    note('answer', tostring(e.buttonIndex), e.buttonText, tostring(e.text))
    show(i + 1)
  end)
  d:show()
end
show(1)
)";

// The centre of a dialog button, found through the presenter's own hit test.
bool buttonCentre(SdlDialogPresenter* dialogs, int index, int* cx, int* cy)
{
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < 480; y += 2) {
        for (int x = 0; x < 320; x += 2) {
            if (dialogs->buttonAt(static_cast<float>(x), static_cast<float>(y)) == index) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    if (n == 0)
        return false;
    *cx = static_cast<int>(sx / n);
    *cy = static_cast<int>(sy / n);
    return true;
}

void answerDialogsInAWindow()
{
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", kScript);
    WindowPlayer player;
    player.start("dialogs", project, documents, temp, true);
    if (!player.host)
        return;
    SdlDialogPresenter* dialogs = player.dialogs.get();
    WindowInput input(dialogs);
    auto frames = [&](int n) { return framesWithInput(input, player.host, n); };
    auto click = [&](int index, bool finger) {
        int x = 0, y = 0;
        ASSERT_TRUE(buttonCentre(dialogs, index, &x, &y)) << "button " << index;
        if (finger)
            WindowInput::pushTap(x, y);
        else
            WindowInput::pushClick(x, y);
    };

    // The alert is drawn in the window while frames go on: the stage dimmed
    // around a light box.
    auto notes = [&] { return documents.exists("notes.txt") ? documents.read("notes.txt") : std::string(); };
    GLImage frame = frames(3);
    ASSERT_TRUE(dialogs->overlay().visible);
    EXPECT_EQ(frame.rgbaAt(10, 10), 0x990000ffu);
    EXPECT_EQ(frame.rgbaAt(30, 200), 0xf7f7f7ffu);
    // A click beside the box reaches neither the dialog nor the game.
    WindowInput::pushClick(10, 10);
    frames(2);
    EXPECT_TRUE(dialogs->overlay().visible);
    click(1, false);
    frames(2);

    // Three buttons: Escape is the cancel button.
    ASSERT_TRUE(dialogs->overlay().visible);
    EXPECT_EQ(dialogs->overlay().content.buttons.size(), 3u);
    WindowInput::pushKey(SDLK_ESCAPE);
    frames(2);

    // Typed text and Return, which presses the default button.
    ASSERT_TRUE(dialogs->overlay().content.textInput);
    WindowInput::pushText("c");
    WindowInput::pushKey(SDLK_RETURN);
    frames(2);

    // A finger on Cancel.
    ASSERT_TRUE(dialogs->overlay().content.textInput);
    WindowInput::pushText("secret");
    frames(1);
    click(0, true);
    frames(2);
    EXPECT_FALSE(dialogs->overlay().visible);
    EXPECT_EQ(frames(1).rgbaAt(10, 10), 0xff0000ffu);
    EXPECT_EQ(notes(), "answer\t1\tOK\tnil\n"
                          "answer\tnil\tCancel\tnil\n"
                          "answer\t1\tOK\tabc\n"
                          "answer\tnil\tCancel\tsecret\n");

    // The kit's alerts go the same way, and nothing under the box is tapped.
    auto alert = std::make_shared<kitui::AlertView>("Kit", "From the kit", std::vector<std::string>{"Later", "Now"});
    int clicked = -1;
    alert->show({[&](int index) { clicked = index; }, nullptr, nullptr});
    frames(2);
    const std::string before = notes();
    click(0, false);
    frames(3);
    EXPECT_EQ(clicked, 0);
    EXPECT_EQ(notes(), before);

    // A kit field that has the keyboard keeps the window's text input when
    // a text dialog over it closes.
    sdl_followKeyFocus();
    auto field = std::make_shared<kitui::TextField>(kitui::Rect{10, 10, 200, 30});
    kitui::mainWindow()->addSubview(field);
    kitui::setKeyFocus(field.get());
    ASSERT_TRUE(SDL_IsTextInputActive());
    DialogContent code;
    code.buttons = {"Cancel", "OK"};
    code.textInput = true;
    dialogs->show(99, code, [](int, const std::string&) {});
    frames(1);
    WindowInput::pushKey(SDLK_RETURN);
    frames(2);
    EXPECT_FALSE(dialogs->overlay().visible);
    EXPECT_TRUE(SDL_IsTextInputActive());
    field->removeFromSuperview();
    kitui::releaseKeyFocus(field.get());
    EXPECT_FALSE(SDL_IsTextInputActive());
}

// The text field's ink in a frame: the count of pixels darker than the
// field's white and the rightmost column that has one.
struct Ink
{
    int count = 0;
    int right = -1;
    int selected = 0; // pixels of the selection's shade
};

Ink inkOf(const GLImage& frame, kitui::Rect box)
{
    Ink ink;
    for (int y = static_cast<int>(box.y) + 2; y < static_cast<int>(box.y + box.height) - 2; ++y) {
        for (int x = static_cast<int>(box.x) + 2; x < static_cast<int>(box.x + box.width) - 2; ++x) {
            const uint32_t rgba = frame.rgbaAt(x, y);
            const int r = rgba >> 24, g = (rgba >> 16) & 0xff, b = (rgba >> 8) & 0xff;
            if (r < 100 && g < 100 && b < 100) {
                ++ink.count;
                ink.right = std::max(ink.right, x);
            }
            ink.selected += std::abs(r - 179) <= 1 && std::abs(g - 209) <= 1 && b == 255;
        }
    }
    return ink;
}

void editADialogName()
{
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", R"(
local d = TextInputDialog.new('Name', 'Who are you?', 'Alce', 'Cancel', 'OK')
d:addEventListener(Event.COMPLETE, function(e)
  local f = io.open('|D|answer.txt', 'w')
  f:write(e.buttonText, ' ', e.text)
  f:close()
end)
d:show()
)");
    WindowPlayer player;
    player.start("dialog field", project, documents, temp, true);
    if (!player.host)
        return;
    SdlDialogPresenter* dialogs = player.dialogs.get();
    WindowInput input(dialogs);
    GLImage frame;
    auto frames = [&](int n) { return frame = framesWithInput(input, player.host, n); };
    auto key = [](SDL_Keycode sym, Uint16 mod = KMOD_NONE) { ::pushKey(sym, mod); };
    frames(3);
    const auto field = dialogs->overlay().field;
    ASSERT_NE(field, nullptr);
    const kitui::Point at = field->convertToWindow({0, 0});
    const kitui::Rect box{at.x, at.y, field->frame().width, field->frame().height};
    const Ink typed = inkOf(frame, box);
    EXPECT_GT(typed.count, 0);

    // Left twice, then typed in the middle: "Al|ce" becomes "Ali|ce".
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    pushText("i");
    frames(2);
    EXPECT_EQ(field->text(), "Alice");
    EXPECT_EQ(field->caret(), 3u);
    const Ink edited = inkOf(frame, box);
    EXPECT_GT(edited.right, typed.right);
    EXPECT_EQ(edited.selected, 0);

    // Shift+Right selects "c", shaded behind its letter; typing replaces it.
    key(SDLK_RIGHT, KMOD_LSHIFT);
    frames(2);
    EXPECT_EQ(field->selectionLength(), 1u);
    EXPECT_GT(inkOf(frame, box).selected, 20);
    pushText("k");
    // Home and Delete at the caret, End and Backspace.
    key(SDLK_HOME);
    key(SDLK_DELETE);
    key(SDLK_END);
    key(SDLK_BACKSPACE);
    frames(2);
    EXPECT_EQ(field->text(), "lik");
    EXPECT_EQ(inkOf(frame, box).selected, 0);

    // An input method composes at the caret: shown there, after the caret
    // the rest moves on.
    key(SDLK_LEFT);
    const Ink before = inkOf(frames(2), box);
    pushComposition("\xe3\x85\x8e"); // ㅎ
    pushComposition("\xed\x95\x98"); // 하
    const Ink composing = inkOf(frames(2), box);
    EXPECT_TRUE(dialogs->overlay().visible);
    EXPECT_EQ(field->text(), "lik");
    EXPECT_EQ(field->markedText(), "\xed\x95\x98");
    EXPECT_GT(composing.right, before.right + 5);
    EXPECT_GT(composing.count, before.count + 20);
    // Committed by the input method: the text has it, at the caret.
    pushComposition("");
    pushText("\xed\x95\x9c"); // 한
    frames(2);
    EXPECT_EQ(field->text(), "li\xed\x95\x9ck");
    EXPECT_EQ(field->markedText(), "");
    EXPECT_GT(inkOf(frame, box).right, before.right + 5);

    // Return during a composition commits it, then confirms.
    pushComposition("\xe3\x84\xb1"); // ㄱ
    frames(1);
    EXPECT_EQ(field->markedText(), "\xe3\x84\xb1");
    key(SDLK_RETURN);
    frames(2);
    EXPECT_FALSE(dialogs->overlay().visible);
    EXPECT_EQ(documents.read("answer.txt"), "OK li\xed\x95\x9c\xe3\x84\xb1k");
}

TEST(DialogsWindow, TheTextFieldEditsAtTheCaretAndTakesACompositionThere)
{
    runInWindow(kInner, editADialogName);
}

TEST(DialogsWindow, AlertsAndTextInputAnswerMouseFingersAndKeys)
{
    runInWindow(kInner, answerDialogsInAWindow);
}

} // namespace

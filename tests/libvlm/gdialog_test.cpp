/*
 * Checks alert and text-input dialogs against the headless presenter. A pressed button produces a
 * completion event that waits in the event queue until gevent_tick. The event carries the button
 * index and text and, for text input, the entered text. collect turns each completion into a line
 * holding the type, the udata string and those fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialogpresenter.h"
#include "gdialog.h"
#include "gevent.h"

namespace {

std::vector<std::string> got;

void collect(int type, void* event, void* udata)
{
    // udata must be a C string here. Type 0 is an alert completion; any other type is a text-input
    // one.
    std::string line = std::to_string(type) + " " + static_cast<const char*>(udata) + " ";
    if (type == 0) {
        const auto* e = static_cast<const gdialog_AlertDialogCompleteEvent*>(event);
        line += std::to_string(e->buttonIndex) + " " + e->buttonText;
    } else {
        const auto* e = static_cast<const gdialog_TextInputDialogCompleteEvent*>(event);
        line += std::string(e->text) + " " + std::to_string(e->buttonIndex) + " " + e->buttonText;
    }
    got.push_back(line);
}

class Dialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gevent_init();
        gdialog_init();
        got.clear();
        // The presenter is shared across tests, so it is reset on both sides.
        presenter()->reset();
    }

    void TearDown() override
    {
        gdialog_cleanup();
        presenter()->reset();
        gevent_cleanup();
    }

    static HeadlessDialogPresenter* presenter() { return dialog_headlessPresenter(); }
};

TEST_F(Dialogs, RecordsAndTheirLayout)
{
    char alert[] = "alert";
    char input[] = "input";
    const g_id a = gdialog_createAlertDialog("T", "M", "Cancel", "Yes", "No", collect, alert);
    // The buttons are Cancel, none and Two, so the press at index 1 below reports Two.
    const g_id t = gdialog_createTextInputDialog("T", "M", "", "Cancel", nullptr, "Two", collect, input);
    gdialog_show(a);
    // Index 2 of Cancel, Yes, No is No.
    presenter()->pressButton(2);
    gdialog_show(t);
    presenter()->pressButton(1, "abc");
    EXPECT_TRUE(got.empty());
    gevent_tick();
    // An absent first button leaves no gap.
    EXPECT_EQ(got, (std::vector<std::string>{"0 alert 2 No", "1 input abc 1 Two"}));
}

TEST_F(Dialogs, DeletingDropsTheQueuedCompletion)
{
    char alert[] = "alert";
    const g_id a = gdialog_createAlertDialog("T", "M", "Cancel", nullptr, nullptr, collect, alert);
    const g_id b = gdialog_createAlertDialog("T", "M", "Cancel", nullptr, nullptr, collect, alert);
    gdialog_show(a);
    gdialog_show(b);
    presenter()->pressButton(0);
    presenter()->pressButton(0);
    // Both completions are queued; deleting a removes its own and leaves b's, so one line arrives
    // even though both share udata.
    gdialog_delete(a);
    gevent_tick();
    EXPECT_EQ(got, (std::vector<std::string>{"0 alert 0 Cancel"}));
    EXPECT_THROW(gdialog_show(a), std::runtime_error);
}

TEST_F(Dialogs, TextOnlyCallsAndInputTypes)
{
    // udata is null here; no tick runs in this test, so collect is never reached.
    const g_id a = gdialog_createAlertDialog("T", "M", "C", nullptr, nullptr, collect, nullptr);
    const g_id t = gdialog_createTextInputDialog("T", "M", "x", "C", nullptr, nullptr, collect, nullptr);
    EXPECT_THROW(gdialog_setText(a, "y"), std::runtime_error);
    EXPECT_THROW(gdialog_getInputType(a), std::runtime_error);
    EXPECT_EQ(gdialog_getInputType(t), 0);
    gdialog_setInputType(t, 3);
    EXPECT_EQ(gdialog_getInputType(t), 3);
    // 9 is refused and the type stays 3; the default was 0.
    gdialog_setInputType(t, 9);
    EXPECT_EQ(gdialog_getInputType(t), 3);
    gdialog_setText(t, "new");
    EXPECT_EQ(gdialog_getText(t), "new");
}

} // namespace

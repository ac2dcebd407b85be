#include "gevent.h"
#include "uiwebview.h"

#include <gtest/gtest.h>

namespace {

// The engine's event queue carries the kit's answers to the main thread.
class EventQueueEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gevent_init();
        // The screens' pages come from scripted pages (ScriptedWebFetcher);
        // a test without one gets no web engine, whose loads fail.
        kitui::setWebPageFactory([](kitui::WebPageClient&, int, int, std::string* error) {
            *error = "no web engine in the kit's tests";
            return std::unique_ptr<kitui::WebPage>();
        });
    }
    void TearDown() override
    {
        kitui::setWebPageFactory(nullptr);
        gevent_cleanup();
    }
};

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new EventQueueEnvironment);

} // namespace

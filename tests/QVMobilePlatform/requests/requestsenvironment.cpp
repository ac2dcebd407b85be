#include "gevent.h"

#include <gtest/gtest.h>

namespace {

// The engine's event queue carries the answers to the main thread.
class EventQueueEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gevent_init(); }
    void TearDown() override { gevent_cleanup(); }
};

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new EventQueueEnvironment);

} // namespace

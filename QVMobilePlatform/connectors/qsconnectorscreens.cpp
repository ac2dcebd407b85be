/*
 * Keeps the installed connector screens in one atomic pointer, published with release and read
 * with acquire.
 */
#include "qsconnectorscreens.h"

#include <atomic>

namespace {

std::atomic<QSConnectorScreens*> s_screens{nullptr};

} // namespace

QSConnectorScreens* qsconnectors_screens()
{
    return s_screens.load(std::memory_order_acquire);
}

void qsconnectors_setScreens(QSConnectorScreens* screens)
{
    s_screens.store(screens, std::memory_order_release);
}

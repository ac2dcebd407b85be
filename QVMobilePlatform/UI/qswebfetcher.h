#pragma once

#include "uiwebview.h"

// The kit's web pages load through the engine's network layer: http and
// https only (redirect hops included), certificates verified against the
// kit's CA setting, bodies capped by its answer limit.
class QSWebFetcher : public kitui::WebFetcher
{
public:
    uint64_t fetch(const kitui::WebRequest& request, std::function<void(kitui::WebResponse&&)> done) override;
    void cancel(uint64_t id) override;

    // Installs the shared fetcher unless the web view already has one.
    static void install();
};

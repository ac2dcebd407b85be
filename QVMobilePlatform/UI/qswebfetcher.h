#pragma once

#include "uiwebview.h"

// The kit's banner pictures load through the engine's network layer: http
// and https only, certificates verified against the kit's CA setting,
// bodies capped by its answer limit.
class QSWebFetcher : public kitui::WebFetcher
{
public:
    uint64_t fetch(const kitui::WebRequest& request, std::function<void(kitui::WebResponse&&)> done) override;
    void cancel(uint64_t id) override;

    // Installs the shared fetcher unless the web view already has one, and
    // the web views' trust rule from the kit's settings.
    static void install();
};

// Whether the kit's web views may show the page: https or http on a host
// of the kit's web settings (mobile, global and member site bases, the
// maker's hosts, the support host, the domestic interface host).
bool qsui_trustedWebPage(const std::string& url);

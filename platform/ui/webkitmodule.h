#pragma once

#include <memory>
#include <string>

#include "uiwebview.h"

// The web engine lives in a module of its own (libvelmora-webkit.so, built
// from webkitpage.cpp), opened when the first page is made: WebKit and the
// fifty libraries under it are not mapped by games that show no page. The
// player hands the module the few engine functions it calls and gets the
// engine's three entry points back.

struct WebKitModuleHost
{
    void (*onStop)(void (*stop)());
    void (*engineShutdown)();
    const kitui::WebTrust& (*webTrust)();
};

struct WebKitModule
{
    std::unique_ptr<kitui::WebPage> (*create)(kitui::WebPageClient& client, int width, int height,
                                              std::string* error);
    void (*pump)();
    void (*shutdown)();
};

// The module's one exported symbol.
#define VELMORA_WEBKIT_MODULE_ENTRY "velmora_webkitModule"
using WebKitModuleEntry = const WebKitModule* (*)(const WebKitModuleHost* host);

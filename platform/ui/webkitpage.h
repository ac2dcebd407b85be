#pragma once

#include <memory>
#include <string>

#include "uiwebview.h"

// The web view's engine on WPE WebKit (webkitpage.cpp holds all of the
// WebKit interface). The engine starts with the first page: its context,
// network and web processes; frames come as shared memory.
std::unique_ptr<kitui::WebPage> webkitpage_create(kitui::WebPageClient& client, int width, int height,
                                                  std::string* error);
// Runs the engine's pending work on the main thread, a few milliseconds at
// most; nothing before the engine started.
void webkitpage_pump();
// Ends the engine's processes (after every page went).
void webkitpage_shutdown();

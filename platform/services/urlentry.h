#pragma once

#include <functional>
#include <string>

namespace services {

// The application's URL entry: where a URL handed back to the application
// (a sign-in's return address) arrives, as the shell's openURL. Unset, a
// stand-in kit hands the URL to its owner directly.
using UrlEntry = std::function<bool(const std::string& url, const std::string& sourceApplication)>;
UrlEntry urlEntry();
// Null removes it.
void setUrlEntry(UrlEntry entry);

} // namespace services

#pragma once

#include <optional>
#include <string>

// Addresses read with libcurl's URL parser (RFC 3986): any scheme followed by
// "//" and an authority; spaces are allowed in the path.
struct GUrl
{
    std::string scheme; // lower-cased
    std::string host;   // lower-cased; an IPv6 address keeps its brackets
    std::string port;   // as written; empty when the address names none
};

// The parts of an absolute address; none when it is not one.
std::optional<GUrl> gurl_parse(const std::string& url);

// The address that reference names relative to base ("../" segments
// removed, a fragment-only reference kept on base's document); none when
// base is not absolute or the reference cannot be read.
std::optional<std::string> gurl_resolve(const std::string& base, const std::string& reference);

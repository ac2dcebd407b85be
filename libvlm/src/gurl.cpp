/*
 * Reads and resolves addresses with libcurl's URL API, which is reached through curlapi and loaded
 * at run time. parsed() turns a string into a handle whose deleter calls url_cleanup, and part()
 * copies one component out into a std::string and frees libcurl's copy. gurl_parse lower-cases the
 * scheme and host but keeps the port as given. gurl_resolve sets the reference onto the base's own
 * handle, so libcurl resolves it against the base.
 */
#include "gurl.h"

#include "curlapi.h"

#include <cctype>
#include <memory>

namespace {

// Lets any scheme parse and accepts spaces; the same flags apply when a reference is set, so it is
// read the same way as a base.
constexpr unsigned int kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

struct HandleFree
{
    void operator()(CURLU* handle) const { curlapi().url_cleanup(handle); }
};
using Handle = std::unique_ptr<CURLU, HandleFree>;

Handle parsed(const std::string& url)
{
    // Without libcurl no address parses.
    if (!curlapi_load(nullptr))
        return nullptr;
    // If url() returns null, the Handle stays empty and no cleanup is called for it.
    Handle handle(curlapi().url());
    if (!handle || curlapi().url_set(handle.get(), CURLUPART_URL, url.c_str(), kFlags) != CURLUE_OK)
        return nullptr;
    return handle;
}

// The part, empty when the address has none.
std::string part(CURLU* handle, CURLUPart which)
{
    char* text = nullptr;
    // A part the address lacks makes url_get fail, and the result is an empty string.
    if (curlapi().url_get(handle, which, &text, 0) != CURLUE_OK || !text)
        return std::string();
    std::string value(text);
    // The text was allocated by libcurl, so libcurl's free releases it.
    curlapi().free(text);
    return value;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::optional<GUrl> gurl_parse(const std::string& url)
{
    const Handle handle = parsed(url);
    if (!handle)
        return std::nullopt;
    GUrl parts;
    parts.scheme = lower(part(handle.get(), CURLUPART_SCHEME));
    parts.host = lower(part(handle.get(), CURLUPART_HOST));
    parts.port = part(handle.get(), CURLUPART_PORT);
    return parts;
}

std::optional<std::string> gurl_resolve(const std::string& base, const std::string& reference)
{
    const Handle handle = parsed(base);
    if (!handle)
        return std::nullopt;
    // libcurl drops the last path segment for a reference of only a
    // fragment; such a reference names the base document itself.
    if (reference.empty() || reference[0] == '#') {
        const char* fragment = reference.empty() ? nullptr : reference.c_str() + 1;
        if (curlapi().url_set(handle.get(), CURLUPART_FRAGMENT, fragment, 0) != CURLUE_OK)
            return std::nullopt;
    } else if (curlapi().url_set(handle.get(), CURLUPART_URL, reference.c_str(), kFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    const std::string resolved = part(handle.get(), CURLUPART_URL);
    // An empty result counts as failure rather than as an address.
    if (resolved.empty())
        return std::nullopt;
    return resolved;
}

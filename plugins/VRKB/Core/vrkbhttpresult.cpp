/*
 * Builds the Lua result table of an HTTP request from the headers and body a transfer left, and
 * checks a downloaded file against those headers. Headers are first folded by merged into one
 * entry per case-insensitive name, under the standard spelling when there is one; check then
 * compares Content-Length and Content-MD5 with the file's size and base64 digest, unless the
 * answer was content-coded. vrkb_pushHttpResult and vrkb_downloadChecksPass both go through merged
 * and check, so a file passes the latter exactly when the former reports no mismatch.
 */
#include "vrkbhttpresult.h"

#include <cctype>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cryptoapi.h"

namespace {

std::string lowerCase(const std::string& text)
{
    std::string lower = text;
    // The cast to unsigned char keeps tolower away from negative char values, which it does not
    // accept.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

const std::unordered_map<std::string, const char*>& standardNames()
{
    // Built once, on the first call. Keys are lower-case and values the canonical spelling, e.g.
    // "content-md5" maps to "Content-MD5".
    static const std::unordered_map<std::string, const char*> names = [] {
        static const char* const list[] = {
            "Cache-Control", "Connection", "Date", "Pragma", "Trailer", "Transfer-Encoding", "Upgrade", "Via",
            "Warning", "Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Authorization", "Expect",
            "From", "Host", "If-Match", "If-Modified-Since", "If-None-Match", "If-Range", "If-Unmodified-Since",
            "Max-Forwards", "Proxy-Authorization", "Range", "Referer", "TE", "User-Agent", "Accept-Ranges", "Age",
            "ETag", "Location", "Proxy-Authenticate", "Retry-After", "Server", "Vary", "WWW-Authenticate", "Allow",
            "Content-Encoding", "Content-Language", "Content-Length", "Content-Location", "Content-MD5",
            "Content-Range", "Content-Type", "Expires", "Last-Modified",
        };
        std::unordered_map<std::string, const char*> map;
        for (const char* name : list)
            map.emplace(lowerCase(name), name);
        return map;
    }();
    return names;
}

struct Header
{
    std::string lower;
    std::string name;
    std::string value;
};

// One entry per name, any case, in the order of first appearance.
std::vector<Header> merged(const ghttp_Headers& headers)
{
    std::vector<Header> list;
    for (const auto& [name, value] : headers) {
        std::string lower = lowerCase(name);
        // Entries are unique by lower, so at most one can match.
        Header* same = nullptr;
        for (Header& h : list) {
            if (h.lower == lower)
                same = &h;
        }
        if (!same) {
            // The standard spelling wins over the received one; otherwise the first spelling
            // stays. For example, "X-A: 1" then "x-a: 2" gives name "X-A" with value "1, 2".
            const char* standard = vrkb_standardHeaderName(lower);
            list.push_back({std::move(lower), standard ? standard : name, value});
        } else if (!(same->lower == "content-length" && same->value == value)) {
            // A length repeated with the same value is one length; the
            // network layer refuses two different ones.
            same->value += ", " + value;
        }
    }
    return list;
}

// The pointer points into list and is valid only while list lives unchanged.
const std::string* find(const std::vector<Header>& list, const char* lower)
{
    for (const Header& h : list) {
        if (h.lower == lower)
            return &h.value;
    }
    return nullptr;
}

// The headers describe the coded bytes, the file holds them decoded: a
// content-coded answer is not checked.
struct Checks
{
    bool length = true;
    bool md5 = true;
};

Checks check(const std::vector<Header>& list, const HTTPResult& result)
{
    Checks checks;
    const std::string* coding = find(list, "content-encoding");
    // The merged value is compared whole, so "gzip" or "identity, gzip" skips both checks, while
    // "Identity" in any case does not.
    if (coding && lowerCase(*coding) != "identity")
        return checks;
    const std::string* length = find(list, "content-length");
    // The comparison is of text: a header "0100" against a size of 100 counts as a mismatch.
    if (result.size != -1 && length)
        checks.length = *length == std::to_string(result.size);
    const std::string* md5 = find(list, "content-md5");
    if (!result.md5.empty() && md5)
        checks.md5 = *md5 == result.md5;
    return checks;
}

} // namespace

bool vrkb_downloadChecksPass(const HTTPResult& result)
{
    const Checks checks = check(merged(result.headers), result);
    return checks.length && checks.md5;
}

std::string vrkb_base64Digest(const unsigned char digest[16])
{
    // EVP_EncodeBlock turns 16 bytes into 24 base64 characters and writes a terminating NUL, hence
    // 25 bytes.
    unsigned char text[25];
    cryptoapi().EVP_EncodeBlock(text, digest, 16);
    return std::string(reinterpret_cast<const char*>(text), 24);
}

const char* vrkb_standardHeaderName(const std::string& name)
{
    const auto& names = standardNames();
    const auto it = names.find(lowerCase(name));
    return it == names.end() ? nullptr : it->second;
}

void vrkb_pushHttpResult(lua_State* L, HTTPResult& result)
{
    const std::vector<Header> list = merged(result.headers);
    // There are four hash slots: status, headers, content and error.
    lua_createtable(L, 0, 4);
    const int table = lua_gettop(L);
    lua_createtable(L, 0, static_cast<int>(list.size()));
    const int headers = lua_gettop(L);
    for (const Header& h : list) {
        lua_pushlstring(L, h.name.data(), h.name.size());
        lua_pushlstring(L, h.value.data(), h.value.size());
        // lua_isnumber also accepts numeric strings, so a value such as "42" is stored as the
        // number 42.
        if (lua_isnumber(L, -1)) {
            const lua_Number number = lua_tonumber(L, -1);
            lua_pop(L, 1);
            lua_pushnumber(L, number);
        }
        // Both the name and the value are popped, leaving the headers table on top again.
        lua_rawset(L, headers);
    }

    const Checks checks = check(list, result);
    if (result.size != -1) {
        const std::string* length = find(list, "content-length");
        const std::string size = std::to_string(result.size);
        // With no header to check, the file's size is reported as Content-Length, so a download
        // always carries one.
        if (!length) {
            lua_pushnumber(L, static_cast<lua_Number>(result.size));
            lua_setfield(L, headers, "Content-Length");
        } else if (!checks.length) {
            // Only the status changes here; content is still pushed below.
            result.status = 0;
            result.error = "Content-Length header has value " + *length + ", but got " + size + " byte(s).";
            lua_pushnil(L);
            lua_setfield(L, headers, "Content-Length");
        }
    }
    if (!result.md5.empty()) {
        const std::string* md5 = find(list, "content-md5");
        if (!md5) {
            lua_pushlstring(L, result.md5.data(), result.md5.size());
            lua_setfield(L, headers, "Content-MD5");
        } else if (!checks.md5) {
            result.status = 0;
            result.error = "Content-MD5 header has value " + *md5 + ", but got " + result.md5 + " MD5 hash.";
            lua_pushnil(L);
            lua_setfield(L, headers, "Content-MD5");
        }
    }

    // The headers table is still on top of the stack, so this pops it into the outer table.
    lua_setfield(L, table, "headers");
    lua_pushinteger(L, result.status);
    lua_setfield(L, table, "status");
    lua_pushlstring(L, result.content.data(), result.content.size());
    lua_setfield(L, table, "content");
    if (!result.error.empty()) {
        lua_pushlstring(L, result.error.data(), result.error.size());
        lua_setfield(L, table, "error");
    }
}

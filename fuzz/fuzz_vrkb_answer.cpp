// The game module's reading of an HTTP answer: header lines (up to the first
// blank line) go through the network layer's header callback, the rest is
// the body. The first byte says whether the body went to a file, whose
// length and digest are then checked against the headers. No input may
// crash the result table's construction or leave a checked file download
// reporting success against headers that disagree.

#include <cstddef>
#include <cstdint>
#include <string>

#include <lua.hpp>

#include "ghttp.h"
#include "md5.h"
#include "vrkbhttpresult.h"

namespace {

std::string base64Md5(const std::string& bytes)
{
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, bytes.data(), bytes.size());
    unsigned char digest[16];
    MD5Final(digest, &context);
    return vrkb_base64Digest(digest);
}

lua_State* state()
{
    static lua_State* L = luaL_newstate();
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool toFile = data[0] & 1;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

    ghttp_Answer answer(1 << 16);
    std::string body;
    size_t at = 0;
    bool inBody = false;
    while (at < input.size()) {
        if (inBody) {
            body.append(input, at, std::string::npos);
            break;
        }
        size_t end = input.find('\n', at);
        end = end == std::string::npos ? input.size() : end + 1;
        const size_t n = end - at;
        inBody = n <= 2 && (input[at] == '\n' || input[at] == '\r');
        if (ghttp_Answer::headerCallback(const_cast<char*>(&input[at]), 1, n, &answer) != n)
            return 0; // the layer ends such a transfer with its failure
        at = end;
    }

    HTTPResult result;
    result.status = answer.status() < 0 ? 0 : answer.status();
    result.headers = answer.headers();
    if (toFile) {
        result.size = static_cast<int64_t>(body.size());
        result.md5 = base64Md5(body);
    } else {
        result.content = body;
    }

    lua_State* L = state();
    vrkb_pushHttpResult(L, result);
    if (lua_gettop(L) != 1 || !lua_istable(L, 1))
        __builtin_trap();
    lua_getfield(L, 1, "headers");
    if (!lua_istable(L, -1))
        __builtin_trap();
    lua_getfield(L, 1, "error");
    const bool failed = !lua_isnil(L, -1);
    if (failed && result.status != 0)
        __builtin_trap();
    if (toFile && !failed) {
        // The headers left in the table agree with the file.
        lua_getfield(L, 2, "Content-Encoding");
        const bool coded = !lua_isnil(L, -1);
        lua_getfield(L, 2, "Content-Length");
        if (!coded && (!lua_isnumber(L, -1) || lua_tonumber(L, -1) != static_cast<lua_Number>(body.size())))
            __builtin_trap();
        lua_getfield(L, 2, "Content-MD5");
        if (!coded && (!lua_isstring(L, -1) || result.md5 != lua_tostring(L, -1)))
            __builtin_trap();
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}

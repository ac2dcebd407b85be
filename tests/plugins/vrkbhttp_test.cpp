/*
 * Checks vrkb.http.request end to end against local servers: RawServer answers with scripted raw
 * bytes and records each request head, KitServer answers by method, path and body. The fixture
 * defines the Lua helpers keep, which appends each callback's label and result to the global
 * results, and show, which renders a result as status|error|content|sorted headers. fetch starts a
 * request with keep as its callback and advances frames until a new result arrives. TearDown stops
 * the module's requests through vrkb_pluginMain(L, 1) before the state closes; HttpEngineTest adds
 * a headless surface, textures and UrlLoader.
 */
#include <sys/resource.h>
#include <zlib.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/images/imagefixtures.h"
#include "glsurface.h"
#include "gtexture.h"
#include "gvfs.h"
#include "kitserver.h"
#include "plugintestutil.h"
#include "rawserver.h"
#include "texturebasebinder.h"
#include "texturebinder.h"
#include "urlloaderbinder.h"
#include "vrkb.h"
#include "vrkbhttp.h"
#include "vrkbhttpresult.h"

namespace {

// Base64 of the MD5 digest, as Content-MD5 carries it: 16 bytes are five full groups of three plus
// one byte, so the last group (i = 15) gives two characters and "==", 24 characters in all.
std::string base64Md5(const std::string& bytes)
{
    const std::string digest = md5Digest(bytes);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (int i = 0; i < 16; i += 3) {
        // Positions past the digest's 16 bytes read as zero, which padding then hides.
        const auto byte = [&](int at) { return at < 16 ? static_cast<unsigned>(static_cast<unsigned char>(digest[at])) : 0u; };
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        text += alphabet[v >> 18 & 63];
        text += alphabet[v >> 12 & 63];
        text += i + 1 < 16 ? alphabet[v >> 6 & 63] : '=';
        text += i + 2 < 16 ? alphabet[v & 63] : '=';
    }
    return text;
}

// Letters stepping by 7 modulo 26 (a, h, o, v, c, ...), so a body is deterministic without long
// runs of one letter.
std::string bytes(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i * 7 % 26);
    return s;
}

// An answer as a server would write it; Content-Length unless headers say.
std::string answer(const std::string& headers, const std::string& body, const char* status = "200 OK")
{
    // Each header in headers must end with CRLF; the extra CRLF closes the head before the body.
    return std::string("HTTP/1.1 ") + status + "\r\n" + headers + "\r\n" + body;
}

std::string withLength(const std::string& body, const std::string& headers = "", const char* status = "200 OK")
{
    // The length is the body's byte count, so bodies holding NUL bytes still measure right.
    return answer("Content-Length: " + std::to_string(body.size()) + "\r\n" + headers, body, status);
}

// Counts head lines whose name, lowercased, is lowerName followed by a colon; lowerName itself
// must be lowercase.
int countLines(const std::string& head, const char* lowerName)
{
    int n = 0;
    size_t at = 0;
    while (at < head.size()) {
        // A final line without CRLF is still examined.
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(at, end - at);
        for (char& c : line)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (line.rfind(std::string(lowerName) + ":", 0) == 0)
            ++n;
        at = end + 2;
    }
    return n;
}

class HttpTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        // show sorts the header entries because pairs has no order, and uses tostring so a missing
        // status or error reads as "nil".
        ASSERT_EQ(run(R"(
            vrkb = require 'vrkb'
            results = {}
            function keep(label, result) results[#results + 1] = {label = label, result = result} end
            -- status|error|content|headers (sorted name=value:type)
            function show(r)
                local names = {}
                for k, v in pairs(r.headers) do names[#names + 1] = k .. '=' .. tostring(v) .. ':' .. type(v) end
                table.sort(names)
                return tostring(r.status) .. '|' .. tostring(r.error) .. '|' .. r.content .. '|' ..
                       table.concat(names, ',')
            end
        )"), "");
    }

    void TearDown() override
    {
        // Ending the module's requests here, before PluginTest::TearDown closes the state, keeps
        // late callbacks from running on a closed state.
        vrkb_pluginMain(L, 1); // no request outlives the test
        PluginTest::TearDown();
    }

    // lua_objlen is the length of the results array, which grows by one per callback.
    int resultCount()
    {
        lua_getglobal(L, "results");
        const int n = static_cast<int>(lua_objlen(L, -1));
        lua_pop(L, 1);
        return n;
    }

    // Starts the request (options in Lua) with keep as its callback and
    // returns the callback's result line once it came.
    std::string fetch(const std::string& options, const std::string& label = "r")
    {
        const int before = resultCount();
        // The label is pasted into Lua source between single quotes, so it must not hold one.
        const std::string error = run("vrkb.http.request(" + options + ", keep, '" + label + "')");
        if (!error.empty())
            return "error: " + error;
        // Gives "no result" if frames run out before keep fires, so a hung request fails the
        // comparison instead of the test.
        if (!framesUntil([&] { return resultCount() > before; }))
            return "no result";
        return output("print(show(results[#results].result))");
    }

    // A few more frames: nothing else may arrive.
    void settle()
    {
        // 20 frames, each 16 ms of game clock and 2 ms of real sleep, leave worker threads time to
        // deliver anything that arrives late.
        for (int i = 0; i < 20; ++i) {
            frameAt(clock_ += 0.016);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Matches print's trailing newline in expected result lines.
std::string line(const std::string& text)
{
    return text + "\n";
}

} // namespace

TEST_F(HttpTest, ModuleTable)
{
    // The method constants are their own names as strings.
    EXPECT_EQ(output(R"(
        local h = vrkb.http
        print(h.GET, h.HEAD, h.POST, h.PUT, h.DELETE, type(h.request))
    )"), "GET\tHEAD\tPOST\tPUT\tDELETE\tfunction\n");
}

// What goes out: the default User-Agent unless the script names one (in any
// case), one line per header name, methods, bodies from content or a source.
TEST_F(HttpTest, RequestsAsSent)
{
    RawServer raw([](const std::string&, int) { return RawServer::Answer{withLength("ok")}; });
    const std::string url = "'" + raw.url("/p") + "'";
    EXPECT_EQ(fetch("{url = " + url + "}"), line("200|nil|ok|Content-Length=2:number"));
    // A script's User-Agent replaces the default whatever its case and keeps the script's
    // spelling; a numeric header value is sent as text.
    EXPECT_EQ(fetch("{url = " + url + ", headers = {['user-AGENT'] = 'Mine', ['X-A'] = 1}}"),
              line("200|nil|ok|Content-Length=2:number"));
    // Names that differ only in case give one header line.
    EXPECT_EQ(fetch("{url = " + url + ", headers = {['X-Dup'] = 'a', ['x-dup'] = 'b'}}"),
              line("200|nil|ok|Content-Length=2:number"));
    // fetch waits for each result, so the heads are in request order.
    const auto heads = raw.heads();
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(heads[0].rfind("GET /p HTTP/1.1\r\n", 0), 0u) << heads[0];
    EXPECT_EQ(countLines(heads[0], "user-agent"), 1);
    EXPECT_NE(heads[0].find("\r\nUser-Agent: Velmora"), std::string::npos) << heads[0];
    EXPECT_EQ(countLines(heads[1], "user-agent"), 1);
    EXPECT_NE(heads[1].find("\r\nuser-AGENT: Mine"), std::string::npos) << heads[1];
    EXPECT_NE(heads[1].find("\r\nX-A: 1"), std::string::npos) << heads[1];
    EXPECT_EQ(countLines(heads[2], "x-dup"), 1) << heads[2];
    // An in-memory request takes compressed answers.
    EXPECT_EQ(countLines(heads[0], "accept-encoding"), 1) << heads[0];

    KitServer kit;
    // Echoes method and body with status 201, so each case shows what was sent.
    kit.setHandler([](const KitServer::Received& r, int) { return KitServer::Answer{201, r.method + ":" + r.body}; });
    const std::string kitUrl = "'" + kit.url("/k") + "'";
    struct Case { std::string options; std::string want; };
    // Methods are accepted in any case; content with a NUL is sent whole (7 bytes); a source is
    // read until it gives nil and its pieces are joined, and an empty content beside a source
    // counts as no content.
    const Case cases[] = {
        {"method = 'post', content = 'abc'", "POST:abc"},
        {"method = vrkb.http.PUT, content = 'x\\0y'", std::string("PUT:x\0y", 7)},
        {"method = 'Delete'", "DELETE:"},
        {"method = 'POST', content = '', source = (function() local parts = {'ab', 'cd'} "
         "return function() return table.remove(parts, 1) end end)()", "POST:abcd"},
    };
    for (const Case& c : cases) {
        // Only status and a nil error are checked here; the body check follows from what the
        // server received.
        EXPECT_EQ(fetch("{url = " + kitUrl + ", " + c.options + "}").substr(0, 8), "201|nil|") << c.options;
        const auto received = kit.received();
        EXPECT_EQ(received.back().method + ":" + received.back().body, c.want) << c.options;
    }
}

TEST_F(HttpTest, HeadEndsWithoutBody)
{
    // The connection stays open: a client waiting for the announced body
    // would only end at its time-out.
    RawServer raw([](const std::string&, int) {
        // The true keeps the connection open after an announced 1000 bytes that never come.
        return RawServer::Answer{answer("Content-Length: 1000\r\n", ""), true};
    });
    // HEAD ends with empty content while the result still reports the announced length.
    EXPECT_EQ(fetch("{url = '" + raw.url("/h") + "', method = 'head'}"), line("200|nil||Content-Length=1000:number"));
    EXPECT_EQ(raw.heads()[0].rfind("HEAD /h HTTP/1.1", 0), 0u);
    // To a file: created empty, and nothing to check a body against.
    EXPECT_EQ(fetch("{url = '" + raw.url("/h") + "', method = 'HEAD', filename = '|D|head.bin'}"),
              line("200|nil||Content-Length=1000:number"));
    // The file is created empty and not checked against the announced length.
    EXPECT_TRUE(documents_.exists("head.bin"));
    EXPECT_EQ(documents_.read("head.bin"), "");
}

TEST_F(HttpTest, ArgumentErrors)
{
    KitServer kit;
    kit.setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, "x"}; });
    const std::string u = "url = '" + kit.url("/") + "'";
    const std::string bad = "test:1: bad argument #1 to 'request' (";
    struct Case { std::string call; std::string want; };
    // Every check happens before anything is sent, and each message names the field at fault. A
    // method is shown as the script spelled it; a header name or value holding CR or LF is
    // refused. The source is read inside the call: its nil-and-message is raised as is, a
    // non-string or a thrown error with a position. A timeout table needs both read and connect,
    // and a sink without a callback fails on a nil index.
    const Case cases[] = {
        {"vrkb.http.request()", bad + "table expected, got no value)"},
        {"vrkb.http.request({})", bad + "url: string expected, got nil)"},
        {"vrkb.http.request({url = 5})", bad + "url: string expected, got number)"},
        {"vrkb.http.request({" + u + ", method = 5})", bad + "method: string expected, got number)"},
        {"vrkb.http.request({" + u + ", method = 'PATCH'})",
         bad + "method: one of the following expected: GET, HEAD, POST, PUT, or DELETE; got PATCH)"},
        {"vrkb.http.request({" + u + ", method = 'patch'})",
         bad + "method: one of the following expected: GET, HEAD, POST, PUT, or DELETE; got patch)"},
        {"vrkb.http.request({" + u + ", headers = 'x'})", bad + "headers: table expected, got string)"},
        {"vrkb.http.request({" + u + ", headers = {a = true}})", bad + "headers: string expected, got boolean)"},
        {"vrkb.http.request({" + u + ", headers = {[true] = 'a'}})", bad + "headers: string expected, got boolean)"},
        {"vrkb.http.request({" + u + ", headers = {['X-A'] = '1\\r\\nX-B: 2'}})",
         bad + "headers: a name or value holds CR or LF)"},
        {"vrkb.http.request({" + u + ", headers = {['X\\nA'] = '1'}})", bad + "headers: a name or value holds CR or LF)"},
        {"vrkb.http.request({" + u + ", content = 5})", bad + "content: string expected, got number)"},
        {"vrkb.http.request({" + u + ", source = 'x'})", bad + "source: function expected, got string)"},
        {"vrkb.http.request({" + u + ", content = 'abc', source = function() end})",
         "test:1: Both content and source are provided."},
        {"vrkb.http.request({" + u + ", source = function() return nil, 'source broke' end})", "source broke"},
        {"vrkb.http.request({" + u + ", source = function() return 5 end})",
         "test:1: source: string expected, got number"},
        {"vrkb.http.request({" + u + ", source = function() error('thrown') end})", "test:1: thrown"},
        {"vrkb.http.request({" + u + ", timeout = 'x'})", bad + "timeout: number or table expected, got string)"},
        {"vrkb.http.request({" + u + ", timeout = {connect = 1}})", bad + "timeout.read: number expected, got nil)"},
        {"vrkb.http.request({" + u + ", timeout = {read = 1}})", bad + "timeout.connect: number expected, got nil)"},
        {"vrkb.http.request({" + u + ", trusted = 'yes'})", bad + "trusted: boolean expected, got string)"},
        {"vrkb.http.request({" + u + ", filename = {}})", bad + "filename: string expected, got table)"},
        {"vrkb.http.request({" + u + ", sink = 5}, keep)", bad + "sink: function expected, got number)"},
        {"vrkb.http.request({" + u + "}, 5)", "test:1: bad argument #2 to 'request' (function expected, got number)"},
        {"vrkb.http.request({" + u + ", sink = 5}, 5)",
         "test:1: bad argument #2 to 'request' (function expected, got number)"},
        // A sink needs a callback to keep it with.
        {"vrkb.http.request({" + u + ", sink = print})", "attempt to index a nil value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.call), c.want) << c.call;
    // After settling, neither the server nor keep has heard anything, so none of these calls
    // started a request.
    settle();
    EXPECT_TRUE(kit.received().empty());
    EXPECT_EQ(resultCount(), 0);
}

// Response headers under their canonical or first spelling, duplicates
// joined, values trimmed, numeric texts as numbers; only the final
// response's headers after a redirect.
TEST_F(HttpTest, ResponseHeaders)
{
    // /moved redirects to /final, whose answer holds mixed spellings, duplicates, padding and an
    // empty value.
    RawServer raw([](const std::string& head, int) {
        if (head.rfind("GET /moved", 0) == 0)
            return RawServer::Answer{answer("Location: /final\r\nX-Old: 1\r\nContent-Length: 0\r\n", "", "302 Found")};
        return RawServer::Answer{withLength("body", "content-type: text/plain\r\nX-Custom: a\r\nx-CUSTOM: b\r\n"
                                                    "ETAG: 12\r\nX-Hex: 0x10\r\nX-Spaced:   padded  \r\n"
                                                    "Set-Cookie: a=1\r\nset-cookie: b=2\r\nX-Empty:\r\n")};
    });
    // Content-Type and ETag take their canonical spelling, X-Custom its first one; duplicates are
    // joined with ", "; 12 and 0x10 become numbers (16); padding is trimmed; nothing from the 302,
    // such as X-Old or Location, remains.
    EXPECT_EQ(fetch("{url = '" + raw.url("/moved") + "'}"),
              line("200|nil|body|Content-Length=4:number,Content-Type=text/plain:string,ETag=12:number,"
                   "Set-Cookie=a=1, b=2:string,X-Custom=a, b:string,X-Empty=:string,X-Hex=16:number,"
                   "X-Spaced=padded:string"));
}

// Downloads into a file, checked against Content-Length and Content-MD5.
TEST_F(HttpTest, DownloadsToFiles)
{
    // A thousand-byte body and its digest, as the expected result lines show them.
    const std::string body = bytes(1000);
    const std::string md5 = base64Md5(body);
    struct Case
    {
        const char* what;
        std::string answer;
        std::string want;
    };
    // A passing download's headers gain a Content-MD5 of what arrived even if the server sent
    // none, and a chunked one gains Content-Length; a mismatch gives status 0 with both values in
    // the error and drops the header that disagreed; 3e8 is the 1000-byte chunk size in hex.
    const Case cases[] = {
        {"length and no digest", withLength(body),
         "200|nil||Content-Length=1000:number,Content-MD5=" + md5 + ":string"},
        {"right digest", withLength(body, "Content-MD5: " + md5 + "\r\n"),
         "200|nil||Content-Length=1000:number,Content-MD5=" + md5 + ":string"},
        {"wrong digest", withLength(body, "Content-MD5: AAAAAAAAAAAAAAAAAAAAAA==\r\n"),
         "0|Content-MD5 header has value AAAAAAAAAAAAAAAAAAAAAA==, but got " + md5 +
             " MD5 hash.||Content-Length=1000:number"},
        {"no length (chunked)", answer("Transfer-Encoding: chunked\r\n", "3e8\r\n" + body + "\r\n0\r\n\r\n"),
         "200|nil||Content-Length=1000:number,Content-MD5=" + md5 + ":string,Transfer-Encoding=chunked:string"},
        {"length that disagrees", answer("Transfer-Encoding: chunked\r\nContent-Length: 999\r\n",
                                         "3e8\r\n" + body + "\r\n0\r\n\r\n"),
         "0|Content-Length header has value 999, but got 1000 byte(s).||Content-MD5=" + md5 +
             ":string,Transfer-Encoding=chunked:string"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A new server per case, capturing the case by reference, so each serves only its own
        // answer.
        RawServer raw([&](const std::string&, int) { return RawServer::Answer{c.answer}; });
        const std::string name = "file" + std::to_string(index++) + ".bin";
        // 5000 bytes of z's: a passing 1000-byte download that left them in place would show an
        // append instead of a replacement.
        documents_.write(name, std::string(5000, 'z')); // truncated, not appended to
        EXPECT_EQ(fetch("{url = '" + raw.url("/f") + "', filename = '|D|" + name + "'}"), line(c.want)) << c.what;
        // The file is replaced only by a download whose checks passed; a
        // failed one leaves the earlier file as it was.
        EXPECT_EQ(documents_.read(name), c.want[0] == '2' ? body : std::string(5000, 'z')) << c.what;
        // A file download asks for no compression of its own.
        EXPECT_EQ(countLines(raw.heads()[0], "accept-encoding"), 0) << c.what;
    }

    // Cut short, plain or chunked: the earlier file stays, and no temporary
    // file is left beside it.
    for (const std::string& cut : {answer("Content-Length: 1000\r\n", body.substr(0, 300)),
                                   answer("Transfer-Encoding: chunked\r\n", "3e8\r\n" + body.substr(0, 300))}) {
        // A body of 300 of 1000 announced bytes, and a 1000-byte chunk cut at 300 with no final
        // chunk.
        RawServer raw([&](const std::string&, int) { return RawServer::Answer{cut}; });
        documents_.write("kept.bin", "earlier");
        const std::string result = fetch("{url = '" + raw.url("/f") + "', filename = '|D|kept.bin'}");
        EXPECT_EQ(result.rfind("0|", 0), 0u) << result;
        EXPECT_EQ(documents_.read("kept.bin"), "earlier");
        // Counts every entry whose name starts with kept.bin; only the file itself may be there.
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(documents_.path()))
            files += entry.path().filename().string().rfind("kept.bin", 0) == 0 ? 1 : 0;
        EXPECT_EQ(files, 1u) << "a temporary file is left";
    }

    // A 404 is no failure: its body is downloaded and the status reported with a nil error.
    RawServer notFound([&](const std::string&, int) { return RawServer::Answer{withLength("gone", "", "404 Not Found")}; });
    EXPECT_EQ(fetch("{url = '" + notFound.url("/f") + "', filename = '|D|404.bin'}"),
              line("404|nil||Content-Length=4:number,Content-MD5=" + base64Md5("gone") + ":string"));
    EXPECT_EQ(documents_.read("404.bin"), "gone");

    // Through a link the linked file is replaced, and the link stays.
    documents_.write("target.bin", "earlier");
    // The link points at target.bin; the download must write through it.
    std::filesystem::create_symlink(documents_.file("target.bin"), documents_.file("link.bin"));
    EXPECT_EQ(fetch("{url = '" + notFound.url("/f") + "', filename = '|D|link.bin'}").substr(0, 4), "404|");
    EXPECT_TRUE(std::filesystem::is_symlink(documents_.file("link.bin")));
    EXPECT_EQ(documents_.read("target.bin"), "gone");
}

// Compressed only when the script asks; then decoded into the file, and
// the headers, which describe the compressed bytes, are not held against it.
TEST_F(HttpTest, CompressedDownload)
{
    // compress writes the zlib format, which is what HTTP calls deflate; the buffer is sized by
    // compressBound and then cut to the real size.
    const std::string body = bytes(5000);
    uLongf size = compressBound(body.size());
    std::string packed(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(body.data()),
                       body.size()),
              Z_OK);
    packed.resize(size);
    RawServer raw([&](const std::string&, int) {
        // The digest describes the compressed bytes, so checking it against the decoded file would
        // fail.
        return RawServer::Answer{withLength(packed, "Content-Encoding: deflate\r\nContent-MD5: " + base64Md5(packed) + "\r\n")};
    });
    // The script's own Accept-Encoding is the only one sent, and the file receives the decoded
    // 5000 bytes.
    EXPECT_EQ(fetch("{url = '" + raw.url("/z") + "', filename = '|D|z.bin', headers = {['Accept-Encoding'] = 'deflate'}}"),
              line("200|nil||Content-Encoding=deflate:string,Content-Length=" + std::to_string(packed.size()) +
                   ":number,Content-MD5=" + base64Md5(packed) + ":string"));
    EXPECT_EQ(documents_.read("z.bin"), body);
    EXPECT_EQ(countLines(raw.heads()[0], "accept-encoding"), 1);
    EXPECT_NE(raw.heads()[0].find("Accept-Encoding: deflate"), std::string::npos);
}

// A coded answer may not expand without bound: a small answer that
// decodes to gigabytes fails instead of filling the disk or the memory.
TEST_F(HttpTest, CodedAnswerExpansionIsCapped)
{
    // 64 MiB of zeros compress to a tiny fraction of their size, so decoding passes 200 times the
    // coded size long before it ends.
    const std::string body(64u << 20, '\0');
    uLongf size = compressBound(body.size());
    std::string packed(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(body.data()),
                        body.size(), 9),
              Z_OK);
    packed.resize(size);
    RawServer raw([&](const std::string&, int) { return RawServer::Answer{withLength(packed, "Content-Encoding: deflate\r\n")}; });
    // The same answer is fetched once into a file and once into memory; both fail with no headers,
    // and the earlier file stays.
    for (const char* target : {"filename = '|D|bomb.bin', ", ""}) {
        documents_.write("bomb.bin", "earlier");
        EXPECT_EQ(fetch("{url = '" + raw.url("/z") + "', " + target + "headers = {['Accept-Encoding'] = 'deflate'}}"),
                  line("0|The answer expands to more than 200 times its coded size.||"))
            << target;
        EXPECT_EQ(documents_.read("bomb.bin"), "earlier");
    }
}

// A file that cannot be written is a failure of its own, never a silent
// success; the sink hears of it too.
TEST_F(HttpTest, FilesThatCannotBeWritten)
{
    // The large body makes /dev/full fail while data arrives; the small one fails only when it is
    // flushed.
    const std::string small = bytes(1000);
    const std::string large = bytes(300000);
    RawServer raw([&](const std::string& head, int) {
        return RawServer::Answer{withLength(head.rfind("GET /large", 0) == 0 ? large : small)};
    });
    // The sink records how many arguments its last call had and its second argument, the error.
    ASSERT_EQ(run("function sink(...) heard = select('#', ...) .. ' ' .. tostring((select(2, ...))) return 1 end"), "");
    struct Case { const char* path; const char* name; };
    const Case cases[] = {
        {"/small", "|D|missing/folder.bin"},
        {"/small", "|R|resource.bin"}, // the read-only drive
        {"/small", "/dev/full"},       // fails when the data is flushed
        {"/large", "/dev/full"},       // fails while the data arrives
    };
    for (const Case& c : cases) {
        const std::string error = std::string("Cannot write file ") + c.name + ".";
        EXPECT_EQ(fetch("{url = '" + raw.url(c.path) + "', filename = '" + c.name + "', sink = function() return 1 end}"),
                  line("0|" + error + "||"))
            << c.name << c.path;
    }
    // The read-only drive got no file.
    EXPECT_FALSE(std::filesystem::exists(resource_.file("resource.bin")));

    // The sink's end call carries two arguments, a nil chunk and the same error text as the
    // result.
    EXPECT_EQ(fetch("{url = '" + raw.url("/small") + "', filename = '|D|missing/x.bin', sink = sink}"),
              line("0|Cannot write file |D|missing/x.bin.||"));
    EXPECT_EQ(output("print(heard)"), "2 Cannot write file |D|missing/x.bin.\n");
}

// A sink sees the body in arrival order, then one end call; a sink that
// answers nil hears nothing more. Chunks and results stop at unload.
TEST_F(HttpTest, Sinks)
{
    // 400000 bytes arrive in several chunks, so order and the single end call can be observed.
    const std::string body = bytes(400000);
    RawServer raw([&](const std::string&, int) { return RawServer::Answer{withLength(body)}; });
    // collect answers 1 to keep receiving; once answers nil after its first chunk.
    ASSERT_EQ(run(R"(
        parts, ends = {}, {}
        function collect(chunk, err)
            if chunk then parts[#parts + 1] = chunk else ends[#ends + 1] = tostring(err) end
            return 1
        end
        calls = 0
        function once(chunk) calls = calls + 1 return nil end
    )"), "");
    EXPECT_EQ(fetch("{url = '" + raw.url("/s") + "', sink = collect}").substr(0, 6), "200|ni");
    ASSERT_EQ(run("whole = table.concat(parts)"), "");
    // With a sink the result's content is empty; the chunks join to the whole body and there is
    // one end call, with a nil error.
    EXPECT_EQ(output("print(#parts > 1, #whole, #results[1].result.content, #ends, ends[1])"),
              "true\t400000\t0\t1\tnil\n");
    lua_getglobal(L, "whole");
    // Compared byte for byte against the body that was served.
    EXPECT_TRUE(lua_tostring(L, -1) == body);
    lua_pop(L, 1);

    // once stops hearing after one chunk, yet the file still receives the whole body.
    EXPECT_EQ(fetch("{url = '" + raw.url("/s") + "', sink = once, filename = '|D|s.bin'}").substr(0, 4), "200|");
    EXPECT_EQ(output("print(calls)"), "1\n");
    EXPECT_EQ(documents_.read("s.bin").size(), body.size());

    // A transfer that fails: the sink's end call carries the error.
    RawServer cut([&](const std::string&, int) { return RawServer::Answer{answer("Content-Length: 1000\r\n", "short")}; });
    ASSERT_EQ(run("parts, ends = {}, {}"), "");
    // A cut transfer ends with status 0 and one end call whose error matches the result's.
    EXPECT_EQ(fetch("{url = '" + cut.url("/c") + "', sink = collect}").substr(0, 2), "0|");
    EXPECT_EQ(output("print(#ends, ends[1] == results[#results].result.error, #ends[1] > 0)"), "1\ttrue\ttrue\n");
}

namespace {

// A sink in C: the bytes it was given, counted and hashed.
struct SinkDigest
{
    // MD5_CTX holds the running digest between sink calls.
    MD5_CTX md5;
    size_t size = 0;
};
// Global because a lua_CFunction has no context; each request resets it with MD5Init before it
// starts.
SinkDigest sinkDigest;

// String pieces go into the digest and the count; the end call's nil yields null from
// lua_tolstring and is skipped. Answering true keeps the sink receiving.
int digestSink(lua_State* L)
{
    size_t size = 0;
    if (const char* piece = lua_tolstring(L, 1, &size)) {
        MD5Update(&sinkDigest.md5, piece, size);
        sinkDigest.size += size;
    }
    lua_pushboolean(L, 1);
    return 1;
}

// MD5Final finishes the context, so it is called once per MD5Init.
std::string sinkMd5()
{
    unsigned char digest[16];
    MD5Final(digest, &sinkDigest.md5);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

} // namespace

// A sink takes the whole answer, however large, with or without a length:
// nothing of it is kept, and the cap holds only for a body kept in memory.
TEST_F(HttpTest, SinkTakesAnswersOfAnySize)
{
    // 100 MiB, more than the 67108864-byte limit on a body kept in memory.
    const std::string body = bytes(100u << 20);
    const std::string md5 = md5Digest(body);
    RawServer raw([&](const std::string& head, int) {
        if (head.rfind("GET /length ", 0) == 0)
            return RawServer::Answer{withLength(body)};
        // Without a length the body ends when the server closes the connection.
        return RawServer::Answer{answer("Connection: close\r\n", body)};
    });
    lua_register(L, "digestSink", digestSink);
    struct Case
    {
        const char* path;
        bool sink;
        const char* result; // status, content size, error
    };
    // With a sink both bodies arrive whole; without one both fail at the in-memory limit.
    const Case cases[] = {
        {"/length", true, "200\t0\tnil\n"},
        {"/close", true, "200\t0\tnil\n"},
        {"/length", false, "0\t0\tThe answer is larger than 67108864 bytes.\n"},
        {"/close", false, "0\t0\tThe answer is larger than 67108864 bytes.\n"},
    };
    for (const Case& c : cases) {
        sinkDigest.size = 0;
        MD5Init(&sinkDigest.md5);
        ASSERT_EQ(run("done = nil vrkb.http.request({url = '" + raw.url(c.path) + "'" +
                      (c.sink ? ", sink = digestSink" : "") + "}, function(r) done = r end)"),
                  "");
        // Up to five minutes for 100 MiB, each wait advancing the game clock by a frame.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (output("print(done ~= nil)") != "true\n" && std::chrono::steady_clock::now() < end) {
            ASSERT_EQ(frameAt(clock_ += 0.016), "");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(output("print(done.status, #done.content, done.error)"), c.result) << c.path << c.sink;
        // Without a sink the digest must never have been touched.
        if (c.sink) {
            EXPECT_EQ(sinkDigest.size, body.size()) << c.path;
            EXPECT_TRUE(sinkMd5() == md5) << c.path;
        } else {
            EXPECT_EQ(sinkDigest.size, 0u) << c.path;
        }
    }
}

// A sink that gets no frames for longer than the read time-out holds its
// transfer without ending it; the whole body follows once frames come.
TEST_F(HttpTest, LaggingSinkOutlastsTheReadTimeout)
{
    // 24 MiB under a one-second read time-out.
    const std::string body = bytes(24u << 20);
    RawServer raw([&](const std::string&, int) { return RawServer::Answer{withLength(body)}; });
    lua_register(L, "digestSink", digestSink);
    sinkDigest.size = 0;
    MD5Init(&sinkDigest.md5);
    ASSERT_EQ(run("done = nil vrkb.http.request({url = '" + raw.url("/lag") +
                  "', timeout = 1, sink = digestSink}, function(r) done = r end)"),
              "");
    // The first bytes are in; the 2.5-second sleep then holds back frames longer than the
    // time-out, so the transfer must pause rather than count as idle.
    ASSERT_TRUE(framesUntil([&] { return sinkDigest.size > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(framesUntil([&] { return output("print(done ~= nil)") == "true\n"; }));
    EXPECT_EQ(output("print(done.status, done.error)"), "200\tnil\n");
    EXPECT_EQ(sinkDigest.size, body.size());
    EXPECT_TRUE(sinkMd5() == md5Digest(body));
}

// Thousands of requests and loads at once, under the usual 1,024
// descriptors, wait their turn: each is answered once and with 200, and the
// rest of the engine keeps descriptors meanwhile (a file opens, a texture
// loads).
// The engine's textures and the scripts' loads beside the game module.
class HttpEngineTest : public HttpTest
{
protected:
    // The surface and textures exist before the state is made; UrlLoader is always bound, Texture
    // only when the state has none yet.
    void SetUp() override
    {
        std::string error;
        surface_ = glsurface_createHeadless(16, 16, &error);
        ASSERT_TRUE(surface_) << error;
        gtexture_init();
        HttpTest::SetUp();
        gvfs_init();
        UrlLoaderBinder urlLoaderBinder(L);
        if (luaGlobalIsNil(L, "Texture")) {
            TextureBaseBinder textureBase(L);
            TextureBinder texture(L);
        }
    }

    void TearDown() override
    {
        // Teardown runs in reverse: the state closes first, releasing its textures before texture
        // support and the surface go.
        HttpTest::TearDown(); // closes the state: every texture is released
        gvfs_cleanup();
        gtexture_cleanup();
        surface_.reset();
    }

    std::unique_ptr<GLSurface> surface_;
};

TEST_F(HttpEngineTest, ThousandsOfRequestsWaitTheirTurn)
{
    // A 2 by 2 RGBA image is 16 bytes.
    ASSERT_TRUE(imagefixtures::writeRgbaPng(resource_.file("red.png"), 2, 2, std::vector<uint8_t>(16, 255)));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // The soft limit drops to 1024, or the hard limit when that is lower, so 20000 transfers
    // cannot each hold a descriptor.
    low.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    {
        RawServer raw([](const std::string&, int) { return RawServer::Answer{withLength("ok")}; });
        // n requests plus n loads, 20000 in all.
        const int n = 10000;
        // The request's extra argument i reaches the callback first, so each answer is counted
        // against its own index.
        ASSERT_EQ(run("n, url = " + std::to_string(n) + ", '" + raw.url("/") + "'" + R"(
            answers, loads, failures = {}, {}, {}
            for i = 1, n do
                vrkb.http.request({url = url .. 'r' .. i}, function(i, r)
                    answers[i] = (answers[i] or 0) + 1
                    if r.status ~= 200 then failures[#failures + 1] = tostring(r.error) end
                end, i)
            end
            loaders = {}
            for i = 1, n do
                local loader = UrlLoader.new(url .. 'u' .. i)
                loader:addEventListener(Event.COMPLETE, function() loads[i] = (loads[i] or 0) + 1 end)
                loader:addEventListener(Event.ERROR, function() failures[#failures + 1] = 'load ' .. i end)
                loaders[i] = loader
            end
            function count(t) local c = 0 for _ in pairs(t) do c = c + 1 end return c end
        )"), "");
        // One frame starts the transfers; then a file must open and a texture load while thousands
        // still wait.
        frameAt(clock_ += 0.016);
        EXPECT_EQ(output(R"(
            local f = assert(io.open('|D|meanwhile.txt', 'w'))
            f:write('kept') f:close()
            print(Texture.new('red.png'):getWidth())
        )"), "2\n");
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        // Waits until answers, loads and failures together account for all 2n transfers.
        while (output("print(count(answers) + count(loads) + #failures)") != std::to_string(2 * n) + "\n" &&
               std::chrono::steady_clock::now() < end) {
            ASSERT_EQ(frameAt(clock_ += 0.016), "");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Settling afterwards lets a second delivery for any index show up before the counts are
        // checked.
        settle();
        EXPECT_EQ(output(R"(
            local twice = 0
            for i = 1, n do
                if answers[i] ~= 1 then twice = twice + 1 end
                if loads[i] ~= 1 then twice = twice + 1 end
            end
            print(#failures, failures[1], twice)
        )"), "0\tnil\t0\n");
        // Each transfer reached the server exactly once.
        EXPECT_EQ(static_cast<int>(raw.heads().size()), 2 * n);
        EXPECT_EQ(documents_.read("meanwhile.txt"), "kept");
    }
    // The saved limit is restored so later tests get their descriptors back.
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(HttpTest, TransportFailures)
{
    // A port nobody listens on.
    int port;
    {
        // The server is closed at once, leaving a port that was just in use with no listener
        // behind it.
        RawServer gone([](const std::string&, int) { return RawServer::Answer{}; });
        port = gone.port();
    }
    const std::string refused = fetch("{url = 'http://127.0.0.1:" + std::to_string(port) + "/'}");
    EXPECT_EQ(refused.rfind("0|", 0), 0u) << refused;
    EXPECT_NE(refused.rfind("0|nil|", 0), 0u) << refused; // an error text
    EXPECT_EQ(refused.substr(refused.size() - 3), "||\n") << refused; // no content, no headers

    // Other schemes, also through a redirect.
    RawServer redirect([](const std::string&, int) {
        return RawServer::Answer{answer("Location: file:///etc/passwd\r\nContent-Length: 0\r\n", "", "302 Found")};
    });
    // file and ftp URLs, and a redirect to a file URL, all fail with status 0, and no local file's
    // content reaches the result.
    for (const std::string& url : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/"), redirect.url("/r")}) {
        const std::string got = fetch("{url = '" + url + "'}");
        EXPECT_EQ(got.rfind("0|", 0), 0u) << url << got;
        EXPECT_EQ(got.find("root:"), std::string::npos) << url;
    }

    // Bytes a header cannot carry, past the script's own check: the
    // network layer refuses the request.
    const std::string nul = fetch("{url = '" + redirect.url("/n") + "', headers = {['X-A'] = 'a\\0b'}}");
    // A NUL passes the script-side check, which looks only for CR and LF; the request is refused
    // before it is sent, since the server saw only the earlier /r request.
    EXPECT_EQ(nul, line("0|A header holds characters a header cannot carry.||"));
    EXPECT_EQ(redirect.heads().size(), 1u);
}

// Answers no honest server sends: each ends in one callback with the
// answer or a clear error, and the file never holds more than arrived.
TEST_F(HttpTest, MalformedAnswers)
{
    struct Case
    {
        const char* what;
        RawServer::Answer answer;
        bool toFile;
        std::string want; // the start of the result line
    };
    const std::string body = bytes(1000);
    // Each answer is refused or read only as far as its length allows: one length repeated is
    // accepted, and a body past its length is cut at 10 bytes.
    const Case cases[] = {
        {"non-numeric length", {answer("Content-Length: 12abc\r\n", "short")}, false, "0|"},
        {"negative length", {answer("Content-Length: -5\r\n", "short")}, true, "0|"},
        {"two lengths", {answer("Content-Length: 5\r\nContent-Length: 6\r\n", "short")}, true, "0|"},
        {"one length twice", {answer("Content-Length: 5\r\ncontent-length: 5\r\n", "short")}, true,
         "200|nil||Content-Length=5:number"},
        {"huge length in memory", {answer("Content-Length: 99999999999999\r\n", "short")}, false,
         "0|The answer is larger than 67108864 bytes.|"},
        {"huge length to a file", {answer("Content-Length: 99999999999999\r\n", "short")}, true, "0|"},
        {"endless body in memory", {answer("", ""), true}, false, "0|The answer is larger than 67108864 bytes.|"},
        {"dropped connection", {answer("Content-Length: 1000\r\n", body.substr(0, 10))}, true, "0|"},
        {"body beyond its length", {answer("Content-Length: 10\r\n", body)}, true, "200|nil||Content-Length=10:number"},
        {"cut in the headers", {"HTTP/1.1 200 OK\r\nContent-Le"}, true, "0|"},
        {"no status line", {"garbage\r\n\r\n"}, false, "0|"},
        {"nothing", {""}, false, "0|"},
    };
    int index = 0;
    for (const Case& c : cases) {
        RawServer raw([&](const std::string&, int) { return c.answer; });
        const std::string name = "m" + std::to_string(index++) + ".bin";
        const std::string file = c.toFile ? ", filename = '|D|" + name + "'" : "";
        const std::string got = fetch("{url = '" + raw.url("/") + "'" + file + "}");
        EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.what << ": " << got;
        // A failure must also carry an error text, not just status 0.
        if (c.want == "0|") {
            EXPECT_GT(got.size(), 3u) << c.what << ": an error text";
        }
        // At most 10 bytes: "short" is 5, the dropped connection 10.
        if (c.toFile && documents_.exists(name)) {
            EXPECT_LE(documents_.read(name).size(), 10u) << c.what;
        }
        settle();
        // index counts the requests made so far, so each must have produced exactly one callback.
        EXPECT_EQ(resultCount(), index) << c.what << ": one callback";
    }
}

TEST_F(HttpTest, NothingAfterUnload)
{
    KitServer kit;
    kit.setHandler([](const KitServer::Received& r, int) {
        // Answers to /held wait until releaseHeld.
        return KitServer::Answer{200, "late", r.path == "/held" ? KitServer::Answer::Hold : KitServer::Answer::Normal};
    });
    ASSERT_EQ(run("vrkb.http.request({url = '" + kit.url("/held") + "', sink = function() print('chunk') return 1 end}, "
                  "function() print('called') end)"),
              "");
    ASSERT_EQ(run("vrkb.http.request({url = '" + kit.url("/held") + "'}, function() print('called') end)"), "");
    // Both requests reach the server before unload; their answers are released only afterwards,
    // and neither chunk nor callback may print.
    ASSERT_TRUE(framesUntil([&] { return kit.received().size() == 2; }));
    vrkb_pluginMain(L, 1);
    kit.releaseHeld();
    settle();
    EXPECT_EQ(out_, "");
}

// Certificates: verified by default (a self-signed server is refused); the
// script's trusted = false reaches it, with a warning.
TEST_F(HttpTest, Certificates)
{
    // A server using the certificate in ca.pem, which the default verification refuses.
    KitServer tls(resource_.file("ca.pem"));
    tls.setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, "secret"}; });
    const std::string url = "'" + tls.url("/t") + "'";
    const std::string refused = fetch("{url = " + url + "}");
    EXPECT_EQ(refused.rfind("0|", 0), 0u) << refused;
    testing::internal::CaptureStderr();
    const std::string reached = fetch("{url = " + url + ", trusted = false}");
    // A second request with trusted = false shows the warning is printed only once.
    fetch("{url = " + url + ", trusted = false}");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reached.rfind("200|nil|secret|", 0), 0u) << reached;
    EXPECT_EQ(log, "vrkb.http: a request accepts any certificate (trusted = false)\n");
    // Only the two unverified requests reached the handler.
    EXPECT_EQ(tls.received().size(), 2u);
}

// How the table's time-outs reach the network layer: the read time-out is
// an idle time-out, 0 (or none) the 60-second default.
TEST(HttpTransfer, TimeoutsAndRules)
{
    struct Case { double connect, read; long connectMs, idleMs; };
    // 0 or -1 give the 60-second default; 5 and 0.25 seconds give 5000 and 250 ms; 1e300 stops at
    // 2000000000 ms; 0.0001 seconds gives 1 ms rather than 0. timeoutMs stays 0 in every case.
    const Case cases[] = {
        {0, 0, 60000, 60000},
        {5, 0.25, 5000, 250},
        {-1, 1e300, 60000, 2000000000},
        {0.0001, 0, 1, 60000},
    };
    for (const Case& c : cases) {
        HTTPRequest request;
        request.url = "http://127.0.0.1/";
        request.connectTimeout = c.connect;
        request.readTimeout = c.read;
        const ghttp_Request t = vrkb_httpTransfer(request);
        EXPECT_EQ(t.connectTimeoutMs, c.connectMs) << c.connect;
        EXPECT_EQ(t.idleTimeoutMs, c.idleMs) << c.read;
        EXPECT_EQ(t.timeoutMs, 0);
        EXPECT_EQ(t.protocols, "http,https");
        EXPECT_TRUE(t.verifyPeer);
        EXPECT_TRUE(t.keepBody);
        EXPECT_EQ(t.maxBodyBytes, 64u << 20);
    }
    // With a sink the body is not kept and no size limit applies.
    HTTPRequest sink;
    sink.hasSink = true;
    EXPECT_FALSE(vrkb_httpTransfer(sink).keepBody);
    EXPECT_EQ(vrkb_httpTransfer(sink).maxBodyBytes, SIZE_MAX);
    // A file download keeps no body, turns off peer verification when trusted is false, and leaves
    // decoding off.
    HTTPRequest download;
    download.filename = "|D|x";
    download.trusted = false;
    const ghttp_Request t = vrkb_httpTransfer(download);
    EXPECT_FALSE(t.keepBody);
    EXPECT_FALSE(t.verifyPeer);
    EXPECT_FALSE(t.decodeContent);
}

// The scripts' loads and the game module's requests keep the cookies servers
// set, in one store, by the usual rules: host, path, expiry. (Secure ones
// go to 127.0.0.1 over http too: libcurl counts the loopback as secure.)
TEST_F(HttpTest, CookiesSharedWithUrlLoader)
{
    // Clears the cookie store, so cookies from earlier tests' servers cannot appear in these
    // heads.
    ghttp_cleanup(); // forgets what earlier tests' servers set
    UrlLoaderBinder urlLoaderBinder(L);
    RawServer raw([](const std::string& head, int) {
        std::string cookies;
        if (head.rfind("GET /set ", 0) == 0)
            cookies = "Set-Cookie: a=1; Path=/\r\nSet-Cookie: deep=2; Path=/deep\r\n"
                      "Set-Cookie: gone=4; Path=/; Max-Age=0\r\n";
        else if (head.rfind("GET /vset ", 0) == 0)
            cookies = "Set-Cookie: v=5; Path=/\r\n";
        return RawServer::Answer{withLength("ok", cookies)};
    });
    // The Cookie header value of the request at index, empty when it has none; 10 is the length of
    // "\r\nCookie: ".
    const auto cookieOf = [&](size_t index) {
        const auto heads = raw.heads();
        if (index >= heads.size())
            return std::string("no request");
        const size_t at = heads[index].find("\r\nCookie: ");
        return at == std::string::npos ? std::string() : heads[index].substr(at + 10, heads[index].find("\r\n", at + 2) - at - 10);
    };
    // Waits for the loader's COMPLETE and checks it made exactly one more request.
    const auto load = [&](const std::string& url) {
        const size_t before = raw.heads().size();
        EXPECT_EQ(run("loaded = false local l = UrlLoader.new('" + url + "') "
                      "l:addEventListener(Event.COMPLETE, function() loaded = true end)"), "");
        EXPECT_TRUE(framesUntil([&] { return output("print(loaded)") == "true\n"; }));
        EXPECT_EQ(raw.heads().size(), before + 1);
    };

    // Heads 0 to 3 in order: /set sends no cookie, /next then gets only a=1 (deep is for /deep,
    // gone expired on arrival), /vset adds v, and /deep/x gets all three.
    load(raw.url("/set"));
    EXPECT_EQ(cookieOf(0), "");
    EXPECT_EQ(fetch("{url = '" + raw.url("/next") + "'}"), line("200|nil|ok|Content-Length=2:number"));
    EXPECT_EQ(cookieOf(1), "a=1");
    fetch("{url = '" + raw.url("/vset") + "'}");
    load(raw.url("/deep/x"));
    const std::string deep = cookieOf(3);
    for (const char* want : {"a=1", "deep=2", "v=5"})
        EXPECT_NE(deep.find(want), std::string::npos) << deep;
    EXPECT_EQ(deep.find("gone="), std::string::npos) << deep;

    // Another host, and a request that accepts any certificate, get none.
    load("http://localhost:" + std::to_string(raw.port()) + "/next");
    EXPECT_EQ(cookieOf(4), "");
    fetch("{url = '" + raw.url("/next") + "', trusted = false}");
    EXPECT_EQ(cookieOf(5), "");
    // Cleared again so this test's cookies do not reach later tests.
    ghttp_cleanup(); // the store goes with the network thread
}

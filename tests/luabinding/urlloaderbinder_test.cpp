/*
 * Runs the Lua UrlLoader binding against a local HTTP test server and checks both what scripts see
 * and what the server receives. The server handler serves a held (delayed) answer, a chunked
 * answer or an echo of the method and body, with a 404 for one path. A global `base` holds the
 * server URL, and `note` appends to a log table. Because requests complete on the network, helper
 * loops alternate frames with short real sleeps until a Lua condition holds, and TearDown shuts
 * down the HTTP layer before releasing held answers.
 */
#include "bindertestutil.h"

#include <chrono>
#include <thread>

#include "application.h"
#include "ghttp.h"
#include "kitserver.h"

// Scripts load from a plain HTTP server on 127.0.0.1; frames run until the
// script says it is done.
class UrlLoaderTest : public BinderTest
{
protected:
    void SetUp() override
    {
        BinderTest::SetUp();
        // /held answers only when releaseHeld is called. /chunked sends ten bytes without a
        // length. Every other path echoes "METHOD body", and /missing gets status 404.
        server.setHandler([](const KitServer::Received& r, int) {
            if (r.path == "/held")
                return KitServer::Answer{200, "", KitServer::Answer::Hold};
            if (r.path == "/chunked")
                return KitServer::Answer{200, "abcdefghij", KitServer::Answer::Chunked};
            return KitServer::Answer{r.path == "/missing" ? 404 : 200, r.method + " " + r.body};
        });
        lua_pushstring(L, server.url("").c_str());
        lua_setglobal(L, "base");
        // note appends each event report to `log`. Tests read the log back to see which events
        // fired, and in what order.
        ASSERT_EQ(run("log = {} function note(s) log[#log + 1] = s end"), "");
    }

    void TearDown() override
    {
        // Outstanding requests are closed first, and only then are held answers released, so no
        // held request can still produce an event for the next test.
        ghttp_cleanup();
        server.releaseHeld();
        BinderTest::TearDown();
    }

    // Frames (and real time for the network) until the condition holds.
    bool framesUntil(const std::string& condition)
    {
        // Up to 4000 frames with a 2 ms sleep each gives the network at least 8 s of real time
        // before the test gives up.
        for (int i = 0; i < 4000; ++i) {
            t_ += 0.016;
            EXPECT_EQ(frameAt(t_), "");
            if (output("print(" + condition + ")") == "true\n")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // A few more frames, for whatever may still arrive.
    void settle()
    {
        // 40 frames, about 80 ms of real time, for late events that must not appear.
        for (int i = 0; i < 40; ++i) {
            t_ += 0.016;
            EXPECT_EQ(frameAt(t_), "");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string log() { return output("print(table.concat(log, '|'))"); }

    KitServer server;
    double t_ = 1000;
};

TEST_F(UrlLoaderTest, MethodsHeadersAndBodies)
{
    // Eight requests with one loader each. A string in the headers slot is taken as the body.
    // DELETE and GET send no body even when one is given.
    ASSERT_EQ(run(R"(
        local function load(...)
            local l = UrlLoader.new(...)
            l:addEventListener(Event.COMPLETE, function(e) note(e.httpStatusCode .. ":" .. (e.data:gsub("%z", "<0>"))) end)
            l:addEventListener("error", function() note("error") end)
        end
        load(base .. "/get", nil, {["X-A"] = "1", [7] = 8})
        load(base .. "/post", UrlLoader.POST, {["User-Agent"] = "Mine"}, "a\0b")
        load(base .. "/post", UrlLoader.POST, "plain")
        load(base .. "/post", UrlLoader.POST)
        load(base .. "/put", UrlLoader.PUT, {}, "put it")
        load(base .. "/delete", UrlLoader.DELETE, "ignored")
        load(base .. "/get", UrlLoader.GET, {}, "ignored")
        load(base .. "/missing")
    )"), "");
    ASSERT_TRUE(framesUntil("#log == 8"));
    // The trailing '|' makes every entry end with a separator, so each expected string matches one
    // whole entry.
    const std::string out = output("print(table.concat(log, '|') .. '|')");
    for (const char* want : {"200:GET |", "200:POST a<0>b|", "200:POST plain|", "200:POST |", "200:PUT put it|",
                             "200:DELETE |", "404:GET |"}) {
        EXPECT_NE(out.find(want), std::string::npos) << want << " in " << out;
    }
    auto received = server.received();
    ASSERT_EQ(received.size(), 8u);
    int velmora = 0;
    for (auto& r : received) {
        // Header names arrive in lower case, and the numeric key 7 is sent as the header name "7".
        if (r.path == "/get" && r.headers.count("x-a")) {
            EXPECT_EQ(r.headers["x-a"], "1");
            EXPECT_EQ(r.headers["7"], "8");
        }
        if (r.headers["user-agent"] == "Velmora")
            ++velmora;
        if (r.method == "DELETE" || r.method == "GET") {
            EXPECT_EQ(r.body, "") << r.method;
        }
    }
    // Seven requests carry the default user agent. The eighth set its own User-Agent, which
    // replaces the default.
    EXPECT_EQ(velmora, 7);
}

TEST_F(UrlLoaderTest, ProgressThenComplete)
{
    ASSERT_EQ(run(R"(
        loader = UrlLoader.new(base .. "/chunked")
        loader:addEventListener("progress", function(e) note(e.bytesLoaded .. "/" .. e.bytesTotal) end)
        loader:addEventListener("complete", function(e) note(e.data) end)
    )"), "");
    ASSERT_TRUE(framesUntil("log[#log] == 'abcdefghij'"));
    // The chunked answer gives no length, so the progress event before completion reports all ten
    // bytes against a total of -1.
    EXPECT_EQ(output("print(log[#log - 1])"), "10/-1\n");
}

TEST_F(UrlLoaderTest, BadMethodFailsBeforeAnyRequest)
{
    // Both 'patch' and an upper-case 'GET' string are refused with the same message. A table as a
    // header value is a bad argument.
    EXPECT_NE(output("UrlLoader.new(base .. '/get', 'patch')").find("Field 'method' must be one of the accepted values."),
              std::string::npos);
    EXPECT_NE(output("UrlLoader.new():load(base .. '/get', 'GET')").find("Field 'method' must be one of the accepted values."),
              std::string::npos);
    EXPECT_NE(output("UrlLoader.new(base .. '/get', nil, {X = {}})").find("bad argument"), std::string::npos);
    // After the settle frames the server must have seen no request, so all three errors were
    // raised before anything was sent.
    settle();
    EXPECT_TRUE(server.received().empty());
}

TEST_F(UrlLoaderTest, CloseAndASecondLoadSilenceTheFirst)
{
    // `closed` is closed before it answers, and `again` replaces its held request with a plain
    // one. Only the second request may report anything.
    ASSERT_EQ(run(R"(
        closed = UrlLoader.new(base .. "/get")
        closed:addEventListener("complete", function() note("closed answered") end)
        closed:close()
        again = UrlLoader.new(base .. "/held")
        again:addEventListener("complete", function(e) note("again " .. e.data) end)
        again:addEventListener("error", function(e) note("again error") end)
        again:load(base .. "/get")
    )"), "");
    ASSERT_TRUE(framesUntil("#log == 1"));
    settle();
    // Exactly one entry: neither the closed loader nor the replaced /held request produced an
    // event.
    EXPECT_EQ(log(), "again GET \n");
}

TEST_F(UrlLoaderTest, ALoaderIsKeptOnlyWhileItsRequestRuns)
{
    // A running loader is kept alive while its request runs. A loader that never loaded, and a
    // closed one, can be collected right away.
    ASSERT_EQ(run(R"(
        watch = setmetatable({}, {__mode = "v"})
        local busy = UrlLoader.new(base .. "/get")
        busy:addEventListener("complete", function(e) note(e.data) end)
        watch.busy = busy
        watch.idle = UrlLoader.new()
        local closed = UrlLoader.new(base .. "/held")
        closed:close()
        watch.closed = closed
    )"), "");
    collect();
    collect();
    EXPECT_EQ(output("print(watch.busy ~= nil, watch.idle, watch.closed)"), "true\tnil\tnil\n");
    ASSERT_TRUE(framesUntil("#log == 1"));
    collect();
    collect();
    // Once its answer has been delivered, the busy loader is released and collected as well.
    EXPECT_EQ(output("print(log[1], watch.busy)"), "GET \tnil\n");
}

TEST_F(UrlLoaderTest, UnsafeRequestsEndInTheErrorEvent)
{
    // A CR LF in a header value or name, a NUL in a value, control characters in the URL, and a
    // file URL each end in an error event.
    ASSERT_EQ(run(R"(
        local function load(url, headers)
            local l = UrlLoader.new(url, UrlLoader.GET, headers)
            l:addEventListener("complete", function() note("complete") end)
            l:addEventListener("error", function(e) note(e.type .. ": " .. e.error) end)
        end
        load(base .. "/get", {["X-A"] = "1\r\nX-Evil: 1"})
        load(base .. "/get", {["X-Evil: 1\r\nX-A"] = "1"})
        load(base .. "/get", {["X-A"] = "1\0X-Evil: 1"})
        load(base .. "/get\r\nX-Evil: 1\r\n")
        load("file:///etc/passwd")
    )"), "");
    ASSERT_TRUE(framesUntil("#log == 5"));
    // Each with its reason; the last is curl's own.
    const std::string header = "error: A header holds characters a header cannot carry.|";
    // rfind with position 0 checks that the log starts with this sequence of entries.
    EXPECT_EQ(log().rfind(header + header + header + "error: The URL holds control characters.|error: Unsupported protocol",
                          0),
              0u)
        << log();
    EXPECT_TRUE(server.received().empty());
}

TEST_F(UrlLoaderTest, UrlIsEscapedOnTheWay)
{
    ASSERT_EQ(run(R"(
        local l = UrlLoader.new(base .. "/a b%41")
        l:addEventListener("complete", function(e) note("done") end)
    )"), "");
    ASSERT_TRUE(framesUntil("#log == 1"));
    ASSERT_EQ(server.received().size(), 1u);
    // The space is escaped when sent. The existing %41 escape is kept as it is, and the server
    // decodes it to "A".
    EXPECT_EQ(server.received()[0].path, "/a bA"); // the server decodes the escapes
}

TEST_F(UrlLoaderTest, TeardownClosesEveryLoad)
{
    ASSERT_EQ(run(R"(
        local l = UrlLoader.new(base .. "/get")
        l:addEventListener("complete", function() note("late") end)
    )"), "");
    // Waits up to 2 s for the server to get the request, then 100 ms more so the answer can be on
    // its way before teardown.
    for (int i = 0; i < 2000 && server.received().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Reinitialising the application must close the load, so its listener never writes "late".
    app_->getApplication()->deinitialize();
    app_->getApplication()->initialize();
    settle();
    EXPECT_EQ(log(), "\n");
}

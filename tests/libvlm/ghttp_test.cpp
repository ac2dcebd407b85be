/*
 * Exercises the HTTP layer end to end against local test servers. Each test starts loads through
 * ghttp, pumps the event queue with gevent_tick until the reports it needs have arrived, and then
 * checks both what the client reported and what the server received. Every fixture test runs
 * between gevent_init/ghttp_init and their cleanups in reverse order, so each starts with no open
 * loads. The C-style callback collect fills one Load record per request, while the ghttp_Request
 * tests hook received, progress and done lambdas directly. The plain tests at the end check the
 * answer parser, status line parsing and URL escaping without any network.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gevent.h"
#include "ghttp.h"
#include "kitserver.h"
#include "rawserver.h"

namespace {

// What one load reported, in order.
struct Load
{
    // One pair per progress event, in arrival order; the second value is -1 when no length was
    // announced, as the chunked case below expects.
    std::vector<std::pair<int, int>> progress; // loaded, total
    // Counts every non-progress event; the tests expect exactly 1 for a finished load and 0 for a
    // closed one, so a second final report shows up here.
    int finals = 0;
    // Stays -1 until a final event arrives; the tests read 0 as a response and 1 as an error.
    int type = -1; // of the final event
    // Only filled for a type 0 event.
    std::string data;
    int status = 0;
};

// Callback handed to ghttp_get, post, put, delete and load with a Load* as udata. Type 2 is
// progress and only appends to progress without counting as final; any other type counts as final,
// and type 0 also copies the response bytes and status.
void collect(int type, void* event, void* udata)
{
    auto* load = static_cast<Load*>(udata);
    if (type == 2) {
        const auto* p = static_cast<const ghttp_ProgressEvent*>(event);
        load->progress.emplace_back(p->bytesLoaded, p->bytesTotal);
        return;
    }
    ++load->finals;
    load->type = type;
    if (type == 0) {
        const auto* r = static_cast<const ghttp_ResponseEvent*>(event);
        // Copied by size, so a body with NUL bytes inside is kept whole.
        load->data.assign(static_cast<const char*>(r->data), static_cast<size_t>(r->size));
        load->status = r->httpStatusCode;
    }
}

class HttpLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gevent_init();
        ghttp_init();
    }

    // Cleanup runs in the reverse of the order SetUp initialised the two layers.
    void TearDown() override
    {
        ghttp_cleanup();
        gevent_cleanup();
    }

    // Drains the queue until the condition holds (bounded against a hang).
    static bool pumpUntil(const std::function<bool()>& done)
    {
        // A twenty-second bound makes a load that never reports fail the test instead of hanging
        // it; the 1 ms sleep gives the network thread time between ticks.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            gevent_tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Waits for the first final report only; tests that must prove no second report follows call
    // settle afterwards.
    static void finish(Load& load) { EXPECT_TRUE(pumpUntil([&] { return load.finals > 0; })); }

    // Lets the network thread run on, then drains: nothing more may come.
    static void settle()
    {
        // 50 ticks 2 ms apart, about 100 ms in all, during which any late report would be
        // delivered and counted.
        for (int i = 0; i < 50; ++i) {
            gevent_tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Runs each request kind through one server and checks both sides: the answer body echoes the
// method, and the server's record shows the method, body and headers that were sent.
TEST_F(HttpLoad, MethodsHeadersAndBodies)
{
    KitServer server;
    // Echoing the method in the body ties each answer to its case; the int argument is unused
    // here.
    server.setHandler([](const KitServer::Received& r, int) {
        return KitServer::Answer{r.path == "/missing" ? 404 : 200, "answer to " + r.method};
    });
    // Four bytes including a NUL and 0xff, so the POST body must be sent by length, not as a C
    // string.
    const std::string binary("a\0b\xff", 4);
    // The array ends with a null pair; its User-Agent replaces the default one, which the cases
    // check through agent.
    const ghttp_Header mine[] = {{"X-One", "1"}, {"User-Agent", "Mine"}, {nullptr, nullptr}};

    struct Case
    {
        const char* what;
        std::function<g_id(Load*)> start;
        const char* method;
        std::string body;
        const char* agent;
        int status;
    };
    const std::string url = server.url("/thing");
    // Each case gives a label, how to start the load, the method and body the server should see,
    // the expected user agent and the status. A POST of size 0 sends no body though a pointer is
    // given, and GET or DELETE through ghttp_load drop the body they are handed.
    const Case cases[] = {
        {"GET", [&](Load* l) { return ghttp_get(url.c_str(), nullptr, collect, l); }, "GET", "", "Velmora", 200},
        {"GET with headers", [&](Load* l) { return ghttp_get(url.c_str(), mine, collect, l); }, "GET", "", "Mine", 200},
        {"POST binary", [&](Load* l) { return ghttp_post(url.c_str(), nullptr, binary.data(), binary.size(), collect, l); },
         "POST", binary, "Velmora", 200},
        {"POST without body", [&](Load* l) { return ghttp_post(url.c_str(), nullptr, "ignored", 0, collect, l); }, "POST", "",
         "Velmora", 200},
        {"PUT", [&](Load* l) { return ghttp_put(url.c_str(), mine, "put it", 6, collect, l); }, "PUT", "put it", "Mine", 200},
        {"DELETE", [&](Load* l) { return ghttp_delete(url.c_str(), nullptr, collect, l); }, "DELETE", "", "Velmora", 200},
        {"GET body ignored", [&](Load* l) { return ghttp_load("GET", url, {}, "body", 4, collect, l); }, "GET", "", "Velmora", 200},
        {"DELETE body ignored", [&](Load* l) { return ghttp_load("DELETE", url, {}, "body", 4, collect, l); }, "DELETE", "",
         "Velmora", 200},
        {"404 is an answer", [&](Load* l) { return ghttp_get(server.url("/missing").c_str(), nullptr, collect, l); }, "GET", "",
         "Velmora", 404},
    };
    for (const auto& c : cases) {
        Load load;
        c.start(&load);
        finish(load);
        EXPECT_EQ(load.type, 0) << c.what;
        EXPECT_EQ(load.status, c.status) << c.what;
        EXPECT_EQ(load.data, std::string("answer to ") + c.method) << c.what;
        // back() is the request this case just made, since the cases run one at a time and each
        // waits for its answer.
        auto r = server.received().back();
        EXPECT_EQ(r.method, c.method) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        // Header names are looked up in lower case here.
        EXPECT_EQ(r.headers["user-agent"], c.agent) << c.what;
        if (std::string(c.agent) == "Mine") {
            EXPECT_EQ(r.headers["x-one"], "1") << c.what;
        }
        // For bodiless non-POST requests a Content-Length, if sent at all, must be 0; POST is left
        // out of this check.
        if (c.body.empty() && std::string(c.method) != "POST") {
            EXPECT_EQ(r.headers.count("content-length") ? r.headers["content-length"] : "0", "0") << c.what;
        }
    }
}

TEST_F(HttpLoad, ProgressCarriesLoadedAndAnnouncedLength)
{
    KitServer server;
    const std::string body(100000, 'b');
    // The same 100000-byte body both ways; /chunked answers with chunked transfer encoding, so no
    // length is announced.
    server.setHandler([&](const KitServer::Received& r, int) {
        return KitServer::Answer{200, body, r.path == "/chunked" ? KitServer::Answer::Chunked : KitServer::Answer::Normal};
    });
    for (const char* path : {"/known", "/chunked"}) {
        Load load;
        ghttp_get(server.url(path).c_str(), nullptr, collect, &load);
        finish(load);
        ASSERT_EQ(load.type, 0) << path;
        EXPECT_EQ(load.data, body) << path;
        ASSERT_FALSE(load.progress.empty()) << path;
        // A Content-Length answer reports 100000 as the total on every event; a chunked one
        // reports -1.
        const int total = std::string(path) == "/known" ? 100000 : -1;
        int last = 0;
        // Loaded must grow strictly from one event to the next and end at the full size.
        for (const auto& [loaded, announced] : load.progress) {
            EXPECT_GT(loaded, last) << path;
            EXPECT_EQ(announced, total) << path;
            last = loaded;
        }
        EXPECT_EQ(last, 100000) << path;
    }
}

// ghttp_close and ghttp_closeAll must suppress every later report, both for a load whose answer
// has already come and for loads still in flight.
TEST_F(HttpLoad, ClosedLoadsNeverReport)
{
    KitServer server;
    server.setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, "x"}; });
    const std::string url = server.url("/a");

    // Closed after its answer was queued, and closed while running.
    Load answered, running;
    // Waits up to two seconds for the server to see the request, then 200 ms more so the answer
    // can reach the client before the close.
    const g_id id = ghttp_get(url.c_str(), nullptr, collect, &answered);
    for (int i = 0; i < 2000 && server.received().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ghttp_close(id);
    // Closed straight after it starts, while the request is still running.
    ghttp_close(ghttp_get(url.c_str(), nullptr, collect, &running));

    Load all[3];
    for (Load& load : all)
        ghttp_get(url.c_str(), nullptr, collect, &load);
    // Ends the three loads just started, before any of them can report.
    ghttp_closeAll();
    settle();

    // Neither closed load reported anything, not even the one whose answer had already arrived.
    EXPECT_EQ(running.finals + answered.finals, 0);
    EXPECT_TRUE(running.progress.empty() && answered.progress.empty());
    for (const Load& load : all)
        EXPECT_EQ(load.finals + static_cast<int>(load.progress.size()), 0);
    // A second close of the same id returns false.
    EXPECT_FALSE(ghttp_close(id));
}

// A client that takes the body as it arrives (a download to a file): every
// byte in order on the network thread, none kept; a refusal ends the load,
// also one of a piece handed again on resuming. A client that pauses gets the
// same piece again once it resumes the transfer.
TEST_F(HttpLoad, BodyConsumer)
{
    KitServer server;
    std::string body;
    // 3,000,000 bytes cycling through a to z, so any reordering or loss in the streamed copy shows
    // in the comparison.
    for (int i = 0; i < 3000000; ++i)
        body += static_cast<char>('a' + i % 26);
    server.setHandler([&](const KitServer::Received&, int) { return KitServer::Answer{200, body}; });
    enum Mode { Take, Refuse, Pause, PauseThenRefuse };
    for (const Mode mode : {Take, Refuse, Pause, PauseThenRefuse}) {
        std::string streamed;
        int64_t lastLoaded = 0;
        bool done = false;
        std::atomic<bool> paused{false};
        int pauses = 0;
        ghttp_Result got;
        ghttp_Request request;
        request.url = server.url("/big");
        // With keepBody false the result carries no body, as checked below; the bytes reach the
        // test only through received.
        request.keepBody = false;
        // calls lives in this lambda and counts the pieces handed in. paused is atomic because
        // this callback runs on the network thread while pumpUntil reads it on the test thread.
        request.received = [&, mode, calls = 0](const char* data, size_t size) mutable {
            if (mode == Refuse)
                return ghttp_Take::Stop;
            // The first piece waits, then is refused: nothing follows.
            if (mode == PauseThenRefuse && ++calls <= 2) {
                // The first call pauses; the second call gets the same piece again after the
                // resume and stops, so nothing is ever appended.
                if (calls == 2)
                    return ghttp_Take::Stop;
                paused = true;
                return ghttp_Take::Pause;
            }
            // Every other piece waits first.
            if (mode == Pause && ++calls % 2 == 1) {
                // Odd calls pause and the even call that repeats the same piece takes it, so every
                // piece is appended exactly once.
                paused = true;
                return ghttp_Take::Pause;
            }
            streamed.append(data, size);
            return ghttp_Take::Taken;
        };
        // Keeps only the latest loaded count; the total argument is ignored.
        request.progress = [&](int64_t loaded, int64_t) { lastLoaded = loaded; };
        request.done = [&](ghttp_Result&& result) {
            got = std::move(result);
            done = true;
        };
        const g_id id = ghttp_start(std::move(request));
        ASSERT_TRUE(pumpUntil([&] {
            // Resumes from the test thread after the callback signals a pause; exchange clears the
            // flag so each pause is resumed once.
            if (paused.exchange(false)) {
                ++pauses;
                ghttp_resume(id);
            }
            return done;
        }));
        EXPECT_TRUE(got.body.empty());
        // A Stop, whether at once or after a pause, ends the load as Failure::Other with nothing
        // streamed.
        if (mode == Refuse || mode == PauseThenRefuse) {
            EXPECT_EQ(got.failure, ghttp_Failure::Other) << mode;
            EXPECT_TRUE(streamed.empty());
        } else {
            EXPECT_EQ(got.failure, ghttp_Failure::None);
            EXPECT_EQ(got.status, 200);
            EXPECT_TRUE(streamed == body);
            EXPECT_EQ(lastLoaded, static_cast<int64_t>(body.size()));
            // More than one pause happens only in Pause mode; Take never pauses.
            EXPECT_EQ(pauses > 1, mode == Pause);
        }
    }
}

// Requests past the connection caps wait, holding no connection, and each is
// answered once when its turn comes; the wait does not count against its
// time-outs, a waiting request that is closed never reports, and another
// host's requests pass meanwhile.
TEST_F(HttpLoad, ConnectionsWaitTheirTurn)
{
    KitServer server, other;
    // Hold keeps each answer until releaseHeld, so every connection the server accepts stays busy.
    server.setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, "", KitServer::Answer::Hold}; });
    other.setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, "other"}; });
    // Four more loads than the per-host cap, so four of them must wait for a connection.
    const int n = ghttp_kMaxHostConnections + 4;
    std::vector<Load> loads(n);
    std::vector<g_id> ids;
    for (Load& load : loads)
        ids.push_back(ghttp_get(server.url("/held").c_str(), nullptr, collect, &load));
    // Time-outs shorter than the wait.
    Load patient;
    ghttp_Request request;
    request.url = server.url("/patient");
    // One-second time-outs against a wait of more than 2.5 s below; the load must still succeed,
    // so time spent waiting cannot count.
    request.connectTimeoutMs = 1000;
    request.idleTimeoutMs = 1000;
    ghttp_Result patientResult;
    request.done = [&](ghttp_Result&& result) {
        patientResult = std::move(result);
        ++patient.finals;
    };
    ghttp_start(std::move(request));
    // Closes the last queued load while it is still waiting, so it must never reach the server.
    ghttp_close(ids.back());

    // Only the cap's worth of requests reaches the held server.
    ASSERT_TRUE(pumpUntil([&] { return static_cast<int>(server.received().size()) == ghttp_kMaxHostConnections; }));
    Load passing;
    // A request to another host is answered while this host's queue is full.
    ghttp_get(other.url("/o").c_str(), nullptr, collect, &passing);
    finish(passing);
    EXPECT_EQ(passing.data, "other");
    // Longer than the patient request's one-second time-outs; afterwards still only the cap has
    // reached the server and nothing has reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    settle();
    EXPECT_EQ(static_cast<int>(server.received().size()), ghttp_kMaxHostConnections);
    for (const Load& load : loads)
        EXPECT_EQ(load.finals, 0);
    EXPECT_EQ(patient.finals, 0);

    server.releaseHeld(); // every answer is now a 500
    ASSERT_TRUE(pumpUntil([&] { return patient.finals > 0; }));
    EXPECT_EQ(patientResult.failure, ghttp_Failure::None) << patientResult.description;
    EXPECT_EQ(patientResult.status, 500);
    // All but the closed last load are answered in their turn with the released 500.
    for (int i = 0; i + 1 < n; ++i) {
        finish(loads[i]);
        EXPECT_EQ(loads[i].status, 500) << i;
    }
    settle();
    for (int i = 0; i + 1 < n; ++i)
        EXPECT_EQ(loads[i].finals, 1) << i;
    EXPECT_EQ(loads.back().finals, 0);
    EXPECT_EQ(patient.finals, 1);
    // With n = cap + 4, the n - 1 open loads plus the patient request make n requests at the
    // server.
    EXPECT_EQ(static_cast<int>(server.received().size()), n); // the closed one never went
}

// ghttp_closeAll ends only loads started through the collect-style calls; a request started with
// ghttp_start still completes.
TEST_F(HttpLoad, ClosingLoadsLeavesOtherClientsRequests)
{
    KitServer server;
    server.setHandler([](const KitServer::Received&, int) { return KitServer::Answer{200, "kept"}; });
    std::string got;
    ghttp_Request request;
    request.url = server.url("/other");
    request.done = [&](ghttp_Result&& result) { got = result.body; };
    ghttp_start(std::move(request));
    ghttp_closeAll();
    EXPECT_TRUE(pumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, "kept");
}

// ghttp_cleanup in mid-flight drops both kinds of requests without any report, and the next
// ghttp_get brings the layer back.
TEST_F(HttpLoad, TeardownEndsEveryClientsRequestsSilently)
{
    KitServer server;
    server.setHandler([](const KitServer::Received& r, int) {
        return KitServer::Answer{200, "late", r.path == "/held" ? KitServer::Answer::Hold : KitServer::Answer::Normal};
    });
    Load load;
    bool done = false;
    ghttp_Request request;
    request.url = server.url("/held");
    request.done = [&](ghttp_Result&&) { done = true; };
    ghttp_start(std::move(request));
    ghttp_get(server.url("/answered").c_str(), nullptr, collect, &load);
    // Waits for the server to see both requests, then 100 ms so /answered can be answered before
    // cleanup.
    for (int i = 0; i < 2000 && server.received().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ghttp_cleanup();
    // Released only after cleanup, so the held answer comes back to no request.
    server.releaseHeld();
    settle();
    EXPECT_FALSE(done);
    EXPECT_EQ(load.finals, 0);

    // The layer starts again with the next request.
    ghttp_get(server.url("/again").c_str(), nullptr, collect, &load);
    finish(load);
    // /again is not held, so it answers at once with the shared body.
    EXPECT_EQ(load.data, "late");
}

// Each malformed or abusive raw answer must end in exactly one error report (type 1), and no
// progress event may pass 64 << 20 = 67108864 bytes.
TEST_F(HttpLoad, MaliciousAnswersEndInOneErrorEach)
{
    struct Case
    {
        const char* what;
        RawServer::Answer answer;
    };
    // The second case announces 67108865, one byte over that 64 << 20 limit.
    const Case cases[] = {
        {"huge announced length, short body", {"HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\nshort"}},
        {"announced length beyond the cap", {"HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\nshort"}},
        {"longer announced than sent", {"HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\nshort"}},
        {"endless body", {"HTTP/1.1 200 OK\r\n\r\n", true}},
        {"endless chunked body", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000\r\n", true}},
        {"bad Content-Length", {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\nshort"}},
        {"negative Content-Length", {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nshort"}},
        {"two lengths", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nshort"}},
        {"cut in the headers", {"HTTP/1.1 200 OK\r\nContent-Le"}},
        {"cut in the status line", {"HTTP/1.1 2"}},
        {"nothing at all", {""}},
        {"redirect to a file", {"HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n"}},
        {"redirect loop", {"HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"}},
    };
    for (const auto& c : cases) {
        // A fresh server per case answers every request with the same raw bytes, so the redirect
        // loop points back at itself each time.
        RawServer server([&](const std::string&, int) { return c.answer; });
        Load load;
        ghttp_get(server.url("/").c_str(), nullptr, collect, &load);
        finish(load);
        // Settling after the first report lets any second one arrive and be counted.
        settle();
        EXPECT_EQ(load.finals, 1) << c.what;
        EXPECT_EQ(load.type, 1) << c.what;
        for (const auto& [loaded, total] : load.progress)
            EXPECT_LE(loaded, 64 << 20) << c.what;
    }
}

// Headers or URLs that could add lines or carry control bytes, empty or colon-bearing names and
// non-HTTP schemes each end in an error report before any bytes reach the server.
TEST_F(HttpLoad, RequestsThatCouldSplitAreRefused)
{
    RawServer server([](const std::string&, int) { return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}; });
    const std::string url = server.url("/");
    struct Case
    {
        const char* what;
        std::string url;
        ghttp_Headers headers;
    };
    const Case cases[] = {
        {"CR LF in a value", url, {{"X-A", "1\r\nX-Evil: 1"}}},
        {"LF in a value", url, {{"X-A", "1\nX-Evil: 1"}}},
        {"NUL in a value", url, {{"X-A", std::string("1\0X", 3)}}},
        {"CR LF in a name", url, {{"X-Evil: 1\r\nX-A", "1"}}},
        {"colon in a name", url, {{"X-A:", "1"}}},
        {"empty name", url, {{"", "1"}}},
        {"CR LF in the URL", url + "x HTTP/1.1\r\nX-Evil: 1\r\n\r\n", {}},
        {"NUL in the URL", url + std::string("\0x", 2), {}},
        {"tab in the URL", url + "\tx", {}},
        {"file scheme", "file:///etc/passwd", {}},
        {"other scheme", "ftp://127.0.0.1/", {}},
    };
    for (const auto& c : cases) {
        Load load;
        ghttp_load("GET", c.url, c.headers, nullptr, 0, collect, &load);
        finish(load);
        EXPECT_EQ(load.type, 1) << c.what;
    }
    settle();
    // heads() is empty: no refused case sent a request at all.
    EXPECT_TRUE(server.heads().empty());

    // The same load with clean headers goes through.
    Load fine;
    ghttp_load("GET", url, {{"X-A", "1"}}, nullptr, 0, collect, &fine);
    finish(fine);
    EXPECT_EQ(fine.type, 0);
    ASSERT_EQ(server.heads().size(), 1u);
    // The clean header arrives as written.
    EXPECT_NE(server.heads()[0].find("X-A: 1"), std::string::npos);
}

TEST_F(HttpLoad, RedirectsAreFollowedWithinTheHopLimit)
{
    RawServer server([](const std::string& head, int) {
        // rfind at position 0 is a prefix test: only GET /end answers 200; every other request is
        // redirected there.
        if (head.rfind("GET /end ", 0) == 0)
            return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"};
        return RawServer::Answer{"HTTP/1.1 301 Moved\r\nLocation: /end\r\nContent-Length: 5\r\n\r\nmoved"};
    });
    Load load;
    ghttp_get(server.url("/start").c_str(), nullptr, collect, &load);
    finish(load);
    EXPECT_EQ(load.type, 0);
    EXPECT_EQ(load.status, 200);
    EXPECT_EQ(load.data, "done");

    // A client that follows none gets the redirect itself.
    RawServer other([&](const std::string&, int) {
        return RawServer::Answer{"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 5\r\n\r\nmoved"};
    });
    ghttp_Result got;
    bool done = false;
    ghttp_Request request;
    request.url = other.url("/start");
    // With maxRedirects 0 the 302 itself is the result, body and all, and the server sees only one
    // request.
    request.maxRedirects = 0;
    request.done = [&](ghttp_Result&& result) {
        got = std::move(result);
        done = true;
    };
    ghttp_start(std::move(request));
    EXPECT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(got.status, 302);
    EXPECT_EQ(got.body, "moved");
    EXPECT_EQ(other.heads().size(), 1u);
}

TEST(HttpAnswer, AnnouncedLengthIsNotTrustedForAllocation)
{
    // The cap is 64 << 20; a 60,000,000-byte announcement fits under it, yet the body's capacity
    // must stay within kMaxPreallocation, so an announced length cannot force a large allocation.
    ghttp_Answer answer(64u << 20);
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const std::string length = "Content-Length: 60000000\r\n";
    ASSERT_TRUE(answer.headerLine(status.data(), status.size()));
    ASSERT_TRUE(answer.headerLine(length.data(), length.size()));
    EXPECT_EQ(answer.contentLength(), 60000000);
    EXPECT_LE(answer.body().capacity(), ghttp_Answer::kMaxPreallocation);

    // A cap of 10 accepts exactly 10 bytes; the eleventh fails with TooLarge.
    ghttp_Answer small(10);
    ASSERT_TRUE(small.bodyChunk("0123456789", 10));
    EXPECT_FALSE(small.bodyChunk("x", 1));
    EXPECT_EQ(small.failure(), ghttp_Failure::TooLarge);
}

TEST(HttpAnswer, StatusLines)
{
    struct Case
    {
        const char* line;
        bool ok;
        int status;
    };
    // Only a three-digit code is accepted; a refused line leaves status at -1.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", true, 200},
        {"HTTP/2 404\r\n", true, 404},
        {"HTTP/1.0 301 Moved Permanently\r\n", true, 301},
        {"HTTP/1.1 2000 OK\r\n", false, -1},
        {"HTTP/1.1 abc\r\n", false, -1},
        {"HTTP/1.1\r\n", false, -1},
    };
    for (const auto& c : cases) {
        ghttp_Answer answer(100);
        EXPECT_EQ(answer.headerLine(c.line, strlen(c.line)), c.ok) << c.line;
        EXPECT_EQ(answer.status(), c.status) << c.line;
    }
}

TEST(EscapeUrl, Table)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // Valid %XX escapes are kept as written, a % without two hex digits becomes %25, and the
    // listed unsafe bytes and bytes from 0x80 up are escaped in upper-case hex. Tab, CR, LF, NUL
    // and the reserved and unreserved URL characters pass through untouched.
    const Case cases[] = {
        {"http://a/b c%41", "http://a/b%20c%41"},
        {"http://a/%4", "http://a/%254"},
        {"http://a/%", "http://a/%25"},
        {"http://a/%zz%2f", "http://a/%25zz%2f"},
        {"\"<>[\\]^`{|}\x7f", "%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%7F"},
        {"\xc3\xa9", "%C3%A9"},
        {"a\tb\r\n", "a\tb\r\n"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"az-._~:/?#@!$&'()*+,;=09", "az-._~:/?#@!$&'()*+,;=09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeUrl(c.in.data(), c.in.size()), c.out) << c.in;
}

} // namespace

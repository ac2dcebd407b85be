/*
 * Runs a local HTTP or HTTPS server on a background thread and lets each test script its answers.
 * The HTTPS constructor makes a self-signed P-256 certificate, writes it as PEM to the given file
 * and gives certificate and key to the TLS server. Both constructors then call start(), which
 * routes GET, POST, PUT and DELETE on every path to one handler, binds a free loopback port and
 * starts listening. Each request is stored in received_ under mutex_, and then the test's handler,
 * copied under the same lock, picks the answer. The destructor releases held answers before it
 * stops the server and joins the thread.
 */
#include "kitserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // If the extension cannot be built, ASSERT returns from this function only and the certificate
    // goes on without it; X509_add_ext adds its own copy, so the built one is freed.
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1, valid for a day.
void makeCertificate(EVP_PKEY** keyOut, X509** certOut)
{
    // A null key makes the ASSERT return early, so the caller's outputs keep their null values,
    // which the constructor checks.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* cert = X509_new();
    // Value 2 means X.509 v3, which the extensions below require.
    X509_set_version(cert, 2);
    // The current time, masked to 31 bits, gives a non-negative serial.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(time(nullptr) & 0x7fffffff));
    // Backdated by 3600 s and valid until 86400 s, a day, from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, so the certificate is self-signed.
    X509_set_issuer_name(cert, name);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_subject_key_identifier, "hash");
    addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
    *keyOut = key;
    *certOut = cert;
}

} // namespace

KitServer::KitServer(const std::string& caFile)
{
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    makeCertificate(&key, &cert);
    // Without a certificate, server_ stays null and start() never runs, so port_ stays 0.
    if (!key || !cert)
        return;
    FILE* f = fopen(caFile.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f) {
        PEM_write_X509(f, cert);
        fclose(f);
    }
    server_ = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    // tls_ makes url() build https addresses.
    tls_ = true;
    start();
}

KitServer::KitServer()
{
    server_ = std::make_unique<httplib::Server>();
    start();
}

void KitServer::start()
{
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        Received r;
        r.path = req.path;
        r.target = req.target;
        r.method = req.method;
        // Header names are lower-cased so that tests can look them up in one spelling; a name sent
        // twice keeps the value met last.
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            for (auto& c : lower)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            r.headers[lower] = value;
        }
        r.body = req.body;
        Handler handler;
        int index;
        {
            // The record is appended and the handler copied under the lock, but the handler runs
            // outside it, so it can call received() or receivedCount() without deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(r);
            index = static_cast<int>(received_.size()) - 1;
            handler = handler_;
        }
        // With no handler set, every request gets an empty 500.
        Answer answer = handler ? handler(r, index) : Answer{500, "", Answer::Normal};
        if (answer.mode == Answer::Hold) {
            // Held until the test ends (bounded, should the test forget).
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits until releaseHeld() sets release_ or 30 s pass, and in both cases the answer
            // becomes an empty 500.
            released_.wait_for(lock, std::chrono::seconds(30), [this] { return release_; });
            answer = Answer{500, "", Answer::Normal};
        }
        if (answer.mode == Answer::Drop) {
            // Headers promising a body, then the connection closes.
            res.set_content_provider(
                100, "application/octet-stream", [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.status = answer.status;
        // A Content-Type among the headers replaces the default one.
        std::string contentType = "application/octet-stream";
        for (const auto& [name, value] : answer.headers) {
            if (name == "Content-Type")
                contentType = value;
            else
                res.set_header(name, value);
        }
        // Writes '{' every 10 ms, at most 3000 times (about 30 s), while the client still reads,
        // then ends the stream.
        if (answer.mode == Answer::Trickle) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 3000 && sink.is_writable(); ++i) {
                    if (!sink.write("{", 1))
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                return false;
            });
            return;
        }
        if (answer.mode == Answer::Redirect) {
            // The status is the one the handler gave, and no body is set.
            res.set_header("Location", answer.body);
            return;
        }
        if (answer.mode == Answer::Chunked) {
            // The whole body goes out as one chunk, then done() ends the stream, so no length is
            // announced.
            res.set_chunked_content_provider("application/octet-stream",
                                             [body = answer.body](size_t, httplib::DataSink& sink) {
                                                 sink.write(body.data(), body.size());
                                                 sink.done();
                                                 return true;
                                             });
            return;
        }
        res.set_content(answer.body, contentType);
    };
    server_->Get(R"(/.*)", handle);
    server_->Post(R"(/.*)", handle);
    server_->Put(R"(/.*)", handle);
    server_->Delete(R"(/.*)", handle);
    // The system picks a free port, and EXPECT fails the test if none was bound.
    port_ = server_->bind_to_any_port("127.0.0.1");
    EXPECT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Ready as soon as the listening loop runs; the socket already accepts.
    // Stopping before the loop runs would leave it running for ever.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

KitServer::~KitServer()
{
    // Held answers are released first, so no handler is still blocked on released_ for up to 30 s
    // while the server stops.
    releaseHeld();
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void KitServer::setHandler(Handler handler)
{
    // A request that is already being answered keeps the handler it copied.
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<KitServer::Received> KitServer::received()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int KitServer::receivedCount(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Compares the path without its query, so a request for "/a?x=1" counts for "/a".
    return static_cast<int>(std::count_if(received_.begin(), received_.end(),
                                          [&](const Received& r) { return r.path == path; }));
}

void KitServer::releaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // release_ is never reset, so once released, any later Hold answer returns 500 at once.
        release_ = true;
    }
    released_.notify_all();
}

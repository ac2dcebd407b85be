#include "webkitpage.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include <wayland-server.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include "gworkers.h"
#include "uiwebview.h"


namespace {

using kitui::KeyPress;
using kitui::PixelBuffer;
using kitui::WebNavigationType;
using kitui::WebPageClient;
using kitui::WebRequest;

// The engine reserves a large address range when it starts and aborts
// when it cannot.
constexpr rlim_t kAddressSpaceNeeded = rlim_t(64) << 30;
// The pump's budget a frame.
constexpr auto kPumpBudget = std::chrono::milliseconds(4);
constexpr int kPumpMaxIterations = 200;
// A page's view is visible and in a window whether or not it has the
// keyboard.
constexpr uint32_t kShownState = wpe_view_activity_state_visible | wpe_view_activity_state_in_window;

struct Engine
{
    bool started = false;
    bool failed = false;
    bool ended = false;
    std::string error;
    WebKitWebsiteDataManager* dataManager = nullptr;
    WebKitWebContext* context = nullptr;
    // The kit's CA as a certificate database, for the file it was read from.
    GTlsDatabase* kitCA = nullptr;
    std::string kitCAFile;
    // Hosts whose certificate the kit's CA signed and the engine was told
    // to accept.
    // Hosts whose certificate was checked against the kit's CA, accepted or
    // not: a public host is not connected to twice for each of its pages.
    std::set<std::string> checkedHosts;
};

// Never destroyed: the engine's processes and sources end with
// webkitpage_shutdown, never in the exit handlers.
Engine& engine()
{
    static auto* e = new Engine;
    return *e;
}

// The kit's CA (webTrust().caFile) as a database; null when none is set or
// it cannot be read.
GTlsDatabase* kitCA()
{
    const std::string& file = kitui::webTrust().caFile;
    if (file != engine().kitCAFile) {
        g_clear_object(&engine().kitCA);
        engine().kitCAFile = file;
        GError* error = nullptr;
        if (!file.empty())
            engine().kitCA = g_tls_file_database_new(file.c_str(), &error);
        if (error)
            std::fprintf(stderr, "the kit's CA file cannot be read: %s\n", error->message);
        g_clear_error(&error);
    }
    return engine().kitCA;
}

std::string hostOf(const std::string& url, int* port = nullptr)
{
    std::string host;
    if (GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
        if (port)
            *port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 443;
        g_uri_unref(uri);
    }
    return host;
}

// The engine accepts the certificate for the host from now on.
void allowCertificate(GTlsCertificate* certificate, const std::string& host)
{
    webkit_web_context_allow_tls_certificate_for_host(engine().context, certificate, host.c_str());
}

bool startEngine(std::string* error)
{
    if (engine().started)
        return true;
    if (engine().failed || engine().ended) {
        *error = engine().ended ? "the web engine has ended" : engine().error;
        return false;
    }
    engine().failed = true;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kAddressSpaceNeeded) {
        engine().error = "the address-space limit is too small for the web engine";
    } else if (!wpe_loader_init("libWPEBackend-fdo-1.0.so.1")) {
        engine().error = "the WPE backend library cannot be loaded";
    } else if (!wpe_fdo_initialize_shm()) {
        engine().error = "the WPE backend cannot start";
    } else {
        engine().failed = false;
    }
    if (engine().failed) {
        *error = engine().error;
        return false;
    }
    // The pages' accessibility tree cannot reach a screen reader through the
    // game's texture, and looking for the accessibility bus where there is
    // none prints a line on the game's error output: the engine is told
    // there is none, unless the environment names one.
    setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 0);
    // Nothing of the pages stays on disk.
    engine().dataManager = webkit_website_data_manager_new_ephemeral();
    engine().context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", engine().dataManager, nullptr));
    webkit_web_context_set_cache_model(engine().context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The network process starts with the first request that needs it: a
    // question to the data store starts it now, beside the web process of
    // the page being made, not after it at the first page's load.
    webkit_website_data_manager_fetch(
        engine().dataManager, WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer) {
            GList* data = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
            g_list_free_full(data, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        },
        nullptr);
    engine().started = true;
    // Every way out of the process ends the web processes before the exit
    // handlers, application:exit() too (it never reaches the shell's end).
    gworkers_onStop(kitui::webEngineShutdown);
    return true;
}

WebNavigationType navigationType(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return WebNavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return WebNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return WebNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return WebNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return WebNavigationType::FormResubmitted;
    default: return WebNavigationType::Other;
    }
}

std::string escapeHTML(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// A form body's field, "+" and %XX decoded.
std::string formDecode(const std::string& text)
{
    char* decoded = g_uri_unescape_string(text.c_str(), nullptr);
    std::string out = decoded ? decoded : text;
    g_free(decoded);
    std::replace(out.begin(), out.end(), '+', ' ');
    return out;
}

// The engine takes no request body: a POST is a page that submits a form of
// the body's fields to the address.
std::string postPage(const WebRequest& request)
{
    std::string html = "<html><body><form id=\"f\" method=\"post\" action=\"" + escapeHTML(request.url) + "\">";
    size_t start = 0;
    while (start < request.body.size()) {
        size_t end = request.body.find('&', start);
        if (end == std::string::npos)
            end = request.body.size();
        const std::string piece = request.body.substr(start, end - start);
        const auto eq = piece.find('=');
        const std::string name = formDecode(piece.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : formDecode(piece.substr(eq + 1));
        if (!name.empty())
            html += "<input type=\"hidden\" name=\"" + escapeHTML(name) + "\" value=\"" + escapeHTML(value) + "\">";
        start = end + 1;
    }
    return html + "</form><script>document.getElementById(\"f\").submit();</script></body></html>";
}

// Keysyms of the keys that type nothing.
uint32_t keysym(const KeyPress& key)
{
    switch (key.key) {
    case kitui::Key::Backspace: return 0xff08;
    case kitui::Key::Tab: return 0xff09;
    case kitui::Key::Return: return 0xff0d;
    case kitui::Key::Escape: return 0xff1b;
    case kitui::Key::Space: return 0; // typed as text
    case kitui::Key::Home: return 0xff50;
    case kitui::Key::Left: return 0xff51;
    case kitui::Key::Up: return 0xff52;
    case kitui::Key::Right: return 0xff53;
    case kitui::Key::Down: return 0xff54;
    case kitui::Key::PageUp: return 0xff55;
    case kitui::Key::PageDown: return 0xff56;
    case kitui::Key::End: return 0xff57;
    case kitui::Key::Delete: return 0xffff;
    case kitui::Key::Letter: return key.letter < 0x100 ? key.letter : 0x01000000 | key.letter;
    }
    return 0;
}

// The engine's processes: this process's children named "WPE...".
std::vector<pid_t> engineProcesses()
{
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
        FILE* file = std::fopen(path, "r");
        if (!file)
            continue;
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        const char* open = std::strchr(line, '(');
        const char* close = std::strrchr(line, ')');
        if (!read || !open || !close || close[1] == 0 || close[2] == 0)
            continue;
        if (std::strncmp(open + 1, "WPE", 3) == 0 && std::atoi(close + 4) == getpid())
            out.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return out;
}

bool isZombie(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return true;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char* close = std::strrchr(line, ')');
    return !read || !close || close[1] == 0 || close[2] == 'Z';
}

uint32_t eventTime()
{
    return static_cast<uint32_t>(g_get_monotonic_time() / 1000);
}

// The page's input method: the window's composition (the text an input
// method is composing) shown in the focused field, then committed.
struct KitInputMethod
{
    WebKitInputMethodContext parent;
    char* preedit;
};

struct KitInputMethodClass
{
    WebKitInputMethodContextClass parent;
};

GType kitInputMethodType();

KitInputMethod* asKitInputMethod(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, kitInputMethodType(), KitInputMethod);
}

void kitInputMethodGetPreedit(WebKitInputMethodContext* context, gchar** text, GList** underlines, guint* cursor)
{
    const char* preedit = asKitInputMethod(context)->preedit;
    const glong length = preedit ? g_utf8_strlen(preedit, -1) : 0;
    if (text)
        *text = g_strdup(preedit ? preedit : "");
    if (underlines) {
        *underlines = length > 0 ? g_list_prepend(nullptr, webkit_input_method_underline_new(
                                                               0, static_cast<guint>(length)))
                                 : nullptr;
    }
    if (cursor)
        *cursor = static_cast<guint>(length);
}

void kitInputMethodFinalize(GObject* object)
{
    g_free(asKitInputMethod(object)->preedit);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GType kitInputMethodType()
{
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(KitInputMethodClass);
        info.class_init = [](gpointer klass, gpointer) {
            G_OBJECT_CLASS(klass)->finalize = kitInputMethodFinalize;
            WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass)->get_preedit = kitInputMethodGetPreedit;
        };
        info.instance_size = sizeof(KitInputMethod);
        return g_type_register_static(WEBKIT_TYPE_INPUT_METHOD_CONTEXT, "VelmoraKitInputMethod", &info,
                                      GTypeFlags(0));
    }();
    return type;
}

class WebKitPage final : public kitui::WebPage
{
public:
    WebKitPage(WebPageClient& client, int width, int height) : client_(&client)
    {
        static const wpe_view_backend_exportable_fdo_client exportClient = {nullptr, nullptr, onShmBuffer, nullptr,
                                                                            nullptr};
        // The exportable lives as long as WebKit's view, which may outlive
        // this page by a little: frames then find no page.
        link_ = new Link{this, nullptr};
        exportable_ = wpe_view_backend_exportable_fdo_create(&exportClient, link_, static_cast<uint32_t>(width),
                                                             static_cast<uint32_t>(height));
        link_->exportable = exportable_;
        backend_ = wpe_view_backend_exportable_fdo_get_view_backend(exportable_);
        WebKitWebViewBackend* viewBackend = webkit_web_view_backend_new(backend_, destroyLink, link_);
        view_ = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", viewBackend, "web-context", engine().context, nullptr));
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        cancellable_ = g_cancellable_new();
        g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
        g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onTerminated), this);
        g_signal_connect(view_, "permission-request", G_CALLBACK(onPermission), this);
        g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
        inputMethod_ = asKitInputMethod(g_object_new(kitInputMethodType(), nullptr));
        webkit_web_view_set_input_method_context(view_, WEBKIT_INPUT_METHOD_CONTEXT(inputMethod_));
    }

    ~WebKitPage() override
    {
        close();
        cancelCheck();
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_unref(cancellable_);
        if (retrySource_)
            g_source_remove(retrySource_);
        if (pendingSource_)
            g_source_remove(pendingSource_);
        link_->page = nullptr;
        g_object_unref(view_);
        g_object_unref(inputMethod_);
    }

    void setClient(WebPageClient& client) override { client_ = &client; }

    void prepare() override
    {
        preparing_ = true;
        webkit_web_view_load_html(view_, "", "about:blank");
    }

    void load(const WebRequest& request) override
    {
        pending_ = nullptr;
        cancelCheck();
        // A page whose certificate only the kit's CA signs: the certificate
        // is checked and accepted before the engine connects, so the engine
        // never meets it as an error (whose handling, on a busy machine,
        // sometimes ends the load as cancelled). The check runs while the
        // page made ahead is still starting its process.
        const std::string host = request.url.rfind("https://", 0) == 0 ? hostOf(request.url) : std::string();
        if (!host.empty() && !engine().checkedHosts.count(host) && kitCA()) {
            checkCertificate(request, host);
            return;
        }
        startWhenPrepared(request);
    }

    void loadHTML(const std::string& html, const std::string& baseURL) override
    {
        cancelCheck();
        if (preparing_) {
            pending_ = [this, html, baseURL] { loadHTML(html, baseURL); };
            return;
        }
        retryURL_.clear();
        webkit_web_view_load_html(view_, html.c_str(), baseURL.c_str());
    }

    void stop() override
    {
        pending_ = nullptr;
        cancelCheck();
        if (preparing_)
            return;
        retryURL_.clear();
        webkit_web_view_stop_loading(view_);
    }

    void close() override
    {
        if (!client_)
            return;
        client_ = nullptr;
        pending_ = nullptr;
        cancelCheck();
        g_cancellable_cancel(cancellable_);
        webkit_web_view_stop_loading(view_);
    }

    bool canGoBack() const override { return !preparing_ && webkit_web_view_can_go_back(view_); }
    void goBack() override
    {
        if (!preparing_)
            webkit_web_view_go_back(view_);
    }

    std::string url() const override
    {
        const char* uri = preparing_ ? nullptr : webkit_web_view_get_uri(view_);
        return uri ? uri : "";
    }

    std::string title() const override
    {
        const char* title = preparing_ ? nullptr : webkit_web_view_get_title(view_);
        return title ? title : "";
    }

    void runScript(const std::string& script, std::function<void(std::optional<std::string>)> done) override
    {
        auto* call = new std::function<void(std::optional<std::string>)>(std::move(done));
        webkit_web_view_run_javascript(view_, script.c_str(), cancellable_, onScriptDone, call);
    }

    void setSize(int width, int height) override
    {
        wpe_view_backend_dispatch_set_size(backend_, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }

    void setTransparent(bool transparent) override
    {
        WebKitColor colour = {1, 1, 1, transparent ? 0.0 : 1.0};
        webkit_web_view_set_background_color(view_, &colour);
    }

    void frameDone() override { wpe_view_backend_exportable_fdo_dispatch_frame_complete(exportable_); }

    void pointer(TouchPhase phase, int x, int y) override
    {
        wpe_input_pointer_event event{};
        event.time = eventTime();
        event.x = x;
        event.y = y;
        if (phase == TouchPhase::Moved) {
            event.type = wpe_input_pointer_event_type_motion;
            event.modifiers = buttonHeld_ ? wpe_input_pointer_modifier_button1 : 0;
        } else {
            buttonHeld_ = phase == TouchPhase::Began;
            event.type = wpe_input_pointer_event_type_button;
            event.button = 1;
            event.state = buttonHeld_ ? 1 : 0;
            event.modifiers = buttonHeld_ ? wpe_input_pointer_modifier_button1 : 0;
        }
        wpe_view_backend_dispatch_pointer_event(backend_, &event);
    }

    void wheel(int x, int y, float dx, float dy) override
    {
        // Three lines of 40 pixels a step, as desktop browsers scroll; WebKit
        // takes a positive delta as a turn towards the page's start.
        wpe_input_axis_2d_event event{};
        event.base.type =
            static_cast<wpe_input_axis_event_type>(wpe_input_axis_event_type_mask_2d | wpe_input_axis_event_type_motion_smooth);
        event.base.time = eventTime();
        event.base.x = x;
        event.base.y = y;
        event.x_axis = -dx * 40.0;
        event.y_axis = -dy * 40.0;
        wpe_view_backend_dispatch_axis_event(backend_, &event.base);
    }

    void text(const std::string& utf8) override
    {
        if (composing_) {
            // The input method's result replaces what it was composing.
            setPreedit("");
            g_signal_emit_by_name(inputMethod_, "committed", utf8.c_str());
            g_signal_emit_by_name(inputMethod_, "preedit-changed");
            g_signal_emit_by_name(inputMethod_, "preedit-finished");
            composing_ = false;
            return;
        }
        // One key a code point; WebKit takes the character from the keysym.
        const char* p = utf8.c_str();
        const char* end = p + utf8.size();
        while (p < end) {
            const gunichar c = g_utf8_get_char_validated(p, end - p);
            if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
                break;
            p = g_utf8_next_char(p);
            if (c < 0x20 || c == 0x7f)
                continue;
            const uint32_t sym = (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c < 0x100) ? c : 0x01000000 | c;
            sendKey(sym, true, 0);
            sendKey(sym, false, 0);
        }
    }

    void key(const KeyPress& key) override
    {
        uint32_t modifiers = 0;
        if (key.control)
            modifiers |= wpe_input_keyboard_modifier_control;
        if (key.shift)
            modifiers |= wpe_input_keyboard_modifier_shift;
        if (key.alt)
            modifiers |= wpe_input_keyboard_modifier_alt;
        if (const uint32_t sym = keysym(key))
            sendKey(sym, key.pressed, modifiers);
    }

    void setFocused(bool focused) override
    {
        // Shown in a window all along; only the focus comes and goes (a
        // focused view is also an active window's, to WebKit).
        wpe_view_backend_add_activity_state(backend_, kShownState);
        if (focused)
            wpe_view_backend_add_activity_state(backend_, wpe_view_activity_state_focused);
        else
            wpe_view_backend_remove_activity_state(backend_, wpe_view_activity_state_focused);
    }

    void compose(const std::string& utf8) override
    {
        if (utf8.empty() && !composing_)
            return;
        if (!composing_) {
            composing_ = true;
            g_signal_emit_by_name(inputMethod_, "preedit-started");
        }
        setPreedit(utf8);
        g_signal_emit_by_name(inputMethod_, "preedit-changed");
        if (utf8.empty()) {
            composing_ = false;
            g_signal_emit_by_name(inputMethod_, "preedit-finished");
        }
    }

private:
    void startWhenPrepared(const WebRequest& request)
    {
        if (preparing_)
            pending_ = [this, request] { startLoad(request); };
        else
            startLoad(request);
    }

    void startLoad(const WebRequest& request)
    {
        retryURL_.clear();
        request_ = request;
        if (request.method == "POST") {
            webkit_web_view_load_html(view_, postPage(request).c_str(), "about:blank");
            return;
        }
        WebKitURIRequest* uri = webkit_uri_request_new(request.url.c_str());
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uri)) {
            for (const auto& [name, value] : request.headers)
                soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
        webkit_web_view_load_request(view_, uri);
        g_object_unref(uri);
    }

    // A TLS connection of our own to the page's host, verified against the
    // kit's CA alone; its certificate, when it verifies, is the engine's to
    // accept. Whatever the outcome, the load goes on: a certificate of a
    // public CA, or a host that does not answer, is the engine's to judge.
    struct CertificateCheck
    {
        WebKitPage* page; // null once the load it precedes was stopped
        GCancellable* cancellable;
        WebRequest request;
        std::string host;
        GTlsCertificate* certificate = nullptr;
    };

    void checkCertificate(const WebRequest& request, const std::string& host)
    {
        int port = 443;
        hostOf(request.url, &port);
        check_ = new CertificateCheck{this, g_cancellable_new(), request, host};
        GSocketClient* client = g_socket_client_new();
        g_socket_client_set_tls(client, TRUE);
        // A host that accepts and never answers must not hold the load back
        // for good: the check gives up as the engine's own load would.
        g_socket_client_set_timeout(client, 10);
        g_signal_connect(client, "event", G_CALLBACK(onCheckEvent), check_);
        g_socket_client_connect_to_host_async(client, host.c_str(), static_cast<guint16>(port), check_->cancellable,
                                              onChecked, check_);
        g_object_unref(client);
    }

    void cancelCheck()
    {
        if (!check_)
            return;
        check_->page = nullptr;
        g_cancellable_cancel(check_->cancellable);
        check_ = nullptr;
    }

    static void onCheckEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                             gpointer data)
    {
        auto* check = static_cast<CertificateCheck*>(data);
        if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && G_IS_TLS_CONNECTION(connection)) {
            g_tls_connection_set_database(G_TLS_CONNECTION(connection), kitCA());
        } else if (event == G_SOCKET_CLIENT_TLS_HANDSHAKED && G_IS_TLS_CONNECTION(connection) && !check->certificate) {
            if (GTlsCertificate* certificate = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(connection)))
                check->certificate = G_TLS_CERTIFICATE(g_object_ref(certificate));
        }
    }

    static void onChecked(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<CertificateCheck> check(static_cast<CertificateCheck*>(data));
        GError* error = nullptr;
        GSocketConnection* connection = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, &error);
        // The handshake ends only when the kit's CA verified the host's
        // certificate.
        if (connection && check->certificate && engine().context)
            allowCertificate(check->certificate, check->host);
        // A host that answered is settled; one that did not, or a check
        // given up, is checked again at its next page.
        if (engine().context && (connection || (error && error->domain == G_TLS_ERROR)))
            engine().checkedHosts.insert(check->host);
        g_clear_error(&error);
        if (connection) {
            g_io_stream_close_async(G_IO_STREAM(connection), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (check->certificate)
            g_object_unref(check->certificate);
        g_object_unref(check->cancellable);
        if (WebKitPage* self = check->page) {
            self->check_ = nullptr;
            self->startWhenPrepared(check->request);
        }
    }

    void setPreedit(const std::string& utf8)
    {
        g_free(inputMethod_->preedit);
        inputMethod_->preedit = g_utf8_validate(utf8.c_str(), -1, nullptr) ? g_strdup(utf8.c_str()) : nullptr;
    }

    // The page made ahead has shown its empty page: the load asked meanwhile
    // runs now, outside the engine's signal.
    void endPreparing()
    {
        preparing_ = false;
        if (pending_ && !pendingSource_)
            pendingSource_ = g_idle_add(onPending, this);
    }

    static gboolean onPending(gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        self->pendingSource_ = 0;
        if (self->pending_ && !self->preparing_) {
            const std::function<void()> pending = std::move(self->pending_);
            self->pending_ = nullptr;
            pending();
        }
        return G_SOURCE_REMOVE;
    }

    void sendKey(uint32_t sym, bool pressed, uint32_t modifiers)
    {
        wpe_input_keyboard_event event{eventTime(), sym, 0, pressed, modifiers};
        wpe_view_backend_dispatch_keyboard_event(backend_, &event);
    }

    struct Link
    {
        WebKitPage* page;
        wpe_view_backend_exportable_fdo* exportable;
    };

    static void destroyLink(gpointer data)
    {
        auto* link = static_cast<Link*>(data);
        wpe_view_backend_exportable_fdo_destroy(link->exportable);
        delete link;
    }

    static void onShmBuffer(void* data, wpe_fdo_shm_exported_buffer* exported)
    {
        auto* link = static_cast<Link*>(data);
        WebKitPage* self = link->page;
        if (!self) {
            wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(link->exportable, exported);
            wpe_view_backend_exportable_fdo_dispatch_frame_complete(link->exportable);
            return;
        }
        wl_shm_buffer* buffer = wpe_fdo_shm_exported_buffer_get_shm_buffer(exported);
        const uint32_t format = wl_shm_buffer_get_format(buffer);
        const int width = wl_shm_buffer_get_width(buffer);
        const int height = wl_shm_buffer_get_height(buffer);
        const int stride = wl_shm_buffer_get_stride(buffer);
        const bool usable = (format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888) && width > 0 &&
                            height > 0 && stride >= width * 4;
        if (usable && self->client_) {
            std::shared_ptr<PixelBuffer> frame = self->freeBuffer();
            frame->width = width;
            frame->height = height;
            frame->premultipliedBGRA = true;
            const size_t row = static_cast<size_t>(width) * 4;
            frame->rgba.resize(row * static_cast<size_t>(height));
            wl_shm_buffer_begin_access(buffer);
            const auto* pixels = static_cast<const uint8_t*>(wl_shm_buffer_get_data(buffer));
            for (int y = 0; y < height; ++y)
                std::memcpy(&frame->rgba[row * static_cast<size_t>(y)], pixels + static_cast<size_t>(stride) * y, row);
            wl_shm_buffer_end_access(buffer);
            if (format == WL_SHM_FORMAT_XRGB8888) {
                for (size_t i = 3; i < frame->rgba.size(); i += 4)
                    frame->rgba[i] = 255;
            }
            wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(self->exportable_, exported);
            self->client_->pageFrame(std::move(frame));
            return;
        }
        wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(self->exportable_, exported);
        // Nobody shows it: the page may draw on.
        wpe_view_backend_exportable_fdo_dispatch_frame_complete(self->exportable_);
    }

    // A frame buffer the view no longer holds, kept for the next frame.
    std::shared_ptr<PixelBuffer> freeBuffer()
    {
        for (auto& buffer : buffers_) {
            if (!buffer)
                buffer = std::make_shared<PixelBuffer>();
            if (buffer.use_count() == 1)
                return buffer;
        }
        return std::make_shared<PixelBuffer>();
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        if (self->preparing_) {
            // The page's own empty page, made ahead.
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* uri = webkit_navigation_action_get_request(action);
        WebRequest request(webkit_uri_request_get_uri(uri) ? webkit_uri_request_get_uri(uri) : "");
        if (const char* method = webkit_uri_request_get_http_method(uri))
            request.method = method;
        const bool redirect = webkit_navigation_action_is_redirect(action);
        const WebKitNavigationType navigation = webkit_navigation_action_get_navigation_type(action);
        // A frame the page loads by itself is not the user's doing.
        const bool byUser = webkit_navigation_action_is_user_gesture(action) ||
                            navigation == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                            navigation == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
        const bool allowed =
            self->client_ && self->client_->pageShouldNavigate(request, navigationType(navigation), redirect, byUser);
        if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // No second window: the page opens here.
            webkit_policy_decision_ignore(decision);
            webkit_web_view_load_request(self->view_, uri);
            return TRUE;
        }
        if (allowed)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        if (self->preparing_) {
            if (event == WEBKIT_LOAD_FINISHED)
                self->endPreparing();
            return;
        }
        if (event == WEBKIT_LOAD_STARTED) {
            self->reported_ = false;
            const char* uri = webkit_web_view_get_uri(self->view_);
            self->startedURI_ = uri ? uri : "";
            if (self->retrying_) {
                self->retrying_ = false;
                return;
            }
            if (self->client_)
                self->client_->pageStarted();
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            // A load the engine refuses to make (a port it never connects
            // to) does not fail: it commits an empty page in its place.
            const char* uri = webkit_web_view_get_uri(self->view_);
            if (uri && std::strcmp(uri, "about:blank") == 0 && self->startedURI_ != "about:blank" &&
                !self->reported_ && self->retryURL_.empty()) {
                self->reported_ = true;
                if (self->client_)
                    self->client_->pageFailed(kitui::WebView::kErrorRestrictedPort,
                                              "the web engine does not connect to that port");
                return;
            }
            if (self->client_ && self->retryURL_.empty())
                self->client_->pageCommitted();
        } else if (event == WEBKIT_LOAD_FINISHED) {
            if (self->reported_ || !self->retryURL_.empty())
                return;
            self->reported_ = true;
            if (self->client_)
                self->client_->pageFinished();
        }
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        // A load that a newer one replaced: the newer one reports.
        if (self->preparing_ || self->reported_ || !self->retryURL_.empty() ||
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            return TRUE;
        self->reported_ = true;
        // The policy errors keep their numbers, the platform's (102 the
        // interrupted load, 103 a restricted port, ...).
        int code = kitui::WebView::kErrorNetwork;
        if (error->domain == WEBKIT_POLICY_ERROR)
            code = error->code;
        if (self->client_)
            self->client_->pageFailed(code, error->message ? error->message : "");
        return TRUE; // no error page of WebKit's own
    }

    static gboolean onTlsErrors(WebKitWebView*, gchar* failingURI, GTlsCertificate* certificate,
                                GTlsCertificateFlags, gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        std::string host;
        if (GUri* uri = g_uri_parse(failingURI, G_URI_FLAGS_NONE, nullptr)) {
            host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
            g_uri_unref(uri);
        }
        if (!host.empty() && self->retriedHost_ != host && verifiesWithKitCA(certificate, host)) {
            // Trusted for that host alone, then loaded again.
            allowCertificate(certificate, host);
            self->retriedHost_ = host;
            self->retryURL_ = failingURI;
            if (!self->retrySource_)
                self->retrySource_ = g_idle_add(onRetry, self);
            return TRUE;
        }
        if (!self->reported_) {
            self->reported_ = true;
            if (self->client_)
                self->client_->pageFailed(kitui::WebView::kErrorUntrustedCertificate,
                                          "the server's certificate is not trusted");
        }
        return TRUE;
    }

    static gboolean onRetry(gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        self->retrySource_ = 0;
        if (!self->retryURL_.empty()) {
            const std::string url = std::move(self->retryURL_);
            self->retryURL_.clear();
            self->retrying_ = true;
            // The page asked for, with its headers; a hop it was sent to, as
            // it is.
            if (url == self->request_.url)
                self->startLoad(self->request_);
            else
                webkit_web_view_load_uri(self->view_, url.c_str());
        }
        return G_SOURCE_REMOVE;
    }

    static bool verifiesWithKitCA(GTlsCertificate* certificate, const std::string& host)
    {
        GTlsDatabase* database = kitCA();
        if (!database)
            return false;
        GError* error = nullptr;
        GSocketConnectable* identity = g_network_address_new(host.c_str(), 443);
        const GTlsCertificateFlags flags =
            g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                        nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
        g_clear_error(&error);
        g_object_unref(identity);
        return flags == 0;
    }

    static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        self->buttonHeld_ = false;
        self->composing_ = false;
        if (self->preparing_) {
            // Nothing was asked of the page yet: the next load starts it again.
            self->endPreparing();
            return;
        }
        self->reported_ = true;
        if (self->client_)
            self->client_->pageEnded();
    }

    static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer)
    {
        webkit_permission_request_deny(request);
        return TRUE;
    }

    static WebKitWebView* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static void onScriptDone(GObject* object, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
            static_cast<std::function<void(std::optional<std::string>)>*>(data));
        GError* error = nullptr;
        WebKitJavascriptResult* js = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        std::optional<std::string> text;
        if (js) {
            JSCValue* value = webkit_javascript_result_get_js_value(js);
            if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
                text = std::string();
            } else {
                char* s = jsc_value_to_string(value);
                text = s ? s : "";
                g_free(s);
            }
            webkit_javascript_result_unref(js);
        }
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (*done && !cancelled)
            (*done)(std::move(text));
    }

    WebPageClient* client_;
    Link* link_ = nullptr;
    wpe_view_backend_exportable_fdo* exportable_ = nullptr;
    wpe_view_backend* backend_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    std::shared_ptr<PixelBuffer> buffers_[2];
    bool buttonHeld_ = false;
    // The load's outcome went to the client already.
    bool reported_ = false;
    // The address the load in progress started with.
    std::string startedURI_;
    // The load asked for last, and the check of its host's certificate
    // that precedes it.
    WebRequest request_;
    CertificateCheck* check_ = nullptr;
    // A load again after its certificate was found to be the kit's.
    std::string retryURL_;
    std::string retriedHost_;
    bool retrying_ = false;
    guint retrySource_ = 0;
    KitInputMethod* inputMethod_ = nullptr;
    bool composing_ = false;
    // Made ahead: its empty page is loading, the client's load waits.
    bool preparing_ = false;
    std::function<void()> pending_;
    guint pendingSource_ = 0;
};

} // namespace

std::unique_ptr<kitui::WebPage> webkitpage_create(WebPageClient& client, int width, int height, std::string* error)
{
    if (!startEngine(error))
        return nullptr;
    return std::make_unique<WebKitPage>(client, width, height);
}

void webkitpage_pump()
{
    if (!engine().started)
        return;
    const auto end = std::chrono::steady_clock::now() + kPumpBudget;
    for (int i = 0; i < kPumpMaxIterations && g_main_context_iteration(nullptr, FALSE); ++i) {
        if (std::chrono::steady_clock::now() >= end)
            break;
    }
}

void webkitpage_shutdown()
{
    engine().ended = true;
    if (!engine().started)
        return;
    engine().started = false;
    const std::vector<pid_t> children = engineProcesses();
    // The context's end tells its web and network processes to go.
    g_object_unref(engine().context);
    g_object_unref(engine().dataManager);
    engine().context = nullptr;
    engine().dataManager = nullptr;
    g_clear_object(&engine().kitCA);
    engine().kitCAFile.clear();
    engine().checkedHosts.clear();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto running = [&children] {
        for (const pid_t pid : children)
            if (kill(pid, 0) == 0 && !isZombie(pid))
                return true;
        return false;
    };
    while (running() && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    // Those that did not go in time are ended; none outlives the player.
    for (const pid_t pid : children) {
        if (kill(pid, 0) == 0 && !isZombie(pid))
            kill(pid, SIGKILL);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    for (const pid_t pid : children)
        waitpid(pid, nullptr, WNOHANG);
}

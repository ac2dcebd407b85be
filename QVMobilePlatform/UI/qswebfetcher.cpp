#include "qswebfetcher.h"

#include "gdevice.h"
#include "ghttp.h"
#include "qsconfig.h"
#include "qswebviewcontroller.h"

uint64_t QSWebFetcher::fetch(const kitui::WebRequest& request, std::function<void(kitui::WebResponse&&)> done)
{
    const QSConfigValues config = QSConfig::get();
    ghttp_Request r;
    r.method = request.method;
    r.url = request.url;
    r.headers = request.headers;
    r.body = request.body;
    r.hasBody = request.method == "POST" || request.method == "PUT";
    r.protocols = "http,https";
    r.maxRedirects = 0; // the web view follows them, asking its delegate at each hop
    r.caFile = config.caFile;
    r.connectTimeoutMs = config.connectTimeoutSeconds * 1000;
    r.timeoutMs = config.timeoutMilliseconds > 0 ? config.timeoutMilliseconds : config.timeoutSeconds * 1000;
    r.maxBodyBytes = config.maxAnswerBytes;
    r.decodeContent = true;
    r.reportProgress = false;
    r.done = [done = std::move(done)](ghttp_Result&& result) {
        kitui::WebResponse response;
        response.status = result.status;
        response.headers = std::move(result.headers);
        response.body = std::move(result.body);
        response.failed = result.failure != ghttp_Failure::None;
        response.error = std::move(result.description);
        done(std::move(response));
    };
    return static_cast<uint64_t>(ghttp_start(std::move(r)));
}

void QSWebFetcher::cancel(uint64_t id)
{
    ghttp_close(static_cast<g_id>(id));
}

void QSWebFetcher::install()
{
    // Never destroyed: a web view may ask it until the view layer ends.
    static auto* fetcher = new QSWebFetcher;
    if (!kitui::webFetcher())
        kitui::setWebFetcher(fetcher);
    kitui::WebTrust trust;
    trust.trusted = qsui_trustedWebPage;
    trust.openExternally = [](const std::string& url) { openUrl(url.c_str()); };
    const QSConfigValues config = QSConfig::get();
    trust.caFile = config.caFile;
    kitui::setWebTrust(std::move(trust));
    // The kit's request time-out bounds a page's load too.
    kitui::setWebLoadTimeout(config.timeoutMilliseconds > 0 ? config.timeoutMilliseconds / 1000.0
                                                            : static_cast<double>(config.timeoutSeconds));
}

bool qsui_trustedWebPage(const std::string& url)
{
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
        return false;
    const QSConfigValues config = QSConfig::get();
    // The hosts of the pages the kit's screens show: the maker's mobile and
    // global pages, the member site's join pages, the support pages and the
    // domestic boards (pages of the domestic interface host).
    std::string hosts = config.makerWebHosts + "," + config.domesticHost;
    for (const std::string& base :
         {config.mobileWebBase, config.globalWebBase, config.memberSiteBase, "https://" + config.supportHost}) {
        std::string basePort;
        const std::string baseHost = qsui_urlHost(base, &basePort);
        if (!baseHost.empty())
            hosts += "," + (basePort.empty() ? baseHost : baseHost + ":" + basePort);
    }
    return qsui_hostListed(url, hosts);
}

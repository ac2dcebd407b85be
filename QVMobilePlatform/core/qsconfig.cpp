/*
 * Keeps one process-wide copy of the kit's settings, filled from the environment on first use and
 * guarded by a single mutex for every read and replacement. get hands back a copy taken under the
 * lock, so a caller keeps consistent values even if set replaces the record afterwards. set swaps
 * the whole record at once. fromEnvironment starts from the struct's defaults and overrides only
 * fields whose variable is usable: texts must be non-empty, numbers must be positive decimals with
 * nothing after them.
 */
#include "qsconfig.h"

#include <cstdlib>

storewriter::Mutex& QSConfig::mutex()
{
    // A function-local static, built on the first call; the language makes that first construction
    // thread-safe.
    static storewriter::Mutex m;
    return m;
}

QSConfigValues& QSConfig::values()
{
    // Never destroyed: nothing of the kit is left for the exit handlers.
    static auto* v = new QSConfigValues(fromEnvironment());
    return *v;
}

QSConfigValues QSConfig::get()
{
    std::lock_guard<storewriter::Mutex> lock(mutex());
    // The copy is made while the lock is still held, so a concurrent set cannot tear it.
    return values();
}

void QSConfig::set(const QSConfigValues& v)
{
    std::lock_guard<storewriter::Mutex> lock(mutex());
    values() = v;
}

static void readText(const char* name, std::string& out)
{
    const char* v = getenv(name);
    // An unset or empty variable leaves the default in place.
    if (v && v[0])
        out = v;
}

static void readNumber(const char* name, long& out)
{
    const char* v = getenv(name);
    if (!v || !v[0])
        return;
    char* end = nullptr;
    const long n = strtol(v, &end, 10);
    // Example: "45" gives 45, while "30s" stops at 's' and is rejected, and "0" or "-5" fail n >
    // 0; in each rejected case the default stays.
    if (end && *end == '\0' && n > 0)
        out = n;
}

QSConfigValues QSConfig::fromEnvironment()
{
    QSConfigValues v;
    readText("QSA_GLOBAL_HOST", v.globalHost);
    readText("QSA_DOMESTIC_HOST", v.domesticHost);
    readText("QSA_CA_FILE", v.caFile);
    readText("QSA_COMMON_KEY", v.commonKeyHex);
    readText("QSA_EMAIL_ID_KEY", v.emailIdKey);
    readText("QSA_LAST_ID_KEY", v.lastQuarnComIdKey);
    readText("QSA_HMAC_KEY", v.hmacKey);
    readText("QSA_MAKER_DOMAIN", v.makerDomain);
    readText("QSA_DEVICE_MODEL", v.deviceModel);
    readText("QSA_MOBILE_WEB_BASE", v.mobileWebBase);
    readText("QSA_GLOBAL_WEB_BASE", v.globalWebBase);
    readText("QSA_MAKER_WEB_HOSTS", v.makerWebHosts);
    readText("QSA_MEMBER_SITE_BASE", v.memberSiteBase);
    readText("QSA_STATS_FILE", v.statsFile);
    readText("QSA_SUPPORT_HOST", v.supportHost);
    readText("QSA_BAND_STORE_URL", v.bandStoreURL);
    readText("QSA_LINE_STORE_URL", v.lineStoreURL);
    readText("QSA_FACEBOOK_STORE_URL", v.facebookStoreURL);
    readText("QSA_TWITTER_SHARE_HOST", v.twitterShareHost);
    // Unlike readText, this accepts an empty value, so a variable that is set but empty still
    // gives an engaged optional holding empty text.
    if (const char* id = getenv("QSAServiceID"))
        v.serviceIDInfo = std::string(id);
    for (const char* key : {"FacebookAppID", "GPlusClientID", "GPlusClientSecret", "TwitterConsumerKey",
                            "TwitterConsumerSecret", "TwitterCallbackURL", "NAVER_OAUTH_CLIENT_ID", "NAVER_OAUTH_CLIENT_SECRET",
                            "NAVER_OAUTH_CALLBACK_URL", "NAVER_OAUTH_CLIENT_NAME", "snsConnectWithGuest",
                            "ChangeUserDataAlertSkip", "GoogleAnalyticsID", "AppsFlyerDevKey", "AppsFlyerItunesID",
                            "UISupportedInterfaceOrientations"}) {
        // An absent key is left out of info; a present key is copied as given, even when empty.
        if (const char* value = getenv(key))
            v.info[key] = value;
    }
    if (const char* id = getenv("QSA_BUNDLE_ID"); id && id[0]) {
        v.bundleIdentifier = id;
        // The default identifier is non-empty, so this flag is the only way to tell a given
        // identifier from the default one.
        v.bundleIdentifierSet = true;
    }
    readNumber("QSA_TIMEOUT", v.timeoutSeconds);
    readNumber("QSA_CONNECT_TIMEOUT", v.connectTimeoutSeconds);
    // This is read into a long that starts at 0, because maxAnswerBytes is size_t; a missing or
    // rejected value leaves cap at 0 and the default is kept.
    long cap = 0;
    readNumber("QSA_MAX_ANSWER_BYTES", cap);
    if (cap > 0)
        v.maxAnswerBytes = static_cast<size_t>(cap);
    return v;
}

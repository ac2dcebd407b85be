#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "storewriter.h"

// The account kit's settings: the interface hosts, the keys it shares with
// the maker's servers, the trust anchors and the exchange limits. Defaults
// below; each can be replaced from the environment (the variable named
// beside it) or by the host and tests through set().
//
// The keys are obfuscation shared with the server, not secrets of the
// player; they are never logged all the same.
struct QSConfigValues
{
    std::string globalHost = "qsapi.quarn.com";         // QSA_GLOBAL_HOST
    std::string domesticHost = "qsapi-dom.quarn.com";   // QSA_DOMESTIC_HOST
    std::string caFile;                                 // QSA_CA_FILE; empty: the system's trust store
    std::string commonKeyHex = "5153414B4954434F4D4D4F4E4B455931"; // QSA_COMMON_KEY, 32 hex digits
    std::string emailIdKey = "qsaemail1";               // QSA_EMAIL_ID_KEY, 9 characters
    std::string lastQuarnComIdKey = "qsalastid";        // QSA_LAST_ID_KEY, 9 characters
    std::string hmacKey = "qsapasswd";                  // QSA_HMAC_KEY, 9 characters
    std::optional<std::string> serviceIDInfo;           // QSAServiceID: as the application information gives it
    // The other application information keys the kit reads (connectors,
    // "snsConnectWithGuest", statistics, orientations), each from the
    // variable of its own name.
    std::map<std::string, std::string> info;
    std::string bundleIdentifier = "com.quarn.velmora"; // QSA_BUNDLE_ID
    bool bundleIdentifierSet = false;                   // QSA_BUNDLE_ID was given
    std::string makerDomain = "com.quarn";              // QSA_MAKER_DOMAIN: device-id slots and error domain
    long timeoutSeconds = 60;                           // QSA_TIMEOUT
    long connectTimeoutSeconds = 30;                    // QSA_CONNECT_TIMEOUT
    long timeoutMilliseconds = 0;                       // tests: overrides timeoutSeconds when above 0
    size_t maxAnswerBytes = 16u << 20;                  // QSA_MAX_ANSWER_BYTES
    std::string deviceModel;                            // QSA_DEVICE_MODEL; empty: the system's
    std::string mobileWebBase = "https://m.quarn.com/";       // QSA_MOBILE_WEB_BASE: the maker's mobile pages
    std::string globalWebBase = "https://gm.quarn.com/";      // QSA_GLOBAL_WEB_BASE: the global service's pages
    // QSA_MAKER_WEB_HOSTS, comma-separated: the hosts whose https pages may
    // read the player's data from the page script object.
    std::string makerWebHosts = "m.quarn.com,gm.quarn.com";
    std::string memberSiteBase = "https://member.quarn.com"; // QSA_MEMBER_SITE_BASE: the member site's join pages
    // QSA_STATS_FILE: where the statistics connectors append their hits as
    // JSON lines; empty: kept in memory only.
    std::string statsFile;
    // QSA_SUPPORT_HOST: pages whose address holds it get the device and
    // question parameters.
    std::string supportHost = "cs.quarn.com";
    // Where sharing goes when the application is missing, and the web page
    // a post to Twitter opens: QSA_BAND_STORE_URL, QSA_LINE_STORE_URL,
    // QSA_FACEBOOK_STORE_URL, QSA_TWITTER_SHARE_HOST.
    std::string bandStoreURL = "https://itunes.apple.com/app/id542613198";
    std::string lineStoreURL = "https://itunes.apple.com/app/id443904275";
    std::string facebookStoreURL = "https://itunes.apple.com/app/id284882215";
    std::string twitterShareHost = "twitter.com";
};

class QSConfig
{
public:
    static QSConfigValues get();
    static void set(const QSConfigValues& values);
    // The values from the defaults and the environment.
    static QSConfigValues fromEnvironment();

private:
    // The stores' writer reads the values too (a sign-in's promotion).
    static storewriter::Mutex& mutex();
    static QSConfigValues& values();
};

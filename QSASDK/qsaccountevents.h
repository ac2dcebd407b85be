#pragma once

#include <iterator>
#include <string_view>

// The events of the script object "qsaccount", one row each: the name its
// listeners see, its key in the global table "Event" (null: none) and
// whether the bridge raises it. A row's index is the event's type, the
// number the bridge queues it under; rows are only ever added at the end.
// docs/lua-api/qsaccount.md lists the events raised, which a test checks.
struct QSAccountEvent
{
    const char* name;
    const char* constant;
    bool raised;
};

inline constexpr QSAccountEvent kQSAccountEvents[] = {
    {"login", "ON_QSA_LOGIN", true},
    {"getUserinfo", "ON_QSA_USERINFO", true},
    {"bannerClick", "ON_QSA_BANNER_CLICK", true},
    {"bannerDismiss", "ON_QSA_BANNER_DISMISS", true},
    {"bannerFailed", "ON_QSA_BANNER_FAILED", true},
    {"getFriends", "ON_QSA_GET_FRIENDS", true},
    {"logout", "ON_QSA_LOGOUT", true},
    {"unregisterService", "ON_QSA_UNREGISTER_SERVICE", true},
    {"getLoginType", "ON_QSA_GET_LOGIN_TYPE", true},
    {"recvPush", "ON_QSA_RECV_PUSH", true},
    {"putCoupon", "ON_QSA_PUT_COUPON", true},
    {"boardClose", nullptr, true},
    // Game services are not offered: scripts may name the event, nothing
    // raises it.
    {"loadAchievementData", "ON_QSA_LOAD_ACHIEVEMENT_DATA", false},
    {"getSnsTokenList", "ON_QSA_GET_SNS_TOKEN_LIST", true},
    {"snsConnect", "ON_QSA_SNS_CONNECT", true},
    {"snsDisconnect", "ON_QSA_SNS_DISCONNECT", true},
    {"getSnsConnectionStatus", "ON_QSA_GET_SNS_CONNECTION_STATUS", true},
    {"getSnsUserInfo", "ON_QSA_GET_SNS_USERINFO", true},
    {"gameServiceScreenClose", "ON_QSA_GAME_SERVICE_SCREEN_CLOSE", false},
    {"actionPerformedResult", "ON_QSA_PLATE_ACTION_PERFORMED_RESULT", true},
    {"getCountryFromServer", "ON_QSA_GET_COUNTRY_FROM_SERVER", true},
    {"queryQssnByLoginType", "QUERY_QSSN_BY_LOGIN_TYPE", true},
    {"dataBackup", "ON_QSA_DATA_BACKUP", true},
    {"dataRestore", "ON_QSA_DATA_RESTORE", true},
};

inline constexpr int kQSAccountEventCount = static_cast<int>(std::size(kQSAccountEvents));

// The type of the named event, for the code that raises it: a name the
// table lacks, or one it says is never raised, does not compile.
consteval int qsaccount_event(std::string_view name)
{
    for (int type = 0; type < kQSAccountEventCount; ++type) {
        if (name == kQSAccountEvents[type].name && kQSAccountEvents[type].raised)
            return type;
    }
    throw "not an event the bridge raises";
}

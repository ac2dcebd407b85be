/*
 * Maps a connector's serviceName to its login type by exact, case-sensitive comparison, giving 0
 * for any name it does not match.
 */
#include "qssnsuser.h"

#include "qslogintype.h"

int32_t qssns_loginTypeForServiceName(const std::string& name)
{
    if (name == QSSnsService::Facebook)
        return QSLoginType::LoginFacebook;
    if (name == QSSnsService::GooglePlus)
        return QSLoginType::LoginGooglePlus;
    if (name == QSSnsService::Twitter)
        return QSLoginType::LoginTwitter;
    return 0;
}

/*
 * Both requests use the private keys. Linking sends a member ID together with its type, while
 * unlinking sends only the type, so the link to remove is named by type alone.
 */
#include "qsrequestsns.h"

QSLinkMemIDToQSSNRequest::QSLinkMemIDToQSSNRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "linkMemIDtoQSSN", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

void QSLinkMemIDToQSSNRequest::setMemID(const std::string& memID, int32_t memType)
{
    addParamWithKey("memID", memID);
    addParamWithKey("memType", memType);
}

QSUnlinkMemIDToQSSNRequest::QSUnlinkMemIDToQSSNRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "unlinkMemIDtoQSSN", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

void QSUnlinkMemIDToQSSNRequest::setMemType(int32_t memType)
{
    addParamWithKey("memType", memType);
}

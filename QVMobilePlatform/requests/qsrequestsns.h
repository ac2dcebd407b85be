/*
 * Declares the link and unlink requests, whose answers are plain QSResult objects. Their setters
 * supply the only parameters they add, so a setter has to be called before the request runs.
 */
#pragma once

#include "qscatalogrequest.h"
#include "qscodes.h"

// Links of social-network members to the player's serial number.

class QSLinkMemIDToQSSNRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = QSTag::LinkMemIDToQSSN;
    explicit QSLinkMemIDToQSSNRequest(QSCompleteBlock completeBlock = nullptr);
    void setMemID(const std::string& memID, int32_t memType);
};

class QSUnlinkMemIDToQSSNRequest : public QSCatalogRequest<QSResult>
{
public:
    static constexpr int32_t kType = QSTag::UnlinkMemIDToQSSN;
    explicit QSUnlinkMemIDToQSSNRequest(QSCompleteBlock completeBlock = nullptr);
    void setMemType(int32_t memType);
};

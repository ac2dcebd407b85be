/*
 * Gives the test server the kit's ciphers for each key kind, and points a kit at a local HTTPS
 * server. kitKeyOf reads the private and temporary keys from QSAPrefCtl at call time, so an answer
 * is enciphered with whatever session is stored at that moment. KitServerTest::SetUp replaces the
 * whole config, so subclasses must change it only afterwards.
 */
#pragma once

#include "kitserver.h"
#include "kittest.h"

#include "qsaprefctl.h"
#include "qscatalogrequest.h"
#include "qsconfig.h"
#include "qvmpcrypto.h"

#include <memory>
#include <string>

// The server's side of the key kinds.
inline QVBytes kitKeyOf(QSKeyKind kind)
{
    switch (kind) {
    case QSKeyKind::Common: return QSRequest::commonKey();
    case QSKeyKind::Private: return QSAPrefCtl::getQSSNKey();
    case QSKeyKind::TempPrivate: return QSAPrefCtl::getTempQSSNKey();
    case QSKeyKind::None: break;
    }
    // None, and any value outside the switch, gives an empty key.
    return QVBytes();
}

inline std::string kitEncipher(QSKeyKind kind, const std::string& plain)
{
    if (kind == QSKeyKind::None)
        return plain;
    return qvdata_toString(*QVMPCrypto::encAES128EncryptToDataWithKey(kitKeyOf(kind), qvdata_fromString(plain)));
}

inline std::string kitDecipher(QSKeyKind kind, const std::string& cipher)
{
    if (kind == QSKeyKind::None)
        return cipher;
    const auto plain = QVMPCrypto::decAES128DecryptToDataWithKey(kitKeyOf(kind), qvdata_fromString(cipher));
    // Text that does not decipher becomes a marker string instead of a failure, so a test can show
    // it.
    return plain ? qvdata_toString(*plain) : std::string("<not decipherable>");
}

// A kit whose interface hosts are the local test server.
class KitServerTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        caFile = folder + "/ca.pem";
        server = std::make_unique<KitServer>(caFile);
        QSConfigValues config;
        config.globalHost = server->host();
        config.domesticHost = server->host();
        config.caFile = caFile;
        config.commonKeyHex = "00112233445566778899AABBCCDDEEFF";
        config.deviceModel = "TestModel1,1";
        QSConfig::set(config);
    }

    void TearDown() override
    {
        // The server stops before KitTest's TearDown removes the folder that holds its CA file.
        server.reset();
        KitTest::TearDown();
    }

    std::string caFile;
    std::unique_ptr<KitServer> server;
};

#pragma once

#include "qsrequest.h"
#include "qsterm.h"

// The key kinds a command enciphers its body and deciphers its answer with.
enum class QSKeyKind
{
    Common,
    Private,
    TempPrivate,
    None,
};

// A command of the catalogue: its text, key kinds, header keys and result
// class. Classes that check or store more override the hooks.
template <class Result>
class QSCatalogRequest : public QSRequest
{
public:
    QSCatalogRequest(int32_t type, const char* command, QSKeyKind enc, QSKeyKind dec, QSCompleteBlock completeBlock,
                     bool tempHeader = false)
        : QSRequest(type, std::move(completeBlock)), command_(command), enc_(enc), dec_(dec), tempHeader_(tempHeader)
    {
    }

    std::string requestCommand() override { return command_; }
    bool useTempKeyForHeader() override { return tempHeader_; }
    QVOptBytes encrypt(const QVBytes& data) override { return cipher(enc_, data, true); }
    QVOptBytes decrypt(const QVBytes& data) override { return cipher(dec_, data, false); }
    std::shared_ptr<QSResult> makeResult(const nlohmann::json& dictionary) override
    {
        return QSObject::qsobjectFromDictionary<Result>(dictionary);
    }

    QSKeyKind encryptKind() const { return enc_; }
    QSKeyKind decryptKind() const { return dec_; }

protected:
    // The answer's result set; null when it has none.
    static const auto* resultSet(const QSResult& answer)
    {
        const auto* result = dynamic_cast<const Result*>(&answer);
        return result ? result->result.get() : nullptr;
    }
    static bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

private:
    static QVOptBytes cipher(QSKeyKind kind, const QVBytes& data, bool encipher)
    {
        switch (kind) {
        case QSKeyKind::Common: return encipher ? encCommon(data) : decCommon(data);
        case QSKeyKind::Private: return encipher ? encPrivate(data) : decPrivate(data);
        case QSKeyKind::TempPrivate: return encipher ? encTempPrivate(data) : decTempPrivate(data);
        case QSKeyKind::None: return data;
        }
        return std::nullopt;
    }

    const char* command_;
    QSKeyKind enc_;
    QSKeyKind dec_;
    bool tempHeader_;
};

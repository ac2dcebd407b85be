#pragma once

#include "qsrequest.h"

class QSCreateTokenResultSet : public QSObject
{
public:
    std::optional<std::string> qsToken;

protected:
    void describeFields(QSFieldList& fields) override
    {
        fields.add("qsToken", &qsToken);
        QSObject::describeFields(fields);
    }
};

class QSCreateTokenResult : public QSResult
{
public:
    std::shared_ptr<QSCreateTokenResultSet> result;

protected:
    void describeFields(QSFieldList& fields) override
    {
        fields.add("result", &result);
        QSResult::describeFields(fields);
    }
};

// A new service token for the signed-in player; stored on success. The
// request layer sends it to renew an expired token.
class QSCreateTokenRequest : public QSRequest
{
public:
    static constexpr int32_t kType = 6;

    explicit QSCreateTokenRequest(QSCompleteBlock completeBlock = nullptr);

    std::string requestCommand() override;
    bool onPostExec(const std::shared_ptr<QSResult>& result) override;
    QVOptBytes encrypt(const QVBytes& data) override;
    QVOptBytes decrypt(const QVBytes& data) override;
    std::shared_ptr<QSResult> makeResult(const nlohmann::json& dictionary) override;
};

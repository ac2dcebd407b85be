#pragma once

#include "qscatalogrequest.h"
#include "qscodes.h"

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

// A new service token for the signed-in player; stored on success (one the
// store cannot keep fails the request, QSResult::failStore). The
// token renewal policy (QSTokenRenewalPolicy, qsexchange.h) sends it.
class QSCreateTokenRequest : public QSCatalogRequest<QSCreateTokenResult>
{
public:
    static constexpr int32_t kType = QSTag::CreateToken;

    explicit QSCreateTokenRequest(QSCompleteBlock completeBlock = nullptr);

    bool onPostExec(const std::shared_ptr<QSResult>& result) override;
    // The new token.
    bool answerComplete(const QSResult& result) override;
};

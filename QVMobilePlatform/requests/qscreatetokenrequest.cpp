#include "qscreatetokenrequest.h"

#include "qsaprefctl.h"

QSCreateTokenRequest::QSCreateTokenRequest(QSCompleteBlock completeBlock)
    : QSRequest(kType, std::move(completeBlock))
{
}

std::string QSCreateTokenRequest::requestCommand()
{
    return "createQSToken";
}

bool QSCreateTokenRequest::onPostExec(const std::shared_ptr<QSResult>& result)
{
    if (result && result->errorCode == 0) {
        const auto* token = dynamic_cast<const QSCreateTokenResult*>(result.get());
        if (token && token->result && token->result->qsToken)
            QSAPrefCtl::setQSToken(*token->result->qsToken);
    }
    return QSRequest::onPostExec(result);
}

QVOptBytes QSCreateTokenRequest::encrypt(const QVBytes& data)
{
    return encPrivate(data);
}

QVOptBytes QSCreateTokenRequest::decrypt(const QVBytes& data)
{
    return decPrivate(data);
}

std::shared_ptr<QSResult> QSCreateTokenRequest::makeResult(const nlohmann::json& dictionary)
{
    return QSObject::qsobjectFromDictionary<QSCreateTokenResult>(dictionary);
}

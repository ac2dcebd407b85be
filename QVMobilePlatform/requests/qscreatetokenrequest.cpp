#include "qscreatetokenrequest.h"

#include "qsaprefctl.h"

QSCreateTokenRequest::QSCreateTokenRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "createQSToken", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
}

bool QSCreateTokenRequest::answerComplete(const QSResult& result)
{
    const auto* set = resultSet(result);
    return set && hasText(set->qsToken);
}

bool QSCreateTokenRequest::onPostExec(const std::shared_ptr<QSResult>& result)
{
    if (result && result->errorCode == 0) {
        const auto* token = dynamic_cast<const QSCreateTokenResult*>(result.get());
        // Not kept, the new token would never be sent: the request it was
        // for ends with the store's failure. Kept, it is what that request
        // sends again.
        if (token && token->result && token->result->qsToken) {
            QSAPrefCtl::setQSToken(*token->result->qsToken,
                                   qs_answerWhenStored(result, requestCompleteBlock()));
            return true;
        }
    }
    return QSRequest::onPostExec(result);
}

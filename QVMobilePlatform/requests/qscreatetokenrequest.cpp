#include "qscreatetokenrequest.h"

#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsexchange.h"

QSCreateTokenRequest::QSCreateTokenRequest(QSCompleteBlock completeBlock)
    : QSCatalogRequest(kType, "createQSToken", QSKeyKind::Private, QSKeyKind::Private, std::move(completeBlock))
{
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

void QSTokenRenewalPolicy::send(const std::shared_ptr<QSRequest>& request, const QSNext& next)
{
    next([request, next](QSOutcome outcome) {
        const std::shared_ptr<QSExchange> exchange = request->exchange();
        if (!outcome.answeredWith(QSCode::TokenExpired) || !request->renewalAllowed() || !exchange) {
            next.handBack(std::move(outcome));
            return;
        }
        request->setRenewalAllowed(false);
        // The queue moves on; this request is queued again behind the
        // renewal, or ends with the renewal's own result.
        request->execFinish();
        auto renewal = std::make_shared<QSCreateTokenRequest>([request, exchange](std::shared_ptr<QSResult> result) {
            if (result && result->errorCode == 0)
                exchange->send(request);
            else
                request->onPostExec(result);
        });
        renewal->setRenewalAllowed(false);
        exchange->send(renewal);
    });
}

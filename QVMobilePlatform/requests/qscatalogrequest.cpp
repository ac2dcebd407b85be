/*
 * Posts the result to the completion block on the main thread; without a block, nothing happens.
 */
#include "qscatalogrequest.h"

#include "qsmainthread.h"

void qs_completeOnMainThread(const QSCompleteBlock& completeBlock, std::shared_ptr<QSResult> result)
{
    if (!completeBlock)
        return;
    qs_runOnMainThread([completeBlock, result] { completeBlock(result); });
}

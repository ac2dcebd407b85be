#pragma once

#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsobject.h"

#include <functional>

// Base of every result handed to a caller: error code 0 means success.
class QSResult : public QSObject
{
public:
    QSResult() = default;
    QSResult(int32_t code, std::optional<std::string> text, std::optional<std::string> detail, int32_t tag = 0)
        : errorCode(code), errorDetail(std::move(detail)), errorText(std::move(text)), requestTag(tag)
    {
    }

    static std::shared_ptr<QSResult> initWithCode(int32_t code, const std::optional<std::string>& text,
                                                  const std::optional<std::string>& detail, int32_t tag = 0)
    {
        return std::make_shared<QSResult>(code, text, detail, tag);
    }
    // The detail is the error text.
    static std::shared_ptr<QSResult> initWithCode(int32_t code, const std::optional<std::string>& text)
    {
        return std::make_shared<QSResult>(code, text, text, 0);
    }

    // A change of the session that the store could not write, or refused,
    // fails the call that made it, whatever the server answered: the result
    // says so, with the store's code and reason (QSStoreOutcome).
    void failStore(const QSStoreOutcome& outcome)
    {
        errorCode = outcome.code;
        errorText = outcome.failure;
        errorDetail = errorText;
    }

    int32_t errorCode = 0;
    std::optional<std::string> errorDetail;
    std::optional<std::string> errorText;
    int32_t requestTag = 0;

protected:
    void describeFields(QSFieldList& fields) override
    {
        fields.add("errorCode", &errorCode);
        fields.add("errorDetail", &errorDetail);
        fields.add("errorText", &errorText);
        fields.add("requestTag", &requestTag);
        QSObject::describeFields(fields);
    }
};

// A completion: called once, on the main thread.
using QSCompleteBlock = std::function<void(std::shared_ptr<QSResult>)>;

// The answer handed to answer once the change of the session it made is
// stored; one the store could not take fails first (QSResult::failStore).
inline QSStoreDone qs_answerWhenStored(std::shared_ptr<QSResult> result, QSCompleteBlock answer)
{
    return [result = std::move(result), answer = std::move(answer)](const QSStoreOutcome& stored) {
        if (!stored)
            result->failStore(stored);
        if (answer)
            answer(result);
    };
}

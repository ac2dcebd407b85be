#pragma once

#include "qsresult.h"

// Names a field in a field table after its own member, as the answers do.
#define QS_FIELD(member) fields.add(#member, &member)
#define QS_DICTIONARY_FIELD(member) fields.addDictionary(#member, &member)
#define QS_LIST_FIELD(member) fields.addList(#member, &member)

// One term of service with the player's agreement state.
class QSTerm : public QSObject
{
public:
    int32_t isAgree = 0;
    int32_t termID = 0;
    std::optional<std::string> title;
    std::optional<std::string> contents;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(isAgree);
        QS_FIELD(termID);
        QS_FIELD(title);
        QS_FIELD(contents);
        QSObject::describeFields(fields);
    }
};

using QSTermArray = QSArrayOf<QSTerm>;

// A result whose "result" member is its result set.
template <class Set>
class QSResultOf : public QSResult
{
public:
    using ResultSet = Set;
    std::shared_ptr<Set> result;

protected:
    void describeFields(QSFieldList& fields) override
    {
        fields.add("result", &result);
        QSResult::describeFields(fields);
    }
};

// A failure result of class R with the base fields set.
template <class R>
std::shared_ptr<QSResult> qs_makeResult(int32_t code, const std::optional<std::string>& errorText,
                                        const std::optional<std::string>& errorDetail, int32_t tag = 0)
{
    auto result = std::make_shared<R>();
    result->errorCode = code;
    result->errorText = errorText;
    result->errorDetail = errorDetail;
    result->requestTag = tag;
    return result;
}

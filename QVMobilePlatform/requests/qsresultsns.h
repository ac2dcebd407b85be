/*
 * Declares the results of social-network requests: one network's type and name, a list of tokens,
 * and a list of connection states. Each set adds its members to the field table before its base's,
 * and each wrapper carries its set under "result".
 */
#pragma once

#include "qsresult.h"
#include "qsuserinfo.h"

// Results of social-network connections.

class QSSnsResultSet : public QSObject
{
public:
    int32_t type = 0;
    std::optional<std::string> name;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(type);
        QS_FIELD(name);
        QSObject::describeFields(fields);
    }
};
class QSSnsResult : public QSResultOf<QSSnsResultSet>
{
};

class QSSnsTokenResultSet : public QSObject
{
public:
    // Null until filled; readers must check it first.
    std::shared_ptr<QSSnsTokenArray> list;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(list);
        QSObject::describeFields(fields);
    }
};
class QSSnsTokenResult : public QSResultOf<QSSnsTokenResultSet>
{
};

class QSSnsConnectionStatusResultSet : public QSObject
{
public:
    std::shared_ptr<QSSnsConnectionStatusArray> list;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(list);
        QSObject::describeFields(fields);
    }
};
class QSSnsConnectionStatusResult : public QSResultOf<QSSnsConnectionStatusResultSet>
{
};

/*
 * Reads serial numbers out of the JSON members of the QSSN results and builds one page of a
 * friends result. serialAt is the shared reader: it returns 0 for anything at the index that is
 * not an integer within int64_t, so callers treat 0 as "no serial number". withFriends reads the
 * serials by page position and sorts each friend into friends or invites.
 */
#include "qsresultservices.h"

#include "qssnsuser.h"

#include <limits>

namespace {

int64_t serialAt(const nlohmann::json& qsSNs, size_t index)
{
    // A non-array or an index past the end gives 0.
    if (!qsSNs.is_array() || index >= qsSNs.size())
        return 0;
    const nlohmann::json& v = qsSNs[index];
    if (v.is_number_integer())
        return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        // Values above INT64_MAX give 0 rather than a negative number; for example, 2^63 reads as
        // 0.
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<int64_t>(u);
    }
    // Floats, strings and null all read as 0; for example, 12.5 gives 0.
    return 0;
}

} // namespace

size_t QSGetQSSNsResultSet::qsSNCount() const
{
    return qsSNs && qsSNs->is_array() ? qsSNs->size() : 0;
}

int64_t QSGetQSSNsResultSet::qsSNAt(size_t index) const
{
    return qsSNs ? serialAt(*qsSNs, index) : 0;
}

const nlohmann::json* QSGetQSSNsResultSet::linkedQSSNs(const std::optional<std::string>& memID) const
{
    if (!memID || !linkWithSNS || !linkWithSNS->is_object())
        return nullptr;
    const auto it = linkWithSNS->find(*memID);
    // The pointer points into linkWithSNS and is only valid while this set and that member stay
    // unchanged.
    return it == linkWithSNS->end() ? nullptr : &*it;
}

std::shared_ptr<QSGetFriendsResult> QSGetFriendsResult::withFriends(const QSArray& page, const nlohmann::json& qsSNs,
                                                                    int32_t memType, bool hasNext)
{
    auto result = std::make_shared<QSGetFriendsResult>();
    result->result = std::make_shared<QSGetFriendsResultSet>();
    QSGetFriendsResultSet& set = *result->result;
    set.friends = std::make_shared<QSUserInfoArray>();
    set.invites = std::make_shared<QSUserInfoArray>();
    set.hasNext = hasNext ? 1 : 0;
    for (size_t i = 0; i < page.count(); ++i) {
        // Entries that are not QSSnsUser are skipped, but i still advances, so qsSNs stays lined
        // up with page positions.
        const auto* user = dynamic_cast<const QSSnsUser*>(page.objectAtIndex(i).get());
        if (!user)
            continue;
        // A serial of 0, whether stored as 0, missing or unreadable, sends the friend to invites.
        auto info = QSUserInfo::fromSnsUser(*user, memType, serialAt(qsSNs, i));
        (info->qssn != 0 ? set.friends : set.invites)->addObject(info);
    }
    return result;
}

/*
 * Builds a friends result from one page of users, splitting them into friends and invites by a
 * parallel serial-number array.
 */
#include "qsloginresult.h"

#include "qssns.h"

#include <limits>

namespace {

// Yields 0 for a missing array, an index past its end, a non-integer entry, or an unsigned value
// above the int64 maximum.
int64_t serialAt(const nlohmann::json& qsSNs, size_t index)
{
    if (!qsSNs.is_array() || index >= qsSNs.size())
        return 0;
    const nlohmann::json& v = qsSNs[index];
    if (v.is_number_integer())
        return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<int64_t>(u);
    }
    return 0;
}

int32_t clamp32(int64_t v)
{
    // Values outside int32 become 0 rather than the nearest bound.
    return v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max() ? 0
                                                                                            : static_cast<int32_t>(v);
}

} // namespace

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
        // Entries that are not users are skipped, yet i still advances, so serials stay matched to
        // page positions, not to kept users.
        const auto* user = dynamic_cast<const QSSnsUser*>(page.objectAtIndex(i).get());
        if (!user)
            continue;
        auto info = std::make_shared<QSUserInfo>();
        info->memID = user->memID;
        info->subID = user->memID;
        info->name = user->name;
        info->gender = clamp32(user->gender);
        info->pictureUrl = user->pictureURL;
        info->age_range_max = clamp32(user->agerangeMax);
        info->age_range_min = clamp32(user->agerangeMin);
        info->birthDay = user->birthDay;
        info->memType = memType;
        // A nonzero serial puts the user among friends; a zero or missing one among invites.
        info->qssn = serialAt(qsSNs, i);
        (info->qssn != 0 ? set.friends : set.invites)->addObject(info);
    }
    return result;
}

#include "qsservice.h"

std::optional<std::string> QSService::serviceIDFromInfo(const std::optional<std::string>& info)
{
    // A value shorter than its prefix names no service.
    if (info && info->size() >= 4)
        return info->substr(4);
    return std::nullopt;
}

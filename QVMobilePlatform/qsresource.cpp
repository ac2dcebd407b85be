#include "qsresource.h"

#include "qsaprefctl.h"
#include "qslocale.h"

namespace {

struct Text
{
    int id;
    const char* text;
};

// Only the texts of the request layer so far; the other ids join with the
// screens that show them.
const Text kEnglish[] = {
    {107, "Request failed. Please check your network settings."},
};

const Text kKorean[] = {
    {107, "요청에 실패했습니다. 네트워크 설정을 확인해 주세요."},
};

template <size_t N>
const char* lookUp(const Text (&table)[N], int id)
{
    for (const Text& t : table) {
        if (t.id == id)
            return t.text;
    }
    return nullptr;
}

} // namespace

std::string QSResource::currentLocale()
{
    const int locale = QSAPrefCtl::locale();
    return QSLocale::localeToString(locale == -1 ? 114 : locale);
}

std::string QSResource::textWithID(int textID)
{
    const std::string locale = currentLocale();
    const char* text = nullptr;
    if (locale.size() >= 5 && locale.compare(0, 2, "ko") == 0 && locale.compare(3, 2, "KR") == 0)
        text = lookUp(kKorean, textID);
    if (!text)
        text = lookUp(kEnglish, textID);
    return text ? text : std::string();
}

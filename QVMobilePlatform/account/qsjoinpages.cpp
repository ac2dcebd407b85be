#include "qsjoinpages.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace {

constexpr const char* kAuthPopup = "qvp://authpopup/?openurl=";
constexpr const char* kWebViewClose = "qvp://webviewclose";
constexpr const char* kAuthSuccess = "qvp://authsuccess/?callbackfunc=";
constexpr const char* kRealNameSuccess = "qvp://realnamesuccess";

bool startsWith(const std::string& text, const char* prefix)
{
    // rfind starting at position 0 can only match at the start, and an empty prefix always
    // matches.
    return text.rfind(prefix, 0) == 0;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    // Empty pieces are kept: "a&&b" gives a, an empty piece and b, and an empty text gives one
    // empty piece.
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

bool isIdentifier(const std::string& name)
{
    // Accepts letters, digits, '_' and '$', but no leading digit, so text such as "alert(1)" or
    // "a.b" is rejected.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$')
            return false;
    }
    return true;
}

// Only a secure page may be posted the member site's form data.
bool isHttps(const std::string& page)
{
    if (page.size() < 8)
        return false;
    std::string scheme = page.substr(0, 8);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https://" && page.size() > 8;
}

} // namespace

QSJoinAction qsjoin_decide(const std::string& address, bool hasJoinScreen, bool hasAuthScreen)
{
    QSJoinAction action;
    if (startsWith(address, kAuthPopup)) {
        const std::string rest = address.substr(std::char_traits<char>::length(kAuthPopup));
        const size_t question = rest.find('?');
        // Ignore is set before validation, so a pop-up address with no '?' or no https target is
        // dropped rather than loaded.
        action.kind = QSJoinAction::Ignore;
        if (question == std::string::npos || !isHttps(rest.substr(0, question)))
            return action;
        action.kind = QSJoinAction::OpenPopup;
        action.page = rest.substr(0, question) + "?protocol=webkit";
        action.form = rest.substr(question + 1);
        return action;
    }
    if (startsWith(address, kWebViewClose)) {
        // When both screens are open the pop-up closes first; when neither is open, the address
        // simply loads.
        action.kind = hasAuthScreen ? QSJoinAction::CloseAuth
                                    : (hasJoinScreen ? QSJoinAction::CloseJoin : QSJoinAction::Load);
        return action;
    }
    if (startsWith(address, kAuthSuccess)) {
        // Without an auth screen, the action stays Load.
        if (!hasAuthScreen)
            return action;
        // RunCallback is set before parsing, so a rejected callback name still pops the pop-up but
        // leaves the script empty.
        action.kind = QSJoinAction::RunCallback;
        std::vector<std::string> values;
        // Only values are kept, in order, and names are ignored; a piece with no '=' or with
        // several is skipped. Example: "callbackfunc=done&a=1&b=x'y" gives
        // "javascript:done('1','x\'y');".
        for (const std::string& piece : split(address.substr(address.find('?') + 1), '&')) {
            const std::vector<std::string> pair = split(piece, '=');
            if (pair.size() == 2)
                values.push_back(pair[1]);
        }
        // The callback must name a function, not carry code.
        if (values.empty() || !isIdentifier(values[0]))
            return action;
        action.script = "javascript:" + values[0] + "(";
        for (size_t i = 1; i < values.size(); ++i)
            action.script += (i > 1 ? ",'" : "'") + qsjoin_scriptString(values[i]) + "'";
        action.script += ");";
        return action;
    }
    if (startsWith(address, kRealNameSuccess)) {
        action.kind = QSJoinAction::CloseJoin;
        return action;
    }
    return action;
}

std::string qsjoin_scriptString(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '\\' || c == '\'' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else if (c == 0xe2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(value[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(value[i + 2]) == 0xa9)) {
            // Line and paragraph separators end a string in older engines.
            out += static_cast<unsigned char>(value[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            // Skips the two continuation bytes that were just consumed.
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string qsjoin_verifyPage(const std::string& base, const std::string& appCrypt)
{
    // appCrypt is appended as given, with no encoding.
    return base + "/mobile/verify/realname.aspx?pagetype=2&appcrypt=" + appCrypt;
}

std::string qsjoin_signUpPage(const std::string& base, bool needVerify, const std::string& appCrypt)
{
    return base + "/mobile/join/mobilejoin.aspx?accesscode=218&pagetype=2&needverify=" + (needVerify ? "1" : "0") +
           "&appcrypt=" + appCrypt;
}

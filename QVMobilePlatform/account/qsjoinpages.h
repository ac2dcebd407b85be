#pragma once

#include <string>

// What the member site's join pages ask of the kit through their "qvp://"
// addresses, decided from the address and which join screens are open.
struct QSJoinAction
{
    enum Kind
    {
        Load,        // an ordinary address: load it
        Ignore,      // neither load it nor act
        OpenPopup,   // push a pop-up page posting `form` to `page`
        CloseAuth,   // pop the pop-up page
        CloseJoin,   // pop the join page
        RunCallback, // pop the pop-up page, then run `script` (when not empty) in the join page
    };
    Kind kind = Load;
    std::string page;
    std::string form;
    std::string script;
};

QSJoinAction qsjoin_decide(const std::string& address, bool hasJoinScreen, bool hasAuthScreen);

// A value as the text of a single-quoted JavaScript string.
std::string qsjoin_scriptString(const std::string& value);

// The member site's pages, on its base address ("https://host").
std::string qsjoin_verifyPage(const std::string& base, const std::string& appCrypt);
std::string qsjoin_signUpPage(const std::string& base, bool needVerify, const std::string& appCrypt);

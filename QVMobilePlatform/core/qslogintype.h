#pragma once

#include <cstdint>

// The ways a player signs in, as the server and the stored session number
// them. QSAccount derives from it (QSAccount::LoginGuest); the screens and
// the floors below the account use QSLoginType::LoginGuest.
struct QSLoginType
{
    enum Code : int32_t
    {
        LoginNone = -1,
        LoginSelect = 0,
        LoginQuarnCom = 1,
        LoginNaverChannel = 3,
        LoginEmail = 4,
        LoginFacebook = 101,
        LoginTwitter = 102,
        LoginGooglePlus = 103,
        LoginNaver = 104,
        LoginGameCenter = 105,
        LoginKakao = 9001,
        LoginGuest = 9999,
    };
};

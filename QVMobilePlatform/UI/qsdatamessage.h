#pragma once

// The pages of the game-data message screens, by the numbers the account
// and the screens pass (QSDataBackupMessageViewController,
// QSDataRestoreMessageViewController), and the ways of a restore.

struct QSDataBackupMessage
{
    enum Type : int
    {
        EmailLinked = 0,     // backed up to the e-mail account: reports code 0
        AlreadyLoggedIn = 1, // signed in with another type: reports 10011
        AlreadyLinked = 2,   // the e-mail account holds other game data: reports 90107
        GuestOnly = 3,       // not a guest: reports 90101
    };
};

struct QSDataRestoreMessage
{
    enum Type : int
    {
        Confirm = 0,         // Cancel or Restore
        Blank = 1,           // no message; OK steps back
        Restored = 2,        // reports code 0 and closes the whole flow
        CheckCode = 3,       // a code of other than 16 characters
        AlreadyLoggedIn = 4, // signed in with another type than guest: reports 10011
        NoSuchAccount = 5,   // the e-mail account is not known to the game
        Failed = 6,          // the server's error text
    };
};

struct QSDataRestoreType
{
    enum Type : int
    {
        None = -1,
        ByCode = 0,
        ByEmail = 1,
    };
};

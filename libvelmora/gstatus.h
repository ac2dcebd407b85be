#pragma once

// The engine's error value: a code from the fixed status table and, for
// codes whose text takes arguments, the formatted message.
class GStatus
{
public:
    GStatus();
    // The table's text for the code is the format; the arguments are only
    // ever arguments. Messages are cut at 1,023 characters.
    GStatus(int errorCode, ...);
    GStatus(int errorCode, const char* arg1);
    GStatus(int errorCode, const char* arg1, const char* arg2);

    GStatus(const GStatus& other);
    GStatus& operator=(const GStatus& other);
    ~GStatus();

    bool error() const { return errorCode_ != 0; }
    int errorCode() const { return errorCode_; }

    // Never null: the formatted message, the table's text, a text naming an
    // unknown code, or "" when there is no error.
    const char* errorString() const;

private:
    void format(int errorCode, ...);

    int errorCode_;
    char* errorString_;
};

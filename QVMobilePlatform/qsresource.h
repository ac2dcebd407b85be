#pragma once

#include <string>

// The texts the kit shows, by text id, in the language of the kit's locale
// setting.
class QSResource
{
public:
    // The locale text of the kit's setting ("en_US" when not set).
    static std::string currentLocale();
    // The text of that id; the empty text for an id without one.
    static std::string textWithID(int textID);
};

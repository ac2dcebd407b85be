/*
 * Builds GStatus error values from a fixed table that maps codes to texts. A constructor looks its
 * code up. A text that takes arguments is formatted into a 1,024-byte stack buffer and copied to
 * the heap with malloc. A text without arguments stores nothing, and errorString serves it
 * straight from the table. Codes missing from the table get an "Unknown error code" message, code
 * 0 stores nothing, and copies duplicate the heap text so each GStatus frees its own.
 */
#include "gstatus.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {

// format goes to vsnprintf only when takesArguments is true. Otherwise it is returned verbatim, so
// a percent sign in it is never interpreted.
struct Entry
{
    const char* format;
    bool takesArguments;
};

// Texts are kept byte for byte, including their slips: scripts match them.
const std::map<int, Entry>& table()
{
    // Built on the first lookup; C++ initializes a function-local static only once, even across
    // threads.
    static const std::map<int, Entry> entries = {
        {1, {"%s", true}},
        {2006, {"The supplied index is out of bounds.", false}},
        {2008, {"Parameter '%s' must be one of the accepted values.", true}},
        {2009, {"Field '%s' must exists.", true}},
        {2010, {"Field '%s' must be one of the accepted values.", true}},
        {2024, {"An object cannot be added as a child of itself.", false}},
        {2025, {"The supplied Sprite must be a child of the caller.", false}},
        {2100, {"Start and end frames must be greater than or equal to 1.", false}},
        {2101, {"End frame/time must be greater than or equal to start frame/time.", false}},
        {2102, {"Timeline array doesn't contain any elements.", false}},
        {2103, {"Timeline element is not a table.", false}},
        {2104, {"Start and end time must be greater than or equal to 0.", false}},
        {2150, {"An object cannot be added as a child to one of it's children (or children's children, etc.).", false}},
        {5001, {"Body is already destroyed.", false}},
        {5002, {"Fixture is already destroyed.", false}},
        {5003, {"Joint is already destroyed.", false}},
        {5004, {"World is locked.", false}},
        {6000, {"%s: No such file or directory.", true}},
        {6001, {"%s: File is not a PNG file.", true}},
        {6002, {"%s: Error while reading PNG file.", true}},
        {6003, {"%s: PNG color format is not supported. The PNG file should be 24 or 32 bit.", true}},
        {6004, {"%s: Sound format is not recognized.", true}},
        {6005, {"%s: Image format is not supported.", true}},
        {6006, {"%s: File is not a PVR file.", true}},
        {6007, {"%s: PVR pixel type is not supported.", true}},
        {6008, {"%s: File does not contain texture region information.", true}},
        {6009, {"%s: Sound format is not supported.", true}},
        {6010, {"%s: Error while reading JPG file.", true}},
        {6011, {"%s: JPG color format is not supported.", true}},
        {6012, {"%s: Error while reading font file.", true}},
        {6013, {"%s: Error while reading image file.", true}},
        {6014, {"%s: Image color format is not supported.", true}},
        {6015, {"%s: File is not a FNT file.", true}},
        {6016, {"%s: Error while reading FNT file.", true}},
        {6017, {"Invalid font size.", false}},
        {6018, {"%s: The font's glyphs are colour bitmaps only, which text cannot show.", true}},
        {6019, {"%s: The font has bitmap glyphs only, at %s pixels: no other size can be drawn.", true}},
        {6020, {"%s: Bitmap-font files in the %s form are not read; save the font in the text form.", true}},
        {6021, {"%s: Image is too large: at most 8192 pixels a side, and 4096x4096 with each side rounded up to a power of two.", true}},
        {6022, {"%s: Sound format is not supported: %s; WAV files are read as 8- or 16-bit PCM.", true}},
        {6023, {"%s: Error while reading: the WAV file is cut short before its format or its first sample.", true}},
        {6024, {"%s: %s.", true}},
        {6025, {"%s has %s pages (%s); a bitmap font takes one image.", true}},
        {6026, {"%s places its glyphs on a page of %s pixels, larger than its image %s (%s): give it the image it was made with.", true}},
        {7000, {"URL cannot be parsed.", false}},
        {8000, {"%s: Failed to find the animation.", true}},
        {8001, {"%s: Failed to create atlas object.", true}},
        {8002, {"Failed to create atlas object from json file.", false}},
        {8003, {"%s: Failed to read skeleton information from json file (%s).", true}},
        {8004, {"%s: Failed to find the skin.", true}},
        {8005, {"%s: No such file or directory.", true}},
        {8006, {"%s: Sound format is not recognized.", true}},
        {8007, {"%s: Error while reading.", true}},
        {8008, {"%s: Sound format is not supported.", true}},
        {8009, {"%s: Sound internal error.", true}},
        {8010, {"Failed to create sound channel.", false}},
        {8011, {"Failed to read the json file.", false}},
        {8012, {"Failed to create json object.", false}},
        {8013, {"Failed to create json object - skins", false}},
        {8014, {"Failed to parse the event: ", true}},
        {8015, {"Only 1 texture image can be used, if you use atlas file.", false}},
        {8016, {"Atlas texture is not yet loaded", true}},
        {8017, {"Table doesn't contain any textfield elements", false}},
        {8018, {"Skeleton is not yet created.", false}},
        {8019, {"Failed to add texture, invalid texture name.", true}},
        {8020, {"Texture list is not initialized, call createSpine first.", false}},
        {8021, {"Slots are not initialized, call createSpine first.", false}},
        {8022, {"Failed to add sprite, invalid slot name.", false}},
    };
    return entries;
}

// The returned pointer points into the static map, which is never modified, so it stays valid for
// the rest of the program.
const Entry* lookup(int code)
{
    const auto& t = table();
    auto it = t.find(code);
    return it == t.end() ? nullptr : &it->second;
}

// Copies the terminator too. On allocation failure it returns null, which leaves the status with
// no formatted text, and errorString then falls back to the raw table text, placeholders included.
char* duplicate(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// Only table texts are ever used as formats. The buffer keeps the first
// 1,023 characters of a longer message.
char* formatMessage(int code, va_list args)
{
    char buffer[1024];
    const Entry* entry = lookup(code);
    if (entry) {
        // Argument-free texts need no copy, since errorString serves them from the table.
        if (!entry->takesArguments)
            return nullptr;
        std::vsnprintf(buffer, sizeof(buffer), entry->format, args);
    } else if (code != 0) {
        // An unknown nonzero code such as 42 yields "Unknown error code 42." and consumes no
        // argument.
        std::snprintf(buffer, sizeof(buffer), "Unknown error code %d.", code);
    } else {
        // Code 0 means no error: nothing is stored, and errorString returns "" because 0 is not in
        // the table.
        return nullptr;
    }
    return duplicate(buffer);
}

} // namespace

GStatus::GStatus() : errorCode_(0), errorString_(nullptr)
{
}

// The arguments go straight to formatMessage, matched against the table text's placeholders.
GStatus::GStatus(int errorCode, ...) : errorCode_(errorCode), errorString_(nullptr)
{
    va_list args;
    va_start(args, errorCode);
    errorString_ = formatMessage(errorCode, args);
    va_end(args);
}

// A missing text is shown as such rather than handed to the formatter.
static const char* orNull(const char* text)
{
    return text ? text : "(null)";
}

GStatus::GStatus(int errorCode, const char* arg1) : errorCode_(errorCode), errorString_(nullptr)
{
    // Goes through the variadic format helper, so both C-string constructors share one va_list
    // path.
    format(errorCode, orNull(arg1));
}

GStatus::GStatus(int errorCode, const char* arg1, const char* arg2) : errorCode_(errorCode), errorString_(nullptr)
{
    // Example: code 6019 with "a.ttf" and "12" gives "a.ttf: The font has bitmap glyphs only, at
    // 12 pixels: no other size can be drawn."
    format(errorCode, orNull(arg1), orNull(arg2));
}

// Only the constructors call it, while errorString_ is still null, so no earlier text is lost.
void GStatus::format(int errorCode, ...)
{
    va_list args;
    va_start(args, errorCode);
    errorString_ = formatMessage(errorCode, args);
    va_end(args);
}

// The heap text is duplicated rather than shared, since each destructor frees its own. If the
// duplicate fails, the copy falls back to the table text.
GStatus::GStatus(const GStatus& other)
    : errorCode_(other.errorCode_), errorString_(other.errorString_ ? duplicate(other.errorString_) : nullptr)
{
}

GStatus& GStatus::operator=(const GStatus& other)
{
    // The copy is built first, so self-assignment is handled. After the swap, the old text leaves
    // with copy and is freed by its destructor.
    GStatus copy(other);
    std::swap(errorCode_, copy.errorCode_);
    std::swap(errorString_, copy.errorString_);
    return *this;
}

GStatus::~GStatus()
{
    // free of null does nothing, which covers statuses without formatted text.
    std::free(errorString_);
}

const char* GStatus::errorString() const
{
    // Order: the formatted text, then the table text, then "". For example, GStatus(2006) stores
    // no text and returns "The supplied index is out of bounds." from the table.
    if (errorString_)
        return errorString_;
    if (const Entry* entry = lookup(errorCode_))
        return entry->format;
    return "";
}

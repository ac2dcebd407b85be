/*
 * Checks GStatus, which pairs an error code with a message built from a table of texts, and
 * VelmoraException, which carries a GStatus. The cases pin each table entry's text, the empty
 * status, the argument forms, that arguments are copied as plain text, the 1023-character limit,
 * the text for unknown codes, independent copies, and the exception's what() and status().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gstatus.h"
#include "velmoraexception.h"

TEST(GStatus, TableTexts)
{
    // Every entry built with the arguments "A" and "B": entries that take
    // arguments are formatted, the others keep their raw text.
    struct Case
    {
        int code;
        const char* want;
    };
    // Code 1 passes its first argument through whole; entries with one placeholder take A, 8003
    // also takes B, and entries without placeholders ignore both.
    const Case cases[] = {
        {1, "A"},
        {2006, "The supplied index is out of bounds."},
        {2008, "Parameter 'A' must be one of the accepted values."},
        {2009, "Field 'A' must exists."},
        {2010, "Field 'A' must be one of the accepted values."},
        {2024, "An object cannot be added as a child of itself."},
        {2025, "The supplied Sprite must be a child of the caller."},
        {2100, "Start and end frames must be greater than or equal to 1."},
        {2101, "End frame/time must be greater than or equal to start frame/time."},
        {2102, "Timeline array doesn't contain any elements."},
        {2103, "Timeline element is not a table."},
        {2104, "Start and end time must be greater than or equal to 0."},
        {2150, "An object cannot be added as a child to one of it's children (or children's children, etc.)."},
        {5001, "Body is already destroyed."},
        {5002, "Fixture is already destroyed."},
        {5003, "Joint is already destroyed."},
        {5004, "World is locked."},
        {6000, "A: No such file or directory."},
        {6001, "A: File is not a PNG file."},
        {6002, "A: Error while reading PNG file."},
        {6003, "A: PNG color format is not supported. The PNG file should be 24 or 32 bit."},
        {6004, "A: Sound format is not recognized."},
        {6005, "A: Image format is not supported."},
        {6006, "A: File is not a PVR file."},
        {6007, "A: PVR pixel type is not supported."},
        {6008, "A: File does not contain texture region information."},
        {6009, "A: Sound format is not supported."},
        {6010, "A: Error while reading JPG file."},
        {6011, "A: JPG color format is not supported."},
        {6012, "A: Error while reading font file."},
        {6013, "A: Error while reading image file."},
        {6014, "A: Image color format is not supported."},
        {6015, "A: File is not a FNT file."},
        {6016, "A: Error while reading FNT file."},
        {6017, "Invalid font size."},
        {7000, "URL cannot be parsed."},
        {8000, "A: Failed to find the animation."},
        {8001, "A: Failed to create atlas object."},
        {8002, "Failed to create atlas object from json file."},
        {8003, "A: Failed to read skeleton information from json file (B)."},
        {8004, "A: Failed to find the skin."},
        {8005, "A: No such file or directory."},
        {8006, "A: Sound format is not recognized."},
        {8007, "A: Error while reading."},
        {8008, "A: Sound format is not supported."},
        {8009, "A: Sound internal error."},
        {8010, "Failed to create sound channel."},
        {8011, "Failed to read the json file."},
        {8012, "Failed to create json object."},
        {8013, "Failed to create json object - skins"},
        {8014, "Failed to parse the event: "},
        {8015, "Only 1 texture image can be used, if you use atlas file."},
        {8016, "Atlas texture is not yet loaded"},
        {8017, "Table doesn't contain any textfield elements"},
        {8018, "Skeleton is not yet created."},
        {8019, "Failed to add texture, invalid texture name."},
        {8020, "Texture list is not initialized, call createSpine first."},
        {8021, "Slots are not initialized, call createSpine first."},
        {8022, "Failed to add sprite, invalid slot name."},
    };
    for (const auto& c : cases) {
        // Both arguments are passed even where the entry uses none, so the loop also checks that
        // extra arguments do no harm.
        const GStatus s(c.code, "A", "B");
        EXPECT_TRUE(s.error());
        EXPECT_EQ(s.errorCode(), c.code);
        // The code is streamed on failure, so a mismatch names the entry.
        EXPECT_STREQ(s.errorString(), c.want) << c.code;
    }
}

TEST(GStatus, NoError)
{
    const GStatus s;
    EXPECT_FALSE(s.error());
    EXPECT_EQ(s.errorCode(), 0);
    // Even without an error the text is a valid pointer that callers can print.
    ASSERT_NE(s.errorString(), nullptr);
}

TEST(GStatus, BuildForms)
{
    // One argument fills the entry's only placeholder.
    EXPECT_STREQ(GStatus(2008, "type").errorString(), "Parameter 'type' must be one of the accepted values.");
    // Arguments passed to an entry without placeholders are dropped.
    EXPECT_STREQ(GStatus(2006, "ignored", "too").errorString(), "The supplied index is out of bounds.");
    EXPECT_STREQ(GStatus(2006).errorString(), "The supplied index is out of bounds.");
    // Two arguments fill their places in order: the first before the colon, the second inside the
    // parentheses.
    EXPECT_STREQ(GStatus(8003, "skel.json", "bad slot").errorString(),
                 "skel.json: Failed to read skeleton information from json file (bad slot).");
    // The variadic form, as callers with a non-string argument use it.
    EXPECT_STREQ(GStatus(6000, static_cast<const char*>("a.png"), 7).errorString(), "a.png: No such file or directory.");
}

TEST(GStatus, ArgumentsAreNeverFormats)
{
    // Percent sequences in an argument come out literally instead of being expanded.
    EXPECT_STREQ(GStatus(1, "100%s %n %d done").errorString(), "100%s %n %d done");
    EXPECT_STREQ(GStatus(6000, "%s%s%s.png").errorString(), "%s%s%s.png: No such file or directory.");
    // A null argument is written as (null) instead of being read.
    EXPECT_STREQ(GStatus(6000, static_cast<const char*>(nullptr)).errorString(), "(null): No such file or directory.");
}

TEST(GStatus, LongMessageKeeps1023Characters)
{
    const std::string text(2000, 'x');
    const GStatus s(1, text.c_str());
    // The text is cut to its first 1023 characters, not rejected.
    EXPECT_EQ(std::strlen(s.errorString()), 1023u);
    EXPECT_EQ(std::string(s.errorString()), text.substr(0, 1023));
}

TEST(GStatus, UnknownCodeIsNamed)
{
    const GStatus s(4242, "x");
    EXPECT_TRUE(s.error());
    ASSERT_NE(s.errorString(), nullptr);
    // Only the code's presence in the text is checked; the rest of the wording is left open.
    EXPECT_NE(std::strstr(s.errorString(), "4242"), nullptr) << s.errorString();
    // A copy reproduces the generated text for an unknown code as well.
    EXPECT_STREQ(GStatus(s).errorString(), s.errorString());
}

TEST(GStatus, CopiesAreIndependent)
{
    // Made on the heap so the test can delete it while its copies are still in use.
    auto* original = new GStatus(6000, "a.png");
    GStatus copy(*original);
    GStatus assigned;
    assigned = *original;
    // Different pointers: the copy owns its own text instead of sharing the original's.
    EXPECT_NE(copy.errorString(), original->errorString());
    delete original;
    // The copy's text is still readable after the original is deleted.
    EXPECT_STREQ(copy.errorString(), "a.png: No such file or directory.");
    EXPECT_STREQ(assigned.errorString(), "a.png: No such file or directory.");

    // Assigning a temporary replaces both the code and the text.
    assigned = GStatus(2024);
    EXPECT_EQ(assigned.errorCode(), 2024);
    EXPECT_STREQ(assigned.errorString(), "An object cannot be added as a child of itself.");
    const GStatus& alias = assigned;
    // Self-assignment through an alias must leave the text intact.
    assigned = alias;
    EXPECT_STREQ(assigned.errorString(), "An object cannot be added as a child of itself.");
}

TEST(VelmoraException, CarriesItsStatus)
{
    try {
        // Thrown by value and caught as std::exception, so what() has to return the status text.
        throw VelmoraException(GStatus(6000, "images/hero.png"));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "images/hero.png: No such file or directory.");
        const auto* ve = dynamic_cast<const VelmoraException*>(&e);
        ASSERT_NE(ve, nullptr);
        EXPECT_EQ(ve->status().errorCode(), 6000);
    }
}

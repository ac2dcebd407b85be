/*
 * Checks the print helpers by capturing the standard streams: error and info lines reach standard
 * error with a newline added, verbose output is not shown, arguments are never read as formats,
 * long lines stay whole and control characters are escaped.
 */
#include <gtest/gtest.h>

#include <string>

#include "gprint.h"

TEST(GPrint, LinesGoToStandardError)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    gprint_error("%s", "abc");
    gprint_info("%d-%s", 7, "x");
    gprint_verbose("%s", "never shown");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "abc\n7-x\n");
    EXPECT_EQ(out, "");
}

TEST(GPrint, ArgumentsStayLiteralAndLongLinesStayWhole)
{
    const std::string text(5000, 'e');
    testing::internal::CaptureStderr();
    // The argument holds format directives yet prints as plain text.
    gprint_error("%s", "%s%n%d");
    gprint_error("error: %s", text.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "%s%n%d\nerror: " + text + "\n");
}

TEST(GPrint, LengthsAroundTheStackBuffer)
{
    // The five lengths bracket 1024, so lines just shorter and just longer than that still print
    // whole.
    for (size_t n : {1021u, 1022u, 1023u, 1024u, 1025u}) {
        const std::string text(n, 'x');
        testing::internal::CaptureStderr();
        gprint_info("%s", text.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), text + "\n") << n;
    }
}

// Control characters from scripts and files cannot drive the terminal; line
// feeds and tabs of tracebacks stay, and other bytes (UTF-8) pass.
TEST(GPrint, ControlCharactersAreEscaped)
{
    testing::internal::CaptureStderr();
    gprint_error("%s", "bad \x1b[2Jname\r\x07\x7f\nstack traceback:\n\tmain.lua:1 \xc3\xa9");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "bad \\x1b[2Jname\\x0d\\x07\\x7f\nstack traceback:\n\tmain.lua:1 \xc3\xa9\n");
}

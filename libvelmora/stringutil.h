#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Byte strings; white space is the six ASCII white-space characters.

// Cuts text at each occurrence of separator (at runs of white space when
// separator is empty), making at most maxSplits cuts; a negative maxSplits
// means no limit. The output is cleared first.
void splitString(const std::string& text, std::vector<std::string>& out, const std::string& separator, int maxSplits);

// The extension of the path's last component, lower-cased: what follows its
// last dot; empty when that component has none (a dot in a folder's name
// does not count).
std::string lowerExtension(const std::string& path);

// Removes characters of chars (white space when chars is empty) from the
// start (mode 0), the end (mode 1) or both ends (any other mode).
std::string trimString(const std::string& text, int mode, const std::string& chars);

// trimString at both ends.
std::string stripString(const std::string& text, const std::string& chars);

// Standard Base64 (RFC 4648 alphabet, "=" padding); with lineLength, a line
// break follows every run of output that reaches that length.
std::string base64Encode(const unsigned char* data, size_t size, size_t lineLength = 0);

// UTF-8 percent-encoding ("%" and two upper-case hex digits) of every byte
// but ASCII letters, digits and the characters of keep.
std::string percentEncode(const std::string& text, const char* keep = "");

// The value of one hexadecimal digit (either case), or -1.
int hexDigitValue(char c);

// True when the JSON text opens more than maxDepth arrays and objects
// inside one another (strings are skipped), so that a recursive parser can
// refuse it before it recurses.
bool jsonNestsDeeperThan(const char* text, size_t length, int maxDepth);

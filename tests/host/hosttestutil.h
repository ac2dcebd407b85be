#pragma once

// Helpers of the engine host tests: a throw-away project folder, a capture
// of standard output, and Base64 decoding.

#include <string>
#include <vector>

class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

// Standard output of the process (file descriptor 1) goes to a file while
// this lives; text() returns what was written so far.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string text();

private:
    int saved_;
    std::string path_;
};

std::string decodeBase64(const std::string& text);

#pragma once

#include <cstring>
#include <map>
#include <vector>

// Maps event-type and parameter names to small integer ids. The predefined
// ids are fixed (the easing curves are indexed by them); new names get ids
// from 63 upward. Main thread only.
class StringId
{
public:
    static StringId& instance();

    int id(const char* name);

    StringId(const StringId&) = delete;
    StringId& operator=(const StringId&) = delete;

private:
    StringId();
    ~StringId();

    struct ltstr
    {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };

    std::map<const char*, int, ltstr> ids_;
    int last_;
    std::vector<char*> names_;
};

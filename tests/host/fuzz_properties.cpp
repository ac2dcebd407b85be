// libFuzzer entry for the "properties.bin" reader (built with VELMORA_FUZZ);
// the unit tests replay it over the fixtures.

#include <cstddef>
#include <cstdint>
#include <string>

#include "projectfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ProjectProperties properties;
    std::string error;
    if (!properties.parse(data, size, &error) && error.empty())
        __builtin_trap();  // a refusal always says why
    return 0;
}

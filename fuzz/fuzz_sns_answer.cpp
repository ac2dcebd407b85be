// The social networks' answers as the connectors read them: the JSON of a
// token or profile answer (bounded nesting), its tokens, and a server's text
// turned into a message.

#include <cstddef>
#include <cstdint>
#include <string>

#include "qssnsweb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (const auto answer = QSSnsWeb::parse(body, &error))
        QSSnsWeb::readTokens(*answer);
    const std::string message = QSSnsWeb::messageText(body, "fallback");
    if (message.size() > QSSnsWeb::kMaxMessageBytes && message != "fallback")
        __builtin_trap();
    return 0;
}

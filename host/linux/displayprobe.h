#pragma once

#include <chrono>
#include <string>

// Whether an X display answers. Xlib waits for a server's answer without
// end: one that takes connections and then says nothing, or only a part of
// its reply (hung, stopped, a forwarded display whose far end went silent),
// would hold the player for ever in the window's making or its closing. A
// connection of its own is opened as Xlib opens one (the name's socket, the
// user's cookie for it) and its reply to the opening awaited whole for a
// bounded time, then closed. Any thread.

enum class DisplayAnswer
{
    Answers,     // its whole reply came (a refusal too), or it hung up
    Silent,      // taken, or still being taken, and no whole reply within the bound
    Unreachable, // no server there, or a name of a form not followed here
};

// How long a display may take to answer before it counts as silent.
constexpr std::chrono::milliseconds kDisplayAnswerBound{5000};

DisplayAnswer displayprobe_ask(const std::string& name, std::chrono::milliseconds bound = kDisplayAnswerBound);

/*
 * Holds the process's audio session as a function-local static and relays host events. An
 * interruption's start reaches the music players before the session's delegate, and its end
 * reaches the delegate before the players. Each become-active notice goes to a copy of the
 * observer list. sleep() uses the test's function when one is set.
 */
#include "audiosession.h"

#include <algorithm>
#include <unistd.h>

#include "audioplayer.h"

AudioSession& AudioSession::shared()
{
    static AudioSession session;
    return session;
}

bool AudioSession::setActive(bool active)
{
    // Each refused activation uses up one count and leaves active_ as it was, and deactivation is
    // never refused. With 2 refusals, two setActive(true) calls fail and the third succeeds.
    if (active && refused_ > 0) {
        --refused_;
        return false;
    }
    active_ = active;
    return true;
}

void AudioSession::addBecomeActiveObserver(AudioSessionDelegate* observer)
{
    observers_.push_back(observer);
}

void AudioSession::removeBecomeActiveObserver(AudioSessionDelegate* observer)
{
    std::erase(observers_, observer);
}

void AudioSession::sleep(unsigned microseconds)
{
    if (sleep_)
        sleep_(microseconds);
    else
        usleep(microseconds);
}

void audiosession_beginInterruption()
{
    audioplayer_beginInterruption();
    if (AudioSessionDelegate* d = AudioSession::shared().delegate())
        d->beginInterruption();
}

void audiosession_endInterruption()
{
    if (AudioSessionDelegate* d = AudioSession::shared().delegate())
        d->endInterruption();
    audioplayer_endInterruption(false, 0);
}

void audiosession_endInterruptionWithFlags(int flags)
{
    if (AudioSessionDelegate* d = AudioSession::shared().delegate())
        d->endInterruptionWithFlags(flags);
    audioplayer_endInterruption(true, flags);
}

void audiosession_applicationDidBecomeActive()
{
    // An observer may remove itself while it is told.
    const std::vector<AudioSessionDelegate*> observers = AudioSession::shared().observers_;
    for (AudioSessionDelegate* o : observers)
        o->applicationDidBecomeActive();
}

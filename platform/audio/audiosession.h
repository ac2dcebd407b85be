#pragma once

#include <vector>

// What the audio module hears from the session: interruptions (a call,
// another application taking the sound) and the application becoming
// active again.
class AudioSessionDelegate
{
public:
    virtual ~AudioSessionDelegate() = default;
    virtual void beginInterruption() = 0;
    virtual void endInterruption() = 0;
    // Bit 0 of flags: the interrupted audio should resume.
    virtual void endInterruptionWithFlags(int flags) = 0;
    virtual void applicationDidBecomeActive() = 0;
};

enum
{
    AUDIOSESSION_SHOULD_RESUME = 1,
};

// The process's audio session. The desktop has no session to negotiate, so
// its events come from the host (audiosession_* below), and activation
// succeeds unless a test says otherwise. Main thread only.
class AudioSession
{
public:
    static AudioSession& shared();

    // False while refused activations remain (tests).
    bool setActive(bool active);
    bool isActive() const { return active_; }

    void setDelegate(AudioSessionDelegate* delegate) { delegate_ = delegate; }
    AudioSessionDelegate* delegate() const { return delegate_; }

    // The application-did-become-active notification.
    void addBecomeActiveObserver(AudioSessionDelegate* observer);
    void removeBecomeActiveObserver(AudioSessionDelegate* observer);

    // Pauses between activation attempts. Tests replace the real sleep so
    // that the retries take no time; null restores it.
    typedef void (*SleepFunction)(unsigned microseconds);
    void setSleepFunction(SleepFunction sleep) { sleep_ = sleep; }
    void sleep(unsigned microseconds);

    // The next count activations fail (tests).
    void setRefusedActivations(int count) { refused_ = count; }

private:
    bool active_ = false;
    int refused_ = 0;
    AudioSessionDelegate* delegate_ = nullptr;
    std::vector<AudioSessionDelegate*> observers_;
    SleepFunction sleep_ = nullptr;

    friend void audiosession_applicationDidBecomeActive();
};

// Host events. An interruption pauses every playing music player and tells
// it (its delegate), then the session's delegate; its end tells the
// session's delegate, then each player that was paused by it.
void audiosession_beginInterruption();
void audiosession_endInterruption();
void audiosession_endInterruptionWithFlags(int flags);
void audiosession_applicationDidBecomeActive();

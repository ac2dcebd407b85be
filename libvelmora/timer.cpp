#include "timer.h"

#include "timerqueue.h"

Timer::Timer(TimerQueue* queue, double delay, int repeatCount)
    : delay_(delay), repeatCount_(repeatCount), running_(false), currentCount_(0), pausedElapsed_(0.0),
      queue_(queue), scheduled_(false)
{
}

Timer::~Timer()
{
    stop();
}

Application* Timer::application() const
{
    return queue_->application();
}

void Timer::start()
{
    if (running_)
        return;
    queue_->addTimer(this, pausedElapsed_);
    pausedElapsed_ = 0.0;
    running_ = true;
}

// removeTimer releases the queue's reference, which may be the last one, so
// it comes last wherever it is called.

void Timer::stop()
{
    pausedElapsed_ = 0.0;
    queue_->removeTimerEvents(this);
    if (running_) {
        running_ = false;
        queue_->removeTimer(this);
    }
}

void Timer::pause()
{
    if (!running_)
        return;
    pausedElapsed_ = queue_->elapsedOf(this);
    running_ = false;
    queue_->removeTimer(this);
}

void Timer::setDelay(double delay)
{
    delay_ = delay;
    if (running_) {
        ref(); // the queue's reference goes away for a moment
        stop();
        start();
        unref();
    }
}

void Timer::tick()
{
    ++currentCount_;
    queue_->queueTimerEvent(this);
    if (repeatCount_ != 0 && currentCount_ >= repeatCount_) {
        pausedElapsed_ = 0.0;
        running_ = false;
        queue_->queueTimerCompleteEvent(this);
        queue_->removeTimer(this);
    }
}

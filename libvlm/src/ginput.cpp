/*
 * Turns the shell's touch and key reports into queued input events and fronts the accelerometer
 * and gyroscope, all through one module-wide manager that ginput_init creates and ginput_cleanup
 * deletes. Each touch change becomes a pooled record holding table-slot ids and positions in game
 * units. It may be paired with an emulated mouse event, and it is enqueued under the manager's id
 * with callback_s, which hands it to the registered listeners. Records are released as soon as
 * they are enqueued but return to their free pool only when the queue's post-tick callback runs
 * posttick, so none is reused before that tick. Sensor starts and stops are counted so nested
 * users share one hardware session.
 */
#include "ginput.h"

#include <climits>
#include <map>
#include <mutex>
#include <vector>

#include "motion/motionsensors.h"

namespace {

// Follows the shared accelerometer while started; its readings are written
// by the sensor's delegate call and read without a lock.
class GGAccelerometer
{
public:
    // Clearing the delegate here keeps the sensor from calling didAccelerate with a pointer to a
    // destroyed object.
    ~GGAccelerometer() { stop(); }

    // Repeated starts are ignored; the delegate's user data is this object, so the registration
    // must end (stop) before the object goes.
    void start()
    {
        if (running_)
            return;
        MotionAccelerometer& a = MotionAccelerometer::shared();
        a.setDelegate(&GGAccelerometer::didAccelerate, this);
        a.setUpdateInterval(1.0 / 60.0);
        running_ = true;
    }

    void stop()
    {
        if (!running_)
            return;
        MotionAccelerometer& a = MotionAccelerometer::shared();
        a.setUpdateInterval(0.1);
        a.setDelegate(nullptr, nullptr);
        running_ = false;
    }

    double x() const { return x_; }
    double y() const { return y_; }
    double z() const { return z_; }

private:
    // Stores the latest reading; x(), y() and z() return it until the next one arrives.
    static void didAccelerate(void* udata, double x, double y, double z)
    {
        auto* self = static_cast<GGAccelerometer*>(udata);
        self->x_ = x;
        self->y_ = y;
        self->z_ = z;
    }

    double x_ = 0, y_ = 0, z_ = 0;
    bool running_ = false;
};

// A window position in game units; a unit of one pixel leaves it exact.
int toUnits(float pixels, float pixelsPerUnit)
{
    const double v = pixels / pixelsPerUnit;
    // Example: 301 pixels at 2 per unit gives 150.5, returned as 150; -3.5 at 1 gives -3. NaN
    // fails both comparisons and is neither above nor below zero, so it gives 0; infinities clamp
    // to INT_MAX or INT_MIN.
    if (!(v > INT_MIN) || !(v < INT_MAX)) // out of range or NaN
        return v > 0 ? INT_MAX : (v < 0 ? INT_MIN : 0);
    return static_cast<int>(v); // truncates toward zero
}

// Records of one fixed size: taken from the free pool, released into the
// pending one at enqueue time and free again once the frame's events have
// all been delivered.
template <typename Record>
class RecordPool
{
public:
    // Deletes only the records it holds; one taken and never released is not freed here.
    ~RecordPool()
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (Record* r : free_)
            delete r;
        for (Record* r : pending_)
            delete r;
    }

    // Reuses the most recently freed record, whose fields still hold the previous event's values
    // until the caller overwrites them.
    Record* take()
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (free_.empty())
            return new Record;
        Record* r = free_.back();
        free_.pop_back();
        return r;
    }

    // The record cannot be handed out again until posttick, so a caller may release it right after
    // enqueueing it.
    void release(Record* r)
    {
        std::lock_guard<std::mutex> lock(lock_);
        pending_.push_back(r);
    }

    // Moves every pending record to the free list; the manager calls this once per post-tick.
    void posttick()
    {
        std::lock_guard<std::mutex> lock(lock_);
        free_.insert(free_.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }

private:
    std::vector<Record*> free_;
    std::vector<Record*> pending_;
    std::mutex lock_;
};

// Owns the touch table, the record pools, the emulation flags, the sensor start counts and the
// listener list; the free functions below reach its members directly through the module-wide
// manager pointer.
class GGInputManager
{
public:
    GGInputManager();
    ~GGInputManager();

    void touches(int type, const ginput_PlatformTouch* changed, size_t changedCount,
                 const ginput_PlatformTouch* all, size_t allCount, float pixelsPerUnit);

    void getAcceleration(double* x, double* y, double* z) const;
    void startGyroscope();
    void stopGyroscope();
    void getGyroscopeRotationRate(double* x, double* y, double* z) const;

    ginput_TouchEvent* newTouchEvent(unsigned int count);
    void deleteTouchEvent(ginput_TouchEvent* event);
    ginput_MouseEvent* newMouseEvent(int x, int y, int button);
    void key(int type, KeyCode keyCode, int realCode);
    int addTouch(long long key);
    void clearTouch(long long key);

    static void callback_s(int type, void* event, void* udata);
    static void posttick_s(int type, void* event, void* udata);
    void posttick();

    // Slots of the touch table; an unused slot is free.
    struct Slot
    {
        bool used;
        long long key;
    };
    // The index is the touch id; freed slots are reused, so the table grows only to the most keys
    // tracked at once.
    std::vector<Slot> touches_;

    // Records by allTouchesCount. Released records wait in the pending pools
    // until every event of the frame has been delivered.
    std::map<unsigned int, std::vector<ginput_TouchEvent*>> freeTouchPool_;
    std::map<unsigned int, std::vector<ginput_TouchEvent*>> pendingTouchPool_;
    std::mutex touchPoolLock_;
    RecordPool<ginput_MouseEvent> mousePool_;
    RecordPool<ginput_KeyEvent> keyPool_;

    int mouseTouchEmulation_ = 0;
    int touchMouseEmulation_ = 0;
    int touchBeforeMouse_ = 0;

    GGAccelerometer accelerometer_;
    // Counts ginput_startAccelerometer calls not yet matched by a stop; readings are reported only
    // while it is at least 1.
    int accelerometerStartCount_ = 0;
    MotionManager* motionManager_;
    int gyroscopeStartCount_ = 0;

    gevent_CallbackList callbacks_;
    // Tags every enqueued event so the destructor can drop those still queued.
    g_id gid_;
};

// Null before ginput_init and after ginput_cleanup; every public function checks it.
GGInputManager* manager = nullptr;

GGInputManager::GGInputManager() : motionManager_(&MotionManager::shared())
{
    // Registers with the event queue so posttick_s sees each post-tick event and recycles the
    // frame's records.
    gevent_addCallback(posttick_s, this);
    gid_ = gid_next();
}

GGInputManager::~GGInputManager()
{
    accelerometer_.stop();
    if (gyroscopeStartCount_ > 0 && motionManager_)
        motionManager_->stopGyroUpdates();
    // Queued events point at pooled records that are deleted below, so they are removed from the
    // queue first.
    gevent_removeEventsWithGid(gid_);
    gevent_removeCallback(posttick_s, this);
    {
        std::lock_guard<std::mutex> lock(touchPoolLock_);
        for (auto* pool : {&freeTouchPool_, &pendingTouchPool_})
            for (auto& entry : *pool)
                for (ginput_TouchEvent* e : entry.second) {
                    delete[] e->allTouches;
                    delete e;
                }
    }
}

// A key already in the table keeps its slot; otherwise the lowest free slot is taken, and only a
// full table grows. Example: slots {key 5, free, key 9} and key 7 gives id 1.
int GGInputManager::addTouch(long long key)
{
    for (size_t i = 0; i < touches_.size(); ++i)
        if (touches_[i].used && touches_[i].key == key)
            return static_cast<int>(i);
    for (size_t i = 0; i < touches_.size(); ++i)
        if (!touches_[i].used) {
            touches_[i] = {true, key};
            return static_cast<int>(i);
        }
    touches_.push_back({true, key});
    return static_cast<int>(touches_.size() - 1);
}

void GGInputManager::clearTouch(long long key)
{
    // Frees every slot holding the key; other touches keep their ids.
    for (Slot& slot : touches_)
        if (slot.used && slot.key == key)
            slot.used = false;
}

// Pools are keyed by touch count, so a reused record's allTouches array was allocated for the same
// count. A new count adds a map entry that stays.
ginput_TouchEvent* GGInputManager::newTouchEvent(unsigned int count)
{
    std::lock_guard<std::mutex> lock(touchPoolLock_);
    std::vector<ginput_TouchEvent*>& pool = freeTouchPool_[count];
    ginput_TouchEvent* event;
    if (pool.empty()) {
        event = new ginput_TouchEvent;
        event->allTouches = new ginput_Touch[count];
    } else {
        event = pool.back();
        pool.pop_back();
    }
    event->allTouchesCount = count;
    return event;
}

void GGInputManager::deleteTouchEvent(ginput_TouchEvent* event)
{
    std::lock_guard<std::mutex> lock(touchPoolLock_);
    // Keyed by the record's own count so it returns to the pool whose arrays it matches.
    pendingTouchPool_[event->allTouchesCount].push_back(event);
}

ginput_MouseEvent* GGInputManager::newMouseEvent(int x, int y, int button)
{
    ginput_MouseEvent* event = mousePool_.take();
    event->x = x;
    event->y = y;
    event->button = button;
    return event;
}

void GGInputManager::key(int type, KeyCode keyCode, int realCode)
{
    ginput_KeyEvent* event = keyPool_.take();
    event->keyCode = keyCode;
    event->realCode = realCode;
    // Released right after enqueueing; the record stays unreused until posttick.
    gevent_enqueueEvent(gid_, callback_s, type, event, 0, this);
    keyPool_.release(event);
}

void GGInputManager::posttick()
{
    {
        std::lock_guard<std::mutex> lock(touchPoolLock_);
        // The map's entries stay (emptied), so a steady stream allocates nothing.
        for (auto& entry : pendingTouchPool_) {
            std::vector<ginput_TouchEvent*>& free = freeTouchPool_[entry.first];
            free.insert(free.end(), entry.second.begin(), entry.second.end());
            entry.second.clear();
        }
    }
    mousePool_.posttick();
    keyPool_.posttick();
}

void GGInputManager::callback_s(int type, void* event, void* udata)
{
    // Listener dispatch for every event this manager enqueues; udata is the manager.
    static_cast<GGInputManager*>(udata)->callbacks_.dispatchEvent(type, event);
}

void GGInputManager::posttick_s(int type, void*, void* udata)
{
    // The queue calls this for other event types too; only the post-tick one recycles records.
    if (type == GEVENT_POST_TICK_EVENT)
        static_cast<GGInputManager*>(udata)->posttick();
}

void GGInputManager::touches(int type, const ginput_PlatformTouch* changed, size_t changedCount,
                             const ginput_PlatformTouch* all, size_t allCount, float pixelsPerUnit)
{
    // Zero, negative and NaN scales all fall back to 1, so toUnits never divides by them.
    if (!(pixelsPerUnit > 0))
        pixelsPerUnit = 1;
    const unsigned int count = static_cast<unsigned int>(allCount);
    // Began, moved, ended, cancelled: the mouse event made from the first finger.
    const int mouseType = type == GINPUT_TOUCH_BEGIN_EVENT  ? GINPUT_MOUSE_DOWN_EVENT
                          : type == GINPUT_TOUCH_MOVE_EVENT ? GINPUT_MOUSE_MOVE_EVENT
                                                            : GINPUT_MOUSE_UP_EVENT;
    // Move events carry button 0, all others 1.
    const int button = type == GINPUT_TOUCH_MOVE_EVENT ? 0 : 1;

    // One touch event per changed touch, each with its own record and a full snapshot of every
    // touch.
    for (size_t i = 0; i < changedCount; ++i) {
        ginput_TouchEvent* event = newTouchEvent(count);
        event->touch.x = toUnits(changed[i].x, pixelsPerUnit);
        event->touch.y = toUnits(changed[i].y, pixelsPerUnit);
        event->touch.id = addTouch(changed[i].key);
        for (unsigned int j = 0; j < count; ++j) {
            event->allTouches[j].x = toUnits(all[j].x, pixelsPerUnit);
            event->allTouches[j].y = toUnits(all[j].y, pixelsPerUnit);
            // Keys new to the table get their slots here too, so a finger may receive its id while
            // another finger's event is built.
            event->allTouches[j].id = addTouch(all[j].key);
        }

        ginput_MouseEvent* mouse = nullptr;
        // Only the finger in slot 0 drives the mouse; once it lifts, slot 0 goes to the next
        // finger that takes the lowest free slot.
        if (touchMouseEmulation_ && event->touch.id == 0)
            mouse = newMouseEvent(event->touch.x, event->touch.y, button);

        // With touchBeforeMouse_ off the mouse event is queued first; with it on, the mouse event
        // follows the touch event. Exactly one of the two branches sends it.
        if (mouse && !touchBeforeMouse_) {
            gevent_enqueueEvent(gid_, callback_s, mouseType, mouse, 0, this);
            mousePool_.release(mouse);
        }
        gevent_enqueueEvent(gid_, callback_s, type, event, 0, this);
        deleteTouchEvent(event);
        if (mouse && touchBeforeMouse_) {
            gevent_enqueueEvent(gid_, callback_s, mouseType, mouse, 0, this);
            mousePool_.release(mouse);
        }
    }

    // Slots are freed only after every event of this change is built, so an ended touch keeps its
    // id in its own event and in the snapshots.
    if (type == GINPUT_TOUCH_END_EVENT || type == GINPUT_TOUCH_CANCEL_EVENT)
        for (size_t i = 0; i < changedCount; ++i)
            clearTouch(changed[i].key);
}

void GGInputManager::getAcceleration(double* x, double* y, double* z) const
{
    // Before any start, or after the last stop, readings are zero rather than the last stored
    // values.
    const bool on = accelerometerStartCount_ >= 1;
    if (x)
        *x = on ? accelerometer_.x() : 0;
    if (y)
        *y = on ? accelerometer_.y() : 0;
    if (z)
        *z = on ? accelerometer_.z() : 0;
}

void GGInputManager::startGyroscope()
{
    // Without a gyroscope the count is left alone.
    if (!motionManager_ || !motionManager_->gyroAvailable())
        return;
    if (++gyroscopeStartCount_ == 1)
        motionManager_->startGyroUpdates();
}

void GGInputManager::stopGyroscope()
{
    // Unmatched stops are ignored, so the count never drops below zero.
    if (!motionManager_ || !motionManager_->gyroAvailable() || gyroscopeStartCount_ < 1)
        return;
    if (--gyroscopeStartCount_ == 0)
        motionManager_->stopGyroUpdates();
}

void GGInputManager::getGyroscopeRotationRate(double* x, double* y, double* z) const
{
    double rx = 0, ry = 0, rz = 0;
    // Also zero when gyroData reports no reading.
    if (gyroscopeStartCount_ < 1 || !motionManager_ || !motionManager_->gyroData(&rx, &ry, &rz))
        rx = ry = rz = 0;
    if (x)
        *x = rx;
    if (y)
        *y = ry;
    if (z)
        *z = rz;
}

} // namespace

void ginput_init()
{
    // A second call keeps the existing manager.
    if (!manager)
        manager = new GGInputManager;
}

void ginput_cleanup()
{
    // Deleting null does nothing, so cleanup without init, or a second cleanup, only leaves
    // manager null.
    delete manager;
    manager = nullptr;
}

int ginput_isAccelerometerAvailable()
{
    // A desktop seldom has one: only a sensor the host found counts.
    return MotionAccelerometer::shared().available() ? 1 : 0;
}

void ginput_startAccelerometer()
{
    // Only the first of nested starts starts the sensor; calls before init are dropped, not
    // counted.
    if (manager && ++manager->accelerometerStartCount_ == 1)
        manager->accelerometer_.start();
}

void ginput_stopAccelerometer()
{
    if (!manager || manager->accelerometerStartCount_ < 1)
        return;
    // Only the stop that matches the first start stops the sensor.
    if (--manager->accelerometerStartCount_ == 0)
        manager->accelerometer_.stop();
}

void ginput_getAcceleration(double* x, double* y, double* z)
{
    if (manager) {
        manager->getAcceleration(x, y, z);
        return;
    }
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    if (z)
        *z = 0;
}

int ginput_isGyroscopeAvailable()
{
    return manager && manager->motionManager_ && manager->motionManager_->gyroAvailable() ? 1 : 0;
}

void ginput_startGyroscope()
{
    if (manager)
        manager->startGyroscope();
}

void ginput_stopGyroscope()
{
    if (manager)
        manager->stopGyroscope();
}

void ginput_getGyroscopeRotationRate(double* x, double* y, double* z)
{
    if (manager) {
        manager->getGyroscopeRotationRate(x, y, z);
        return;
    }
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    if (z)
        *z = 0;
}

void ginput_touches(TouchPhase phase, const ginput_PlatformTouch* changed, size_t changedCount,
                    const ginput_PlatformTouch* all, size_t allCount, float pixelsPerUnit)
{
    if (manager)
        manager->touches(GINPUT_TOUCH_BEGIN_EVENT + static_cast<int>(phase), changed, changedCount, all, allCount,
                         pixelsPerUnit);
}

void ginput_touchesBegan(const ginput_PlatformTouch* changed, size_t changedCount, const ginput_PlatformTouch* all,
                         size_t allCount, float pixelsPerUnit)
{
    ginput_touches(TouchPhase::Began, changed, changedCount, all, allCount, pixelsPerUnit);
}

void ginput_touchesMoved(const ginput_PlatformTouch* changed, size_t changedCount, const ginput_PlatformTouch* all,
                         size_t allCount, float pixelsPerUnit)
{
    ginput_touches(TouchPhase::Moved, changed, changedCount, all, allCount, pixelsPerUnit);
}

void ginput_touchesEnded(const ginput_PlatformTouch* changed, size_t changedCount, const ginput_PlatformTouch* all,
                         size_t allCount, float pixelsPerUnit)
{
    ginput_touches(TouchPhase::Ended, changed, changedCount, all, allCount, pixelsPerUnit);
}

void ginput_touchesCancelled(const ginput_PlatformTouch* changed, size_t changedCount,
                             const ginput_PlatformTouch* all, size_t allCount, float pixelsPerUnit)
{
    ginput_touches(TouchPhase::Cancelled, changed, changedCount, all, allCount, pixelsPerUnit);
}

void ginput_keyDown(KeyCode keyCode, int realCode)
{
    if (manager)
        manager->key(GINPUT_KEY_DOWN_EVENT, keyCode, realCode);
}

void ginput_keyUp(KeyCode keyCode, int realCode)
{
    if (manager)
        manager->key(GINPUT_KEY_UP_EVENT, keyCode, realCode);
}

void ginput_setMouseTouchEmulation(int enabled)
{
    if (manager)
        manager->mouseTouchEmulation_ = enabled;
}

void ginput_setTouchMouseEmulation(int enabled)
{
    if (manager)
        manager->touchMouseEmulation_ = enabled;
}

void ginput_setTouchBeforeMouse(int enabled)
{
    if (manager)
        manager->touchBeforeMouse_ = enabled;
}

g_id ginput_addCallback(gevent_Callback callback, void* udata)
{
    // Without a manager no callback is kept and 0 is returned.
    return manager ? manager->callbacks_.addCallback(callback, udata) : 0;
}

void ginput_removeCallback(gevent_Callback callback, void* udata)
{
    if (manager)
        manager->callbacks_.removeCallback(callback, udata);
}

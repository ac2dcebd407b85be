#pragma once

#include <memory>
#include <string>

#include "geventdispatcherproxy.h"
#include "gevent.h"

struct GLImage;
class GMediaVideo;
class GMediaPicker;

// The native side of a "MediaManager" object. Each manager owns its bridge
// (event id and callback list), so one going away leaves the others' events
// alone.
class GMediaManager : public GEventDispatcherProxy
{
public:
    enum { Received = 0, Canceled = 1, VideoComplete = 2 };

    GMediaManager();
    ~GMediaManager() override;

    void takeScreenshot();
    void getPicture();
    // path exists; the resource rule applies first.
    void postPicture(const std::string& path);
    // path: a drive path. A file that cannot be played, a missing one too,
    // is logged and ends at once with "videoComplete" and its reason.
    void playVideo(const std::string& path, bool force);
    bool videoPlaying() const { return video_ != nullptr; }
    // Refuses the project's own files; false when nothing was removed.
    static bool deleteFile(const std::string& path);

    // Per frame: the video.
    void enterFrame();
    // Per frame, before the managers' own: the screenshots of the frame
    // before, which has been drawn (or is, and is waited for), saved and
    // raised in the order asked.
    static void takeScreenshots();

    // Saves a picture as a new PNG in the documents folder.
    static bool savePicture(const GLImage& image, std::string* path);

    void mediaReceived(const std::string& path);
    void mediaCanceled();
    void videoCompleted();
    // "videoComplete" with the reason a video cannot be played.
    void videoFailed(const std::string& reason);

    // The engine's clock and the view layer's at each frame's step (the
    // plugins' enter-frame hook); a run's start forgets them: before its
    // first frame the layer's clock does not follow the engine's yet.
    static void noteFrameStep();
    static void forgetFrameSteps();

    // A touch while the video plays (true when the video took it).
    bool touch();
    // The picker's choice: a file of the pictures folder, or cancel (empty).
    void pickerChose(const std::string& nativePath);

private:
    struct Bridge
    {
        g_id gid = 0;
        gevent_CallbackList callbacks;
    };

    static void bridgeCallback(int type, void* event, void* udata);
    static void dispatchMediaEvent(int type, void* event, void* udata);
    // text: the path of Received, the reason of a VideoComplete that failed.
    void enqueue(int kind, const char* text);
    void advanceVideo();
    void stopVideo(bool complete);

    struct FrameStep
    {
        bool begun = false;
        double clock = 0, layerTime = 0;
    };
    static FrameStep frameStep_;

    Bridge bridge_;
    std::unique_ptr<GMediaVideo> video_;
    std::unique_ptr<GMediaPicker> picker_;
};

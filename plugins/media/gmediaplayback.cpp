// Video playback and the picture picker of the manager. Both need a view
// above the stage; until one exists here, a video is not shown and the
// picker answers as cancelled.
#include "gmediaplayback.h"
#include "gmediamanager.h"
#include "gprint.h"

void GMediaManager::getPicture()
{
    gprint_error("media: no picture picker in this build");
    mediaCanceled();
}

void GMediaManager::playVideo(const std::string& nativePath, bool)
{
    gprint_error("media: cannot play %s: no video playback in this build", nativePath.c_str());
}

void GMediaManager::advanceVideo() {}

void GMediaManager::stopVideo(bool complete)
{
    const bool wasPlaying = video_ != nullptr;
    video_.reset();
    if (wasPlaying && complete)
        videoCompleted();
}

void GMediaManager::videoCompleted()
{
    enqueue(VideoComplete, nullptr);
}

bool GMediaManager::touch()
{
    return false;
}

void GMediaManager::pickerChose(const std::string&) {}

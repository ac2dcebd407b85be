#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gmediasound.h"
#include "uicontrols.h"
#include "uitableview.h"
#include "uiviewcontroller.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// The threads a picture of width x height is decoded with, on a machine of
// that many processors: 1, the caller's alone, up to kSmallPicture
// megapixels (a frame takes a millisecond or two); above, the decoder's own,
// two and one more per megapixel, at most four and no more than the
// processors. Each works on a frame of its own, so the frame due was begun
// that many frames before.
constexpr double kSmallPicture = 0.35;
int gmedia_decoderThreads(int width, int height, long processors);

// A video file decoded in step with the view layer's clock: the newest
// frame due, as RGBA in one of a few buffers used in turn (one the view
// shows, those the drawing may still be uploading), and its sound.
//
// The picture is converted at the size it is shown at: fitted into the box
// given to open (the screen's pixels), never larger than the file's own.
// A large picture is decoded by the decoder's own threads, a few frames
// ahead of the one due (decoderThreads), so that decoding stays off the
// frame's path; which frame shows still follows the clock alone.
class GMediaVideo
{
public:
    GMediaVideo();
    ~GMediaVideo();
    // False with the reason when the file holds no decodable video.
    // boxWidth x boxHeight: the pixels the picture is shown within, its
    // aspect kept (0: at its own size).
    bool open(const std::string& path, std::string* error, int boxWidth = 0, int boxHeight = 0);
    // Decodes up to the frame due at elapsed seconds (counted from the first
    // frame's time stamp), and queues its sound unless withSound is false;
    // false once the item has ended: its last frame's time is over and its
    // sound has played.
    bool advance(double elapsed, bool withSound = true);
    // The frame advance converted last, once (null when none is new).
    std::shared_ptr<const kitui::PixelBuffer> takeFrame() { return std::move(fresh_); }

    // The picture as shown: its pixel aspect and the stream's turn applied,
    // fitted into the box.
    int frameWidth() const { return width_; }
    int frameHeight() const { return height_; }
    int framesShown() const { return framesShown_; }
    const GMediaSound* sound() const { return sound_.get(); }
    // Whether the bytes after the scaler's destination are as they were
    // made (the tests and the fuzz target ask after each frame).
    bool scalerGuardIntact() const;
    // The threads the decoder was opened with (1: none of its own).
    int decoderThreads() const { return threads_; }
    // The workers' stop (gworkers.h): the decoder goes, its threads joined;
    // the video ends with what it decoded.
    void stopDecoding();

    double started = 0;
    bool force = false;
    std::shared_ptr<kitui::View> view;
    std::shared_ptr<kitui::ImageView> picture;

private:
    bool decodeNext(double* pts);
    double clipTime(int64_t stamp);
    bool showDue();
    void makeScaled();
    void readGeometry(const AVStream& stream, int boxWidth, int boxHeight);
    bool prepareScaler();
    void copyTurned(uint8_t* target) const;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr; // decoded, shown when its time comes
    AVFrame* due_ = nullptr;   // the newest frame due, not converted yet
    AVPacket* packet_ = nullptr;
    SwsContext* scale_ = nullptr;
    // What the scaler writes into, kept across frames: its lines aligned,
    // with the room it may write past them (see makeScaled), then a guard.
    std::vector<uint8_t> scaledStorage_;
    uint8_t* scaled_ = nullptr;
    int scaledStride_ = 0;
    // The scaler's output: the coded picture at its pixel aspect, fitted
    // into the box (before the turn).
    int scaledWidth_ = 0, scaledHeight_ = 0;
    // The stream's turn, as where a scaled pixel lands in the shown one:
    // pixel (x, y) goes to turnOrigin_ + x * turnStepX_ + y * turnStepY_.
    bool turned_ = false;
    ptrdiff_t turnOrigin_ = 0, turnStepX_ = 1, turnStepY_ = 0;
    // What the scaler was set up for: the frames' size and format and the
    // colour matrix and range they are tagged with.
    struct ScalerInput
    {
        int width = 0, height = 0, format = -1, colorSpace = -1, colorRange = -1;
        bool operator==(const ScalerInput&) const = default;
    } scalerInput_;
    int stream_ = -1;
    double timeBase_ = 0;
    double pendingPts_ = 0;
    // Clip time is the stream's time less the first frame's stamp. A frame
    // without a stamp comes one interval_ (from the stream's frame rate)
    // after the one before; one whose stamp is damaged (see clipTime) one
    // step_ after it, the distance between the last two frames' stamps.
    double origin_ = 0;
    double interval_ = 0.04;
    double step_ = 0.04;
    double damageAhead_ = kMediaStampDamage;
    // Where the clock may jump: its jumps back, shared with the sound.
    std::shared_ptr<GMediaClockJumps> jumps_;
    double previousPts_ = 0;
    bool stamped_ = false;
    double pictureEnd_ = 0; // when the last frame due has had its time
    bool pending_ = false;
    bool ended_ = false;
    int width_ = 0, height_ = 0;
    int framesShown_ = 0;
    int threads_ = 1;
    std::vector<std::shared_ptr<kitui::PixelBuffer>> buffers_;
    std::shared_ptr<const kitui::PixelBuffer> fresh_;
    std::unique_ptr<GMediaSound> sound_;
};

// The picture picker: the PNG and JPEG files of the pictures folder in a
// list, and Cancel. It answers once, with a file's native path or an empty
// one for Cancel.
class GMediaPickerController : public kitui::ViewController,
                               public kitui::TableViewDataSource,
                               public kitui::TableViewDelegate
{
public:
    GMediaPickerController(std::vector<std::string> files, std::function<void(const std::string&)> answer);

    int numberOfRows(kitui::TableView* table) override;
    std::shared_ptr<kitui::TableViewCell> cellForRow(kitui::TableView* table, int row) override;
    void didSelectRow(kitui::TableView* table, int row) override;

    // The manager going away: no answer any more.
    void forget() { answer_ = nullptr; }

protected:
    void loadView() override;

private:
    void finish(const std::string& path);

    std::vector<std::string> files_;
    std::function<void(const std::string&)> answer_;
};

class GMediaPicker
{
public:
    std::shared_ptr<GMediaPickerController> controller;
};

// The pictures folder's PNG and JPEG files (native paths), sorted by name.
std::vector<std::string> gmedia_pictureFiles(const std::string& directory);

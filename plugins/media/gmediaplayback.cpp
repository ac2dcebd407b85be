// The picture picker and video playback of the manager.
#include "gmediaplayback.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "addressroom.h"
#include "ffmpegapi.h"
#include "gclock.h"
#include "glsurface.h"
#include "gworkers.h"
#include "gmedia.h"
#include "gmediamanager.h"
#include "gpath.h"
#include "gprint.h"
#include "gvfsread.h"
#include "hostservices.h"
#include "stringutil.h"
#include "uicontrols.h"
#include "uiclock.h"
#include "uiwindow.h"

std::vector<std::string> gmedia_pictureFiles(const std::string& directory)
{
    std::vector<std::string> files;
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return files;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name[0] == '.')
            continue;
        const std::string extension = lowerExtension(name);
        if (extension != "png" && extension != "jpg" && extension != "jpeg")
            continue;
        const std::string path = directory + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back(path);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

GMediaPickerController::GMediaPickerController(std::vector<std::string> files,
                                               std::function<void(const std::string&)> answer)
    : files_(std::move(files)), answer_(std::move(answer))
{
}

void GMediaPickerController::loadView()
{
    using namespace kitui;
    const auto window = mainWindow();
    const Rect frame = window ? window->frame() : Rect{0, 0, 320, 480};
    auto view = std::make_shared<View>(Rect{0, 0, frame.width, frame.height});
    view->setBackgroundColor(Color{1, 1, 1, 1});

    auto cancel = std::make_shared<Button>(Rect{frame.width - 90, 20, 80, 40});
    cancel->setName("cancel");
    cancel->setTitle("Cancel");
    cancel->setTitleColor(Color{0, 0.48f, 1, 1});
    cancel->addTarget(ControlEvent::TouchUpInside, [this](View*) { finish(std::string()); });
    view->addSubview(cancel);

    auto table = std::make_shared<TableView>(Rect{0, 64, frame.width, frame.height - 64});
    table->setName("pictures");
    table->setDataSource(this);
    table->setDelegate(this);
    view->addSubview(table);
    setView(view);
    table->reloadData();
}

int GMediaPickerController::numberOfRows(kitui::TableView*)
{
    return static_cast<int>(files_.size());
}

std::shared_ptr<kitui::TableViewCell> GMediaPickerController::cellForRow(kitui::TableView* table, int row)
{
    auto cell = table->dequeueReusableCell("picture");
    if (!cell)
        cell = std::make_shared<kitui::TableViewCell>("picture");
    cell->textLabel()->setText(gmedia_baseName(files_[static_cast<size_t>(row)]));
    return cell;
}

void GMediaPickerController::didSelectRow(kitui::TableView*, int row)
{
    if (row >= 0 && static_cast<size_t>(row) < files_.size())
        finish(files_[static_cast<size_t>(row)]);
}

void GMediaPickerController::finish(const std::string& path)
{
    auto answer = std::move(answer_);
    answer_ = nullptr;
    if (!answer)
        return;
    // Answered after the dismissal, as the platform's picker does.
    auto self = std::static_pointer_cast<GMediaPickerController>(shared_from_this());
    if (ViewController* presenter = presentingViewController())
        presenter->dismissViewController(true, [self, answer, path] { answer(path); });
    else
        answer(path);
}

void GMediaManager::getPicture()
{
    if (picker_)
        return;
    auto root = getRootViewController();
    if (!root) {
        gprint_error("media: no window to show the picture picker in");
        mediaCanceled();
        return;
    }
    picker_ = std::make_unique<GMediaPicker>();
    picker_->controller = std::make_shared<GMediaPickerController>(
        gmedia_pictureFiles(host_picturesDirectory()), [this](const std::string& path) { pickerChose(path); });
    root->presentViewController(picker_->controller, true, nullptr);
}

void GMediaManager::pickerChose(const std::string& nativePath)
{
    picker_.reset();
    if (nativePath.empty()) {
        mediaCanceled();
        return;
    }
    GLImage image;
    std::string error, saved;
    if (!gmedia_decodeFile(nativePath, &image, &error) || !savePicture(image, &saved)) {
        if (!error.empty())
            gprint_error("media: %s", error.c_str());
        mediaCanceled();
        return;
    }
    mediaReceived(saved);
}

// ---- video ---------------------------------------------------------------------

int gmedia_decoderThreads(int width, int height, long processors)
{
    constexpr double kMegapixel = 1 << 20;
    constexpr int kMostThreads = 4;
    const double megapixels = std::max(0, width) * static_cast<double>(std::max(0, height)) / kMegapixel;
    if (megapixels <= kSmallPicture || processors < 2)
        return 1;
    const long most = std::min<long>(processors, kMostThreads);
    return static_cast<int>(std::clamp<long>(2 + static_cast<long>(megapixels), 2, most));
}

namespace {

// The videos open, so that their decoders' threads stop with the workers
// (gworkers.h): main thread only, never destroyed.
std::vector<GMediaVideo*>& openVideos()
{
    static auto* videos = new std::vector<GMediaVideo*>;
    return *videos;
}

void stopDecoders()
{
    for (GMediaVideo* video : openVideos())
        video->stopDecoding();
}

} // namespace

GMediaVideo::GMediaVideo() = default;

GMediaVideo::~GMediaVideo()
{
    auto& videos = openVideos();
    videos.erase(std::remove(videos.begin(), videos.end(), this), videos.end());
    if (!ffmpeg_loaded())
        return; // nothing of FFmpeg's was made
    ffmpeg().sws_freeContext(scale_);
    ffmpeg().av_packet_free(&packet_);
    ffmpeg().av_frame_free(&due_);
    ffmpeg().av_frame_free(&frame_);
    ffmpeg().avcodec_free_context(&codec_);
    ffmpeg().avformat_close_input(&format_);
}

bool GMediaVideo::open(const std::string& path, std::string* error, int boxWidth, int boxHeight)
{
    if (!ffmpeg_load(error))
        return false;
    // Only a regular file: a FIFO would block the opener for ever, a device
    // never ends. FFmpeg opens the very file judged, through the descriptor's
    // name, so nothing put under the path meanwhile is read.
    const int judged = gvfs_openForReading(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (judged < 0) {
        *error = gvfs_openFailure(errno);
        return false;
    }
    struct CloseOnReturn
    {
        int fd;
        ~CloseOnReturn() { ::close(fd); }
    } keep{judged};
    std::string source = "/proc/self/fd/" + std::to_string(judged);
    if (::access(source.c_str(), R_OK) != 0)
        source = path; // no /proc
    char reason[256];
    int result = ffmpeg().avformat_open_input(&format_, source.c_str(), nullptr, nullptr);
    if (result >= 0)
        result = ffmpeg().avformat_find_stream_info(format_, nullptr);
    const AVCodec* decoder = nullptr;
    if (result >= 0)
        result = ffmpeg().av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (result == AVERROR_STREAM_NOT_FOUND) {
        *error = "the file holds no picture";
        return false;
    }
    if (result == AVERROR_DECODER_NOT_FOUND) {
        *error = "no decoder for its picture";
        return false;
    }
    if (result < 0) {
        ffmpeg().av_strerror(result, reason, sizeof(reason));
        *error = reason;
        return false;
    }
    stream_ = result;
    AVStream* stream = format_->streams[stream_];
    openVideos().push_back(this);
    gworkers_onStop(stopDecoders);
    codec_ = ffmpeg().avcodec_alloc_context3(decoder);
    bool ready = codec_ && ffmpeg().avcodec_parameters_to_context(codec_, stream->codecpar) >= 0;
    // Under an address-space limit the bound counts a video's decoding
    // (addressroom.h): on the calling thread, of a picture no larger than
    // it counts.
    const bool limited = addressroom_limited();
    if (ready && limited) {
        const AVPixFmtDescriptor* format = ffmpeg().av_pix_fmt_desc_get(codec_->pix_fmt);
        const int bits = format ? format->comp[0].depth : 8;
        if (static_cast<long>(codec_->width) * codec_->height * (bits > 8 ? 2 : 1) > kVideoDecodedSamplesLimited) {
            *error = "its picture of " + std::to_string(codec_->width) + " x " + std::to_string(codec_->height) +
                     " at " + std::to_string(bits) +
                     " bits is larger than a video may have under an address-space limit (4096 x 2160 at 8 bits)";
            return false;
        }
    }
    if (ready) {
        // A size the file declares but the player refuses (below) gets no threads.
        const bool threaded = !limited && gmedia_sizeAllowed(codec_->width, codec_->height);
        threads_ = threaded ? gmedia_decoderThreads(codec_->width, codec_->height, sysconf(_SC_NPROCESSORS_ONLN)) : 1;
        codec_->thread_count = threads_;
        codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        ready = ffmpeg().avcodec_open2(codec_, decoder, nullptr) >= 0;
    }
    if (!ready) {
        *error = "cannot open the video decoder";
        return false;
    }
    width_ = codec_->width;
    height_ = codec_->height;
    if (width_ <= 0 || height_ <= 0) {
        *error = "its picture has no size";
        return false;
    }
    if (!gmedia_sizeAllowed(width_, height_)) {
        *error = "its picture of " + std::to_string(width_) + " x " + std::to_string(height_) +
                 " is over the limit (8192 a side, 4096 x 4096 pixels)";
        return false;
    }
    readGeometry(*stream, boxWidth, boxHeight);
    timeBase_ = av_q2d(stream->time_base);
    // The rate the stream gives (a raw stream's demuxer gives 25), for
    // frames without a stamp and the last frame's time: down to a frame a
    // minute, as a slide show's.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    const double perSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    interval_ = perSecond >= 1.0 / 60 && perSecond <= 1000 ? 1 / perSecond : 0.04;
    step_ = interval_;
    damageAhead_ = gmedia_stampDamageAhead(*format_);
    if (gmedia_clockMayJump(*format_))
        jumps_ = std::make_shared<GMediaClockJumps>(interval_);
    frame_ = ffmpeg().av_frame_alloc();
    due_ = ffmpeg().av_frame_alloc();
    packet_ = ffmpeg().av_packet_alloc();
    if (!frame_ || !due_ || !packet_) {
        *error = "out of memory";
        return false;
    }
    // The first frame sets the clip's time; a file none of whose frames
    // decodes cannot be played.
    if (!decodeNext(&pendingPts_)) {
        *error = "none of its pictures can be decoded";
        return false;
    }
    pending_ = true;
    sound_.reset(GMediaSound::open(source, path, origin_, jumps_));
    return true;
}

void GMediaVideo::stopDecoding()
{
    // The decoder's threads are joined with it; the frames decoded stay.
    ffmpeg().avcodec_free_context(&codec_);
    pending_ = false;
    ended_ = true;
}

bool GMediaVideo::decodeNext(double* pts)
{
    if (!codec_)
        return false;
    for (;;) {
        const int got = ffmpeg().avcodec_receive_frame(codec_, frame_);
        if (got == 0) {
            *pts = clipTime(frame_->best_effort_timestamp);
            return true;
        }
        if (got != AVERROR(EAGAIN))
            return false;
        const int read = ffmpeg().av_read_frame(format_, packet_);
        if (read < 0) {
            if (ffmpeg().avcodec_send_packet(codec_, nullptr) < 0) // drain
                return false;
            continue;
        }
        if (packet_->stream_index == stream_)
            ffmpeg().avcodec_send_packet(codec_, packet_);
        ffmpeg().av_packet_unref(packet_);
    }
}

double GMediaVideo::clipTime(int64_t stamp)
{
    if (!stamped_) {
        stamped_ = true;
        origin_ = stamp == AV_NOPTS_VALUE ? 0 : static_cast<double>(stamp) * timeBase_;
        previousPts_ = 0;
        return 0;
    }
    if (stamp == AV_NOPTS_VALUE)
        return previousPts_ += interval_;
    const double stamped = static_cast<double>(stamp) * timeBase_;
    double time = stamped - origin_;
    const double gap = time - previousPts_;
    // Where the clock may jump, a stamp more than two frames back is a jump
    // of the clock, as a join of two recordings makes: a new origin, this
    // frame a step after the one before, or where the sound moved at that
    // jump when it met it first.
    if (jumps_ && gap < -jumps_->back()) {
        origin_ += jumps_->shift(GMediaClockJumps::Picture, previousPts_ + origin_, stamped, gap - step_);
        previousPts_ = stamped - origin_;
        return previousPts_;
    }
    // A stamp this far from the one before (hours ahead, or back where the
    // clock does not jump) is damage, not a pause: the frame comes a step
    // after the one before and those after it keep their distance from it.
    // A slide show's slow slides are no damage, even where the clock may
    // jump.
    const double bound = std::max(kMediaStampDamage, 4 * interval_);
    if (gap > std::max(bound, damageAhead_) || gap < -bound) {
        origin_ += gap - step_;
        time = previousPts_ + step_;
    } else if (gap > 0) {
        step_ = gap;
    }
    previousPts_ = time;
    return time;
}

namespace {

// The quarter turn and mirroring a display matrix holds, as the signs of
// its a, b, c and d; false for none (another angle, or nothing). An entry
// this far below the largest is taken for nought (under a degree off).
constexpr int64_t kTurnTolerance = 64;

bool quarterTurn(const int32_t matrix[9], int sign[4])
{
    const int64_t entries[4] = {matrix[0], matrix[1], matrix[3], matrix[4]};
    int64_t largest = 0;
    for (const int64_t entry : entries)
        largest = std::max(largest, entry < 0 ? -entry : entry);
    if (largest == 0)
        return false;
    for (int i = 0; i < 4; ++i) {
        const int64_t size = entries[i] < 0 ? -entries[i] : entries[i];
        sign[i] = size * kTurnTolerance < largest ? 0 : entries[i] > 0 ? 1 : -1;
    }
    // One entry in each row and column.
    return (sign[0] && sign[3] && !sign[1] && !sign[2]) || (sign[1] && sign[2] && !sign[0] && !sign[3]);
}

} // namespace

// The picture as the file says it is shown: its pixels widened or narrowed
// by their aspect, then turned by the stream's display matrix; then fitted
// into the box, so that the scaler makes no more pixels than the screen
// shows.
void GMediaVideo::readGeometry(const AVStream& stream, int boxWidth, int boxHeight)
{
    scaledWidth_ = width_;
    scaledHeight_ = height_;
    // The container's pixel aspect, else the coded stream's.
    AVRational aspect = stream.sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = stream.codecpar->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
        const double wide = std::max(1.0, std::round(width_ * av_q2d(aspect)));
        if (gmedia_sizeAllowed(wide, height_))
            scaledWidth_ = static_cast<int>(wide);
    }
    width_ = scaledWidth_;
    size_t size = 0;
    const uint8_t* data = ffmpeg().av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    int32_t matrix[9];
    int sign[4] = {1, 0, 0, 1};
    if (data && size >= sizeof(matrix)) {
        std::memcpy(matrix, data, sizeof(matrix));
        if (!quarterTurn(matrix, sign))
            sign[0] = sign[3] = 1, sign[1] = sign[2] = 0;
    }
    const int a = sign[0], b = sign[1], c = sign[2], d = sign[3];
    if (!a)
        std::swap(width_, height_);
    double fit = 1;
    if (boxWidth > 0 && boxHeight > 0)
        fit = std::min(static_cast<double>(boxWidth) / width_, static_cast<double>(boxHeight) / height_);
    // Under an address-space limit, no more pixels than the bound counts.
    const double pixels = static_cast<double>(width_) * height_;
    if (addressroom_limited() && pixels * fit * fit > kVideoShownPixelsLimited)
        fit = std::sqrt(kVideoShownPixelsLimited / pixels);
    if (fit < 1) {
        width_ = std::max(1, static_cast<int>(std::lround(width_ * fit)));
        height_ = std::max(1, static_cast<int>(std::lround(height_ * fit)));
        scaledWidth_ = a ? width_ : height_;
        scaledHeight_ = a ? height_ : width_;
    }
    if (a == 1 && d == 1)
        return;
    // A scaled pixel (x, y) lands at (a x + c y, b x + d y) about the
    // picture's centre, y down; in half pixels from the corner, so that all
    // stays whole.
    const ptrdiff_t ws = scaledWidth_ - 1, hs = scaledHeight_ - 1, wt = width_ - 1, ht = height_ - 1;
    const ptrdiff_t x0 = (-a * ws - c * hs + wt) / 2, y0 = (-b * ws - d * hs + ht) / 2;
    turned_ = true;
    turnOrigin_ = y0 * width_ + x0;
    turnStepX_ = a + b * static_cast<ptrdiff_t>(width_);
    turnStepY_ = c + d * static_cast<ptrdiff_t>(width_);
}

namespace {

// The scaler stores whole vectors (up to 64 bytes with AVX-512), the last
// one of a line reaching past the line's end; into tight rows, the last
// line's overran the buffer on ordinary sizes (426 x 240). Its lines here
// are a multiple of that long, with a line of room after the last.
constexpr size_t kScalerAlign = 64;
constexpr size_t kScalerGuard = 64;
constexpr uint8_t kScalerGuardByte = 0xA5;

} // namespace

void GMediaVideo::makeScaled()
{
    if (scaled_)
        return;
    const size_t stride = (static_cast<size_t>(scaledWidth_) * 4 + kScalerAlign - 1) / kScalerAlign * kScalerAlign;
    // One line of room after the last, and the start aligned in the storage.
    const size_t room = stride * (static_cast<size_t>(scaledHeight_) + 1);
    scaledStorage_.assign(room + kScalerAlign + kScalerGuard, 0);
    const auto address = reinterpret_cast<uintptr_t>(scaledStorage_.data());
    scaled_ = scaledStorage_.data() + (kScalerAlign - address % kScalerAlign) % kScalerAlign;
    std::memset(scaled_ + room, kScalerGuardByte, kScalerGuard);
    scaledStride_ = static_cast<int>(stride);
}

bool GMediaVideo::scalerGuardIntact() const
{
    if (!scaled_)
        return true;
    const uint8_t* guard = scaled_ + static_cast<size_t>(scaledStride_) * (static_cast<size_t>(scaledHeight_) + 1);
    for (size_t i = 0; i < kScalerGuard; ++i)
        if (guard[i] != kScalerGuardByte)
            return false;
    return true;
}

namespace {

// The full-range formats old decoders still give, as their plain twins at
// full range: given them, the scaler says they are deprecated and, as it
// keeps the plain one, makes itself anew for every frame.
AVPixelFormat plainFormat(AVPixelFormat format, bool* full)
{
    const AVPixelFormat pairs[][2] = {{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                                      {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                                      {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
                                      {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
                                      {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P}};
    for (const auto& pair : pairs) {
        if (pair[0] == format) {
            *full = true;
            return pair[1];
        }
    }
    return format;
}

} // namespace

// The scaler for the frame due, set up anew only when what it is given
// changes: the frames' size or format, or their colour tags.
bool GMediaVideo::prepareScaler()
{
    // The decoder passes the stream's tags on as they come: a damaged one
    // may hold a number the enums lack, so they are read as numbers.
    int space = 0, range = 0;
    static_assert(sizeof(space) == sizeof(due_->colorspace) && sizeof(range) == sizeof(due_->color_range));
    std::memcpy(&space, &due_->colorspace, sizeof(space));
    std::memcpy(&range, &due_->color_range, sizeof(range));
    const ScalerInput input{due_->width, due_->height, due_->format, space, range};
    if (scale_ && input == scalerInput_)
        return true;
    scalerInput_ = input;
    bool full = range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = plainFormat(static_cast<AVPixelFormat>(due_->format), &full);
    // A picture made smaller is averaged over the pixels it gathers (at a
    // tenth of the size, a bilinear filter's taps cost twice as much).
    const int flags = scaledWidth_ < due_->width / 2 ? SWS_AREA : SWS_BILINEAR;
    scale_ = ffmpeg().sws_getCachedContext(scale_, due_->width, due_->height, format, scaledWidth_, scaledHeight_,
                                           AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr);
    if (!scale_)
        return false;
    // The colour matrix and range the frames are tagged with; untagged
    // ones keep the scaler's own (BT.601, video range).
    int* matrix = nullptr;
    int* rgbMatrix = nullptr;
    int sourceRange = 0, rgbRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (ffmpeg().sws_getColorspaceDetails(scale_, &matrix, &sourceRange, &rgbMatrix, &rgbRange, &brightness, &contrast,
                                          &saturation) < 0)
        return true;
    const int* tagged = matrix;
    if (space != AVCOL_SPC_RGB && space != AVCOL_SPC_UNSPECIFIED && space != AVCOL_SPC_RESERVED)
        tagged = ffmpeg().sws_getCoefficients(space);
    if (full)
        sourceRange = 1;
    else if (range == AVCOL_RANGE_MPEG)
        sourceRange = 0;
    ffmpeg().sws_setColorspaceDetails(scale_, tagged, sourceRange, rgbMatrix, rgbRange, brightness, contrast,
                                      saturation);
    return true;
}

// The scaled picture turned into the shown one, a tile at a time, so that
// the lines written across stay in the cache.
void GMediaVideo::copyTurned(uint8_t* target) const
{
    constexpr int kTile = 32;
    for (int top = 0; top < scaledHeight_; top += kTile) {
        const int bottom = std::min(top + kTile, scaledHeight_);
        for (int left = 0; left < scaledWidth_; left += kTile) {
            const int right = std::min(left + kTile, scaledWidth_);
            for (int y = top; y < bottom; ++y) {
                const uint8_t* in = scaled_ + static_cast<size_t>(scaledStride_) * static_cast<size_t>(y) +
                                    static_cast<size_t>(left) * 4;
                ptrdiff_t at = turnOrigin_ + left * turnStepX_ + y * turnStepY_;
                for (int x = left; x < right; ++x, in += 4, at += turnStepX_)
                    std::memcpy(target + at * 4, in, 4);
            }
        }
    }
}

// Converts the frame due into a buffer no one else holds (the view and the
// drawing hold the last ones, the drawing on the render thread until their
// upload ran); with none free, into a new one, so that what shows never
// follows the drawing's pace.
bool GMediaVideo::showDue()
{
    if (!due_->data[0])
        return false;
    kitui::PixelBuffer* target = nullptr;
    for (auto& buffer : buffers_) {
        if (buffer.use_count() == 1) {
            // What the last holder did with it, on whichever thread, is over.
            std::atomic_thread_fence(std::memory_order_acquire);
            target = buffer.get();
            fresh_ = buffer;
            break;
        }
    }
    if (!target) {
        auto buffer = std::make_shared<kitui::PixelBuffer>();
        buffer->width = width_;
        buffer->height = height_;
        buffer->rgba.resize(static_cast<size_t>(width_) * height_ * 4);
        target = buffer.get();
        fresh_ = buffer;
        buffers_.push_back(std::move(buffer));
    }
    if (prepareScaler()) {
        makeScaled();
        uint8_t* planes[1] = {scaled_};
        const int strides[1] = {scaledStride_};
        ffmpeg().sws_scale(scale_, due_->data, due_->linesize, 0, due_->height, planes, strides);
        // The scaler makes alpha 255 where the frames have none.
        const AVPixFmtDescriptor* format = ffmpeg().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(due_->format));
        target->opaque = format && !(format->flags & AV_PIX_FMT_FLAG_ALPHA);
        // The view's pixels are tight rows.
        const size_t row = static_cast<size_t>(width_) * 4;
        if (turned_)
            copyTurned(target->rgba.data());
        else
            for (int y = 0; y < height_; ++y)
                std::memcpy(target->rgba.data() + row * static_cast<size_t>(y),
                            scaled_ + static_cast<size_t>(scaledStride_) * static_cast<size_t>(y), row);
        ++framesShown_;
    } else {
        fresh_.reset();
    }
    ffmpeg().av_frame_unref(due_);
    return fresh_ != nullptr;
}

bool GMediaVideo::advance(double elapsed, bool withSound)
{
    while (!ended_) {
        if (!pending_) {
            if (!decodeNext(&pendingPts_)) {
                ended_ = true;
                break;
            }
            pending_ = true;
        }
        if (pendingPts_ > elapsed)
            break;
        // Due: it replaces an earlier one the clock has passed.
        ffmpeg().av_frame_unref(due_);
        ffmpeg().av_frame_move_ref(due_, frame_);
        pending_ = false;
        // Its time: its stream's frame interval, or less after frames closer
        // together (a rate damaged stamps gave).
        pictureEnd_ = std::max(pictureEnd_, pendingPts_ + std::min(interval_, step_));
    }
    showDue();
    if (sound_ && withSound)
        sound_->advance(elapsed);
    // It ends once the frames stop and the last one has had its time, the
    // declared length aside (a damaged file may declare days), and once its
    // sound has played, the last picture held meanwhile.
    return !ended_ || elapsed < pictureEnd_ || (sound_ && !sound_->finished(elapsed));
}

namespace {

// Black, full screen, over the game: the video's view takes every touch.
class VideoView : public kitui::View
{
public:
    VideoView(kitui::Rect frame, std::function<void()> touched) : View(frame), touched_(std::move(touched)) {}

    void touch(kitui::TouchPhase phase, kitui::Point) override
    {
        if (phase != kitui::TouchPhase::Began || !touched_)
            return;
        // Stopping the video lets go of this view.
        const auto self = shared_from_this();
        const auto touched = touched_;
        touched();
    }

private:
    std::function<void()> touched_;
};

} // namespace

void GMediaManager::playVideo(const std::string& path, bool force)
{
    // A video this one replaces goes, so its game hears that it ended.
    stopVideo(true);
    const std::string nativePath = gpath_getNativePath(path.c_str());
    const int cause = errno;
    auto video = std::make_unique<GMediaVideo>();
    std::string error;
    bool opened = false;
    // Converted at the screen's pixels: the box the view fills.
    const auto window = kitui::mainWindow();
    const float scale = host_screenScale();
    const int boxWidth = window ? static_cast<int>(std::lround(window->frame().width * scale)) : 0;
    const int boxHeight = window ? static_cast<int>(std::lround(window->frame().height * scale)) : 0;
    if (nativePath.empty())
        error = std::strerror(cause); // a name too long
    else
        opened = video->open(nativePath, &error, boxWidth, boxHeight);
    if (!opened) {
        gprint_error("media: cannot play %s: %s", nativePath.empty() ? path.c_str() : nativePath.c_str(),
                     error.c_str());
        // A game waiting for the end hears it at once, with the reason.
        videoFailed(error);
        return;
    }
    video->force = force;
    // Its time starts now, when its sound can start: the engine's clock went
    // on since the last frame's step (the frame's scripts, the opening of two
    // demuxers) while the view layer's stood still, and a time from the
    // layer's alone would put the whole sound that far behind the picture
    // (beyond a tenth of a second, its start dropped) and cut its end. Before
    // the first frame it starts with that frame (see advanceVideo).
    const double behind = frameStep_.begun ? (clockSeconds() - frameStep_.clock) -
                                                 (kitui::clock().now() - frameStep_.layerTime)
                                           : 0;
    video->started = kitui::clock().now() + std::max(0.0, behind);
    // Over the game and its screens, so it takes the touches.
    if (window) {
        const kitui::Rect bounds = window->frame();
        video->view = std::make_shared<VideoView>(kitui::Rect{0, 0, bounds.width, bounds.height}, [this] { touch(); });
        video->view->setBackgroundColor(kitui::Color{0, 0, 0, 1});
        video->view->setName("video");
        video->picture = std::make_shared<kitui::ImageView>(kitui::Rect{0, 0, bounds.width, bounds.height});
        video->picture->setContentMode(kitui::ContentMode::AspectFit);
        video->picture->setName("videoPicture");
        video->view->addSubview(video->picture);
        window->addSubview(video->view);
    }
    video_ = std::move(video);
    advanceVideo();
}

GMediaManager::FrameStep GMediaManager::frameStep_;

void GMediaManager::noteFrameStep()
{
    frameStep_ = {true, clockSeconds(), kitui::clock().now()};
}

void GMediaManager::forgetFrameSteps()
{
    frameStep_ = {};
}

void GMediaManager::advanceVideo()
{
    if (!video_)
        return;
    // Before its start only in the frame that opened it. Its sound waits for
    // the run's first frame, which its time starts with: the scripts' files
    // may run on for long after the call, while the output plays on.
    const bool playing =
        video_->advance(std::max(0.0, kitui::clock().now() - video_->started), frameStep_.begun);
    if (auto frame = video_->takeFrame(); frame && video_->picture)
        video_->picture->setPixels(std::move(frame));
    if (!playing)
        stopVideo(true);
}

void GMediaManager::stopVideo(bool complete)
{
    if (!video_)
        return;
    if (video_->view)
        video_->view->removeFromSuperview();
    video_.reset();
    if (complete)
        videoCompleted();
}

void GMediaManager::videoCompleted()
{
    enqueue(VideoComplete, nullptr);
}

void GMediaManager::videoFailed(const std::string& reason)
{
    enqueue(VideoComplete, reason.c_str());
}

bool GMediaManager::touch()
{
    if (!video_ || video_->force)
        return video_ != nullptr;
    stopVideo(true);
    return true;
}

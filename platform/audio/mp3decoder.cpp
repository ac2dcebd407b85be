#include "mp3decoder.h"

#include <mpg123.h>

#include <mutex>

namespace {

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
#if MPG123_API_VERSION < 46
        mpg123_init();
#endif
    });
}

// Enough frames without output or input to be sure mpg123 is stuck.
constexpr int kIdleLimit = 1024;

} // namespace

Mp3Decoder::Mp3Decoder(Source* source) : source_(source)
{
    initLibrary();
    mh_ = mpg123_new(nullptr, nullptr);
    if (!mh_)
        return;
    // mpg123 would otherwise print its complaints about broken frames.
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_format_none(mh_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh_) != MPG123_OK) {
        mpg123_delete(mh_);
        mh_ = nullptr;
    }
}

Mp3Decoder::~Mp3Decoder()
{
    if (mh_) {
        mpg123_close(mh_);
        mpg123_delete(mh_);
    }
}

bool Mp3Decoder::feed()
{
    if (eof_)
        return false;
    const long n = source_->read(input_, sizeof(input_));
    if (n <= 0 || static_cast<size_t>(n) > sizeof(input_)) {
        eof_ = true;
        return false;
    }
    return mpg123_feed(mh_, input_, static_cast<size_t>(n)) == MPG123_OK;
}

bool Mp3Decoder::open()
{
    if (!mh_)
        return false;
    int idle = 0;
    for (;;) {
        size_t done = 0;
        const int r = mpg123_decode_frame(mh_, nullptr, nullptr, &done);
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK)
                return false;
            if (rate <= 0 || (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16)
                return false;
            rate_ = rate;
            channels_ = channels;
            // Streams change channel mode, and a damaged frame can read as
            // another rate; mpg123 converts those frames to the first
            // frame's format, so playback goes on through them.
            mpg123_param(mh_, MPG123_ADD_FLAGS, channels == 1 ? MPG123_FORCE_MONO : MPG123_FORCE_STEREO, 0);
            mpg123_param(mh_, MPG123_FORCE_RATE, rate, 0);
            return true;
        }
        if (r == MPG123_NEED_MORE) {
            if (!feed())
                return false;
            idle = 0;
            continue;
        }
        if (r != MPG123_OK || ++idle > kIdleLimit)
            return false;
    }
}

size_t Mp3Decoder::read(void* out, size_t count)
{
    if (!mh_ || channels_ == 0 || ended_)
        return 0;
    count -= count % static_cast<size_t>(frameBytes());
    auto* bytes = static_cast<unsigned char*>(out);
    size_t total = 0;
    int idle = 0;
    while (total < count) {
        size_t done = 0;
        const int r = mpg123_read(mh_, bytes + total, count - total, &done);
        total += done;
        if (done > 0)
            idle = 0;
        if (r == MPG123_NEED_MORE) {
            if (!feed())
                break;
            idle = 0;
            continue;
        }
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(mh_, &rate, &channels, &encoding);
            if (rate != rate_ || channels != channels_ || encoding != MPG123_ENC_SIGNED_16) {
                ended_ = true;
                break;
            }
            continue;
        }
        if (r == MPG123_DONE)
            break;
        if (r != MPG123_OK || ++idle > kIdleLimit) {
            ended_ = true;
            break;
        }
    }
    total -= total % static_cast<size_t>(frameBytes());
    position_ += static_cast<int64_t>(total / static_cast<size_t>(frameBytes()));
    return total;
}

bool Mp3Decoder::seek(int64_t frame)
{
    if (!mh_ || channels_ == 0)
        return false;
    if (frame < 0)
        frame = 0;
    // mpg123 names the byte to feed from and drops the samples before the
    // frame itself as it decodes.
    off_t input = 0;
    const off_t reached = mpg123_feedseek(mh_, static_cast<off_t>(frame), SEEK_SET, &input);
    if (reached < 0 || input < 0 || !source_->seek(input))
        return false;
    eof_ = false;
    ended_ = false;
    position_ = frame;
    return true;
}

int64_t Mp3Decoder::countFrames(Source* source)
{
    Mp3Decoder decoder(source);
    if (!decoder.open())
        return -1;
    static thread_local unsigned char scratch[16384];
    int64_t frames = 0;
    while (const size_t n = decoder.read(scratch, sizeof(scratch)))
        frames += static_cast<int64_t>(n / static_cast<size_t>(decoder.frameBytes()));
    return frames;
}

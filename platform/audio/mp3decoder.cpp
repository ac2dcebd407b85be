/*
 * Decodes MPEG audio through mpg123's feed mode, reaching libmpg123 through a table of function
 * pointers filled on the first load. The constructor makes a handle allowed only signed 16-bit
 * mono or stereo output and opens the feed. open() must come next, since read() and seek() do
 * nothing until it has recorded a channel count. Whenever mpg123 asks for input, feed() pulls up
 * to 4096 bytes from the Source into input_. eof_ stops further pulls and ended_ stops reads after
 * a foreign format or an error, and a successful seek clears both.
 */
#include "mp3decoder.h"

#include <mpg123.h>

#include <cstdio>
#include <string>

#include "lazylibrary.h"

namespace {

// libmpg123 is opened with the first MP3 file: runs that play none do not
// map it. The names are mpg123's own; its header renames some of them (the
// variants without enums or with large-file offsets), and the renamed
// symbols are looked up, as a link would.
#define VELMORA_MPG123_FUNCTIONS(X)                                                                                    \
    X(mpg123_close)                                                                                                    \
    X(mpg123_decode_frame)                                                                                             \
    X(mpg123_delete)                                                                                                   \
    X(mpg123_feed)                                                                                                     \
    X(mpg123_feedseek)                                                                                                 \
    X(mpg123_format)                                                                                                   \
    X(mpg123_format_none)                                                                                              \
    X(mpg123_getformat)                                                                                                \
    X(mpg123_new)                                                                                                      \
    X(mpg123_open_feed)                                                                                                \
    X(mpg123_param)                                                                                                    \
    X(mpg123_rates)                                                                                                    \
    X(mpg123_read)

#define VELMORA_MPG123_STRING(name) #name
// The second level lets a name that mpg123's header defines as a macro expand before it is
// stringified, so the lookup uses the renamed symbol.
#define VELMORA_MPG123_SYMBOL(name) VELMORA_MPG123_STRING(name)

struct Mpg123Api
{
#define VELMORA_MPG123_POINTER(name) decltype(&::name) name = nullptr;
    VELMORA_MPG123_FUNCTIONS(VELMORA_MPG123_POINTER)
#undef VELMORA_MPG123_POINTER
};

LazyApi<Mpg123Api> s_api;

// Any thread; a missing library is reported once, and no MP3 file opens.
bool mpg123api_load()
{
    return s_api.load(
        [](Mpg123Api& api, std::string* why) {
            static LazyLibrary library(VELMORA_SONAME_MPG123);
            bool ok = true;
// The && skips every resolve after the first failure, leaving why about that one symbol.
#define VELMORA_MPG123_RESOLVE(name) ok = ok && library.resolve(api.name, VELMORA_MPG123_SYMBOL(name), why);
            VELMORA_MPG123_FUNCTIONS(VELMORA_MPG123_RESOLVE)
#undef VELMORA_MPG123_RESOLVE
#if MPG123_API_VERSION < 46
            auto init = reinterpret_cast<decltype(&::mpg123_init)>(library.symbol("mpg123_init", why));
            // With headers below API version 46, the load also needs mpg123_init to be found and
            // to return MPG123_OK.
            ok = ok && init && init() == MPG123_OK;
#endif
            if (!ok)
                std::fprintf(stderr, "mp3: %s\n", why->c_str());
            return ok;
        },
        nullptr);
}

const Mpg123Api& mpg123api()
{
    return s_api.api();
}

// Enough frames without output or input to be sure mpg123 is stuck.
constexpr int kIdleLimit = 1024;

} // namespace

Mp3Decoder::Mp3Decoder(Source* source) : source_(source)
{
    if (!mpg123api_load())
        return;
    mh_ = mpg123api().mpg123_new(nullptr, nullptr);
    if (!mh_)
        return;
    // mpg123 would otherwise print its complaints about broken frames.
    mpg123api().mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    // Clears every allowed output format, then allows signed 16-bit mono or stereo at each rate
    // mpg123 lists.
    mpg123api().mpg123_format_none(mh_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123api().mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123api().mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // On failure the handle is freed and mh_ stays null, which makes open, read and seek return
    // false or 0 at once.
    if (mpg123api().mpg123_open_feed(mh_) != MPG123_OK) {
        mpg123api().mpg123_delete(mh_);
        mh_ = nullptr;
    }
}

Mp3Decoder::~Mp3Decoder()
{
    if (mh_) {
        mpg123api().mpg123_close(mh_);
        mpg123api().mpg123_delete(mh_);
    }
}

bool Mp3Decoder::feed()
{
    if (eof_)
        return false;
    const long n = source_->read(input_, sizeof(input_));
    // Zero, negative and oversized counts all set eof_, so mpg123 is never fed more than input_
    // holds and the source is not read again until a seek.
    if (n <= 0 || static_cast<size_t>(n) > sizeof(input_)) {
        eof_ = true;
        return false;
    }
    return mpg123api().mpg123_feed(mh_, input_, static_cast<size_t>(n)) == MPG123_OK;
}

bool Mp3Decoder::open()
{
    if (!mh_)
        return false;
    // idle counts decode calls in a row that neither need input nor yield a format; the 1025th
    // such call ends open with false.
    int idle = 0;
    for (;;) {
        size_t done = 0;
        const int r = mpg123api().mpg123_decode_frame(mh_, nullptr, nullptr, &done);
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123api().mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK)
                return false;
            if (rate <= 0 || (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16)
                return false;
            rate_ = rate;
            channels_ = channels;
            // Streams change channel mode, and a damaged frame can read as
            // another rate; mpg123 converts those frames to the first
            // frame's format, so playback goes on through them.
            mpg123api().mpg123_param(mh_, MPG123_ADD_FLAGS, channels == 1 ? MPG123_FORCE_MONO : MPG123_FORCE_STEREO, 0);
            mpg123api().mpg123_param(mh_, MPG123_FORCE_RATE, rate, 0);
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
    // Rounds the request down to whole sample frames: stereo frames take 4 bytes, so 1023 becomes
    // 1020, and below 4 the loop does not run and 0 is returned.
    count -= count % static_cast<size_t>(frameBytes());
    auto* bytes = static_cast<unsigned char*>(out);
    size_t total = 0;
    int idle = 0;
    while (total < count) {
        size_t done = 0;
        const int r = mpg123api().mpg123_read(mh_, bytes + total, count - total, &done);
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
            mpg123api().mpg123_getformat(mh_, &rate, &channels, &encoding);
            // A format equal to the one open() recorded lets decoding go on; any other ends the
            // stream until a seek.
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
    // Counts only whole frames: 1022 decoded stereo bytes report 1020 and advance position_ by
    // 255.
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
    const off_t reached = mpg123api().mpg123_feedseek(mh_, static_cast<off_t>(frame), SEEK_SET, &input);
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
    // thread_local, so counts on different threads do not share it; whatever is decoded into it is
    // thrown away.
    static thread_local unsigned char scratch[16384];
    int64_t frames = 0;
    // Stops at the first read returning 0, whether at the end, on an error or at a foreign format;
    // frames decoded before that still count.
    while (const size_t n = decoder.read(scratch, sizeof(scratch)))
        frames += static_cast<int64_t>(n / static_cast<size_t>(decoder.frameBytes()));
    return frames;
}

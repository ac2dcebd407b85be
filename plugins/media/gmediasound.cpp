#include "gmediasound.h"

#include <algorithm>
#include <cmath>
#include <cstring>


#include "audiooutput.h"
#include "ffmpegapi.h"
#include "gprint.h"
#include "sound/gsoundinterface.h"
#include "openalapi.h"

namespace {

std::string avError(int code)
{
    char reason[256];
    ffmpeg().av_strerror(code, reason, sizeof(reason));
    return reason;
}

} // namespace

bool gmedia_clockMayJump(const AVFormatContext& format)
{
    return format.iformat && (format.iformat->flags & AVFMT_TS_DISCONT);
}

double gmedia_stampDamageAhead(const AVFormatContext& format)
{
    constexpr double kHour = 3600;
    return gmedia_clockMayJump(format) ? kMediaStampDamage : kHour;
}

double GMediaClockJumps::shift(Stream stream, double from, double to, double own)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count_; ++i) {
        const Jump jump = jumps_[i];
        if (jump.metBy == stream || std::abs(jump.from - from) > kSameJump || std::abs(jump.to - to) > kSameJump)
            continue;
        std::copy(jumps_ + i + 1, jumps_ + count_, jumps_ + i);
        --count_;
        return jump.shift;
    }
    // One the other stream never meets (its stamps did not jump as far)
    // gives way to the later ones.
    if (count_ == kKept) {
        std::copy(jumps_ + 1, jumps_ + count_, jumps_);
        --count_;
    }
    jumps_[count_++] = {stream, from, to, own};
    return own;
}

GMediaSound::~GMediaSound()
{
    // Without its context current (interrupted, or already gone) the source
    // and buffers are left to the context, which frees them with itself.
    if (context_ && source_ && openal().alcGetCurrentContext() == context_) {
        openal().alSourceStop(source_);
        openal().alSourcei(source_, AL_BUFFER, 0);
        openal().alDeleteSources(1, &source_);
        if (generated_)
            openal().alDeleteBuffers(static_cast<ALsizei>(generated_), buffers_);
    }
    if (!ffmpeg_loaded())
        return; // nothing of FFmpeg's was made
    ffmpeg().swr_free(&resample_);
    ffmpeg().av_packet_free(&packet_);
    ffmpeg().av_frame_free(&frame_);
    ffmpeg().avcodec_free_context(&codec_);
    ffmpeg().avformat_close_input(&format_);
}

GMediaSound* GMediaSound::open(const std::string& source, const std::string& path, double origin,
                               std::shared_ptr<GMediaClockJumps> jumps)
{
    GMediaSound* sound = new GMediaSound;
    sound->origin_ = origin;
    sound->jumps_ = std::move(jumps);
    std::string error;
    if (!sound->openStreams(source, &error)) {
        if (!error.empty())
            gprint_error("media: the sound of %s is not played: %s", path.c_str(), error.c_str());
        delete sound;
        return nullptr;
    }
    return sound;
}

bool GMediaSound::openStreams(const std::string& path, std::string* error)
{
    if (!ffmpeg_load(error))
        return false;
    int result = ffmpeg().avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (result >= 0) {
        // Its probe and reads leave the picture alone: the picture's own
        // demuxer decodes it (a large one's first frames take long, and much
        // memory).
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (format_->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                format_->streams[i]->discard = AVDISCARD_ALL;
        result = ffmpeg().avformat_find_stream_info(format_, nullptr);
    }
    if (result < 0) {
        *error = avError(result);
        return false;
    }
    const AVCodec* decoder = nullptr;
    result = ffmpeg().av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (result == AVERROR_STREAM_NOT_FOUND)
        return false; // a silent video
    if (result < 0) {
        *error = avError(result);
        return false;
    }
    stream_ = result;
    damageAhead_ = gmedia_stampDamageAhead(*format_);
    codec_ = ffmpeg().avcodec_alloc_context3(decoder);
    if (!codec_ || ffmpeg().avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0 ||
        (result = ffmpeg().avcodec_open2(codec_, decoder, nullptr)) < 0) {
        *error = "cannot open the sound decoder" + (codec_ && result < 0 ? ": " + avError(result) : std::string());
        return false;
    }
    const int inChannels = codec_->ch_layout.nb_channels;
    if (inChannels < 1 || codec_->sample_rate < 1000 || codec_->sample_rate > 384000) {
        *error = "unsupported sound format (" + std::to_string(inChannels) + " channels at " +
                 std::to_string(codec_->sample_rate) + " Hz)";
        return false;
    }
    // Mono stays mono; anything wider is mixed down to stereo.
    channels_ = std::min(inChannels, 2);
    rate_ = codec_->sample_rate;
    alFormat_ = channels_ == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    chunkFrames_ = std::max(1, static_cast<int>(rate_ * kChunkSeconds));
    frame_ = ffmpeg().av_frame_alloc();
    packet_ = ffmpeg().av_packet_alloc();
    if (!frame_ || !packet_) {
        *error = "out of memory";
        return false;
    }
    pcm_.resize(static_cast<size_t>(chunkFrames_) * 2 * channels_);
    // A hole is queued a piece at a time, up to the lead and lag at once.
    silence_.assign(static_cast<size_t>(rate_ * (kLeadSeconds + kLateSeconds + kChunkSeconds)) * channels_, 0);

    context_ = audiooutput_currentContext();
    if (!context_) {
        gsound_reportNoOutput(); // once, as for every other sound
        return false;
    }
    source_ = audiooutput_createSource();
    if (!source_) {
        *error = "no OpenAL source left";
        return false;
    }
    return true;
}

// Interleaved 16-bit samples of the decoded frame, after those in pcm_.
bool GMediaSound::convert()
{
    // Set up from the first frame, and again should the track's format change.
    const bool changed = frame_->format != inFormat_ || frame_->sample_rate != inRate_ ||
                         frame_->ch_layout.nb_channels != inChannels_;
    if (changed) {
        ffmpeg().swr_free(&resample_);
        inFormat_ = frame_->format;
        inRate_ = frame_->sample_rate;
        inChannels_ = frame_->ch_layout.nb_channels;
        AVChannelLayout in{}, out{};
        if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame_->ch_layout.nb_channels < 1)
            ffmpeg().av_channel_layout_default(&in, std::max(frame_->ch_layout.nb_channels, codec_->ch_layout.nb_channels));
        else if (ffmpeg().av_channel_layout_copy(&in, &frame_->ch_layout) < 0)
            return false;
        ffmpeg().av_channel_layout_default(&out, channels_);
        const int result = ffmpeg().swr_alloc_set_opts2(&resample_, &out, AV_SAMPLE_FMT_S16, rate_, &in,
                                               static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0,
                                               nullptr);
        ffmpeg().av_channel_layout_uninit(&in);
        ffmpeg().av_channel_layout_uninit(&out);
        if (result < 0 || ffmpeg().swr_init(resample_) < 0) {
            gprint_error("media: the video's sound cannot be converted");
            return false;
        }
    }
    const int room = ffmpeg().swr_get_out_samples(resample_, frame_->nb_samples);
    if (room < 0)
        return false;
    const size_t needed = static_cast<size_t>(pcmFrames_ + room) * channels_;
    if (pcm_.size() < needed)
        pcm_.resize(needed); // grows to the decoder's frame size once
    uint8_t* out = reinterpret_cast<uint8_t*>(pcm_.data() + static_cast<size_t>(pcmFrames_) * channels_);
    const int converted = ffmpeg().swr_convert(resample_, &out, room, const_cast<const uint8_t**>(frame_->extended_data),
                                      frame_->nb_samples);
    if (converted < 0)
        return false;
    pcmFrames_ += converted;
    return true;
}

bool GMediaSound::fill()
{
    while (pcmFrames_ < chunkFrames_ && !ended_) {
        if (!held_) {
            const int got = ffmpeg().avcodec_receive_frame(codec_, frame_);
            if (got == 0) {
                held_ = true;
                heldAt_ = place();
            } else if (got != AVERROR(EAGAIN) || drained_) {
                if (got != AVERROR_EOF && got != AVERROR(EAGAIN))
                    gprint_error("media: the video's sound stops: %s", avError(got).c_str());
                ended_ = true;
                break;
            } else {
                if (ffmpeg().av_read_frame(format_, packet_) < 0) {
                    ffmpeg().avcodec_send_packet(codec_, nullptr); // drain
                    drained_ = true;
                    continue;
                }
                // A damaged packet is skipped: the decoder goes on with the next.
                if (packet_->stream_index == stream_)
                    ffmpeg().avcodec_send_packet(codec_, packet_);
                ffmpeg().av_packet_unref(packet_);
                continue;
            }
        }
        // After a hole: the sound before it goes out first.
        if (pcmFrames_ > 0 && heldAt_ != pcmStart_ + pcmFrames_)
            break;
        if (pcmFrames_ == 0)
            pcmStart_ = heldAt_;
        held_ = false;
        const bool converted = convert();
        ffmpeg().av_frame_unref(frame_);
        if (!converted)
            ended_ = true;
    }
    return pcmFrames_ > 0;
}

// Where the frame just decoded starts on the track (in frames from the
// origin): at its stamp when that opens a hole, or for the first frame
// (which may start after the origin, or before it and so be dropped as
// late); otherwise, and for a frame without a stamp, right after the sound
// before. Where the clock may jump, a stamp more than two frames back is a
// new origin (GMediaClockJumps): the frame goes on from the sound before, or
// from where the picture moved at that jump. Elsewhere a stamp further from
// there than kMediaStampDamage back (the first, damageAhead_), or
// damageAhead_ ahead, is damage: the frame goes on from the sound before.
// The stamps after either keep their distance from it.
int64_t GMediaSound::place()
{
    const int64_t next = pcmStart_ + pcmFrames_;
    const bool first = !placed_;
    placed_ = true;
    const int64_t stamp = frame_->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE)
        return next;
    const double stamped = static_cast<double>(stamp) * av_q2d(format_->streams[stream_]->time_base);
    const int64_t at = std::llround((stamped - origin_ - skipped_) * rate_);
    const int64_t gap = at - next;
    if (!first && jumps_ && gap < -jumps_->back() * rate_) {
        const double stood = static_cast<double>(next) / rate_ + origin_ + skipped_;
        skipped_ += jumps_->shift(GMediaClockJumps::Sound, stood, stamped, static_cast<double>(gap) / rate_);
        // At its new place; within a hole of where the sound stood, on from
        // there. Sound that overlaps what was queued is dropped (queueChunk).
        const int64_t moved = std::llround((stamped - origin_ - skipped_) * rate_);
        return std::abs(moved - next) > kHoleSeconds * rate_ ? moved : next;
    }
    const double back = first ? damageAhead_ : kMediaStampDamage;
    if (gap > damageAhead_ * rate_ || gap < -back * rate_) {
        skipped_ += static_cast<double>(gap) / rate_;
        return next;
    }
    return first || gap > kHoleSeconds * rate_ ? at : next;
}

// Played buffers come back for the next chunks.
void GMediaSound::recycle()
{
    ALint processed = 0;
    openal().alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !queue_.empty(); --processed) {
        ALuint buffer = 0;
        openal().alSourceUnqueueBuffers(source_, 1, &buffer);
        if (openal().alGetError() != AL_NO_ERROR)
            break;
        queue_.pop();
        spare_[spares_++] = buffer;
    }
}

// When the output has fallen behind the clock (it stalled, or the clock
// jumped), it goes on at the clock's time: within the queued sound, which is
// one span of the track, by moving the source there; past it, by letting it
// all go, so that the next chunk starts at the clock's time.
void GMediaSound::resync(double elapsed)
{
    if (queue_.empty())
        return;
    ALint offset = 0;
    openal().alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
    if (openal().alGetError() != AL_NO_ERROR)
        return;
    const double playing = static_cast<double>(queue_.front().start + offset) / rate_;
    if (playing >= elapsed - kLateSeconds)
        return;
    const int64_t now = static_cast<int64_t>(elapsed * rate_);
    if (now < queueEnd_) {
        openal().alSourcei(source_, AL_SAMPLE_OFFSET, static_cast<ALint>(now - queue_.front().start));
        if (openal().alGetError() == AL_NO_ERROR)
            return;
    }
    openal().alSourceStop(source_); // every queued buffer counts as played now
    recycle();
}

ALuint GMediaSound::freeBuffer()
{
    if (spares_ > 0)
        return spare_[--spares_];
    if (generated_ == AudioBufferQueue::kCapacity)
        return 0;
    ALuint buffer = 0;
    openal().alGenBuffers(1, &buffer);
    if (openal().alGetError() != AL_NO_ERROR)
        return 0;
    return buffers_[generated_++] = buffer;
}

// Queues the sound of pcm_ (its first chunk), or the silence before it:
// queued sound plays on from the end of the queue, or, with nothing queued,
// from the clock's time. False when no buffer could be queued.
bool GMediaSound::queueChunk(double elapsed)
{
    const int frames = std::min(pcmFrames_, chunkFrames_);
    const int64_t now = static_cast<int64_t>(elapsed * rate_);
    const int64_t from = queue_.empty() ? now : queueEnd_;
    // With nothing queued, sound the clock has passed is dropped, so that
    // the sound restarts at the clock's time. The queued sound stays one
    // span of the track.
    const int skip = pcmStart_ < from ? static_cast<int>(std::min<int64_t>(from - pcmStart_, frames)) : 0;
    if (skip < frames) {
        const ALuint buffer = freeBuffer();
        if (!buffer)
            return false;
        // Sound due later than the queue reaches: silence until then.
        const int64_t silent = std::min<int64_t>(pcmStart_ - from, static_cast<int64_t>(silence_.size()) / channels_);
        const int64_t start = silent > 0 ? from : pcmStart_ + skip;
        const int count = silent > 0 ? static_cast<int>(silent) : frames - skip;
        const int16_t* samples = silent > 0 ? silence_.data() : pcm_.data() + static_cast<size_t>(skip) * channels_;
        openal().alBufferData(buffer, alFormat_, samples,
                              static_cast<ALsizei>(static_cast<size_t>(count) * channels_ * sizeof(int16_t)), rate_);
        openal().alSourceQueueBuffers(source_, 1, &buffer);
        if (openal().alGetError() != AL_NO_ERROR) {
            spare_[spares_++] = buffer;
            return false;
        }
        queue_.push(buffer, start);
        queueEnd_ = start + count;
        if (silent > 0)
            return true;
    }
    pcmFrames_ -= frames;
    pcmStart_ += frames;
    std::memmove(pcm_.data(), pcm_.data() + static_cast<size_t>(frames) * channels_,
                 static_cast<size_t>(pcmFrames_) * channels_ * sizeof(int16_t));
    return true;
}

void GMediaSound::advance(double elapsed)
{
    // Nothing while the output is interrupted: the clock catches up after.
    if (openal().alcGetCurrentContext() != context_)
        return;
    openal().alGetError();
    recycle();
    resync(elapsed);
    // Sound is decoded a chunk ahead and held until it is due.
    const int64_t due = static_cast<int64_t>((elapsed + kLeadSeconds) * rate_);
    while (queue_.size() < AudioBufferQueue::kCapacity && fill() && pcmStart_ < due)
        if (!queueChunk(elapsed))
            break; // no buffer to fill
    if (queue_.empty())
        return;
    ALint state = AL_PLAYING;
    openal().alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (openal().alGetError() == AL_NO_ERROR && state != AL_PLAYING)
        openal().alSourcePlay(source_);
}

bool GMediaSound::finished(double elapsed) const
{
    if (openal().alcGetCurrentContext() != context_)
        return true;
    return ended_ && pcmFrames_ == 0 && elapsed >= static_cast<double>(pcmStart_) / rate_;
}

double GMediaSound::queuedFrom() const
{
    return queue_.empty() ? -1 : static_cast<double>(queue_.front().start) / rate_;
}

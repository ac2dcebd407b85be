/*
 * Encodes small test videos with FFmpeg from a ClipFormat: an optional picture stream of painted
 * YUV 4:2:0 frames and an optional 440 Hz stereo tone, written through the named muxer. writeClip
 * sets up encoder contexts and streams, writes the header, then feeds frames and sample blocks
 * through one drain lambda that fills durations, shifts stamps for the jump settings, rescales
 * them to the stream's time base and interleaves the packets. After the file is closed it can
 * overwrite bytes inside AVI header chunks to make a stream undecodable or misdeclare its length.
 * paintGrey is the default painter; paintRamps is the public alternative.
 */
#include "videoclip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Luma is flat at k * 8 and both chroma planes at 128; memset keeps only the low byte, so frame 32
// comes back to luma 0.
void paintGrey(AVFrame* frame, int k)
{
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes are half size rounded up, so a 33 by 33 picture has 17 by 17 chroma
        // samples.
        const int rows = plane ? (frame->height + 1) / 2 : frame->height;
        const int columns = plane ? (frame->width + 1) / 2 : frame->width;
        for (int y = 0; y < rows; ++y)
            std::memset(frame->data[plane] + y * frame->linesize[plane], plane ? 128 : k * 8, columns);
    }
}

} // namespace

// Luma stays within 32..223 because of the modulo 192; for x = 1, y = 2, k = 0 it is 32 + 7 = 39,
// and each frame moves the ramp by 5. Chroma is one value per plane per frame, 96 + 2k and 170 -
// 2k.
void paintRamps(AVFrame* frame, int k)
{
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(32 + (x * 3 + y * 2 + k * 5) % 192);
    for (int y = 0; y < (frame->height + 1) / 2; ++y) {
        std::memset(frame->data[1] + y * frame->linesize[1], 96 + 2 * k, (frame->width + 1) / 2);
        std::memset(frame->data[2] + y * frame->linesize[2], 170 - 2 * k, (frame->width + 1) / 2);
    }
}

// avcodec_find_encoder gives null when this FFmpeg build has no H.264 encoder, and then MPEG-4 is
// used.
AVCodecID clipCommonCodec()
{
    return avcodec_find_encoder(AV_CODEC_ID_H264) ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4;
}

bool writeClip(const std::string& path, const ClipFormat& clip)
{
    // Only errors are printed, so encoders' progress reports do not clutter test output.
    av_log_set_level(AV_LOG_ERROR); // the encoders' reports
    AVFormatContext* format = nullptr;
    // The container name picks the muxer; on failure nothing has been allocated yet, so returning
    // is enough.
    if (avformat_alloc_output_context2(&format, nullptr, clip.container, path.c_str()) < 0)
        return false;
    bool ok = true;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    // With frames at 0 no picture stream is made and codec stays null, which the later frame loop,
    // flush and buffer allocation rely on.
    if (clip.frames > 0) {
        const AVCodec* encoder = avcodec_find_encoder(clip.codec);
        stream = avformat_new_stream(format, nullptr);
        codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
        // A missing encoder ends here; the stream just added is freed along with the format
        // context.
        if (!codec) {
            avformat_free_context(format);
            return false;
        }
        codec->width = clip.width;
        codec->height = clip.height;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        // Stamps count 25ths of a second; framerate 25/frameTicks means frameTicks 50 gives one
        // frame every 2 seconds.
        codec->time_base = AVRational{1, 25};
        codec->framerate = AVRational{25, clip.frameTicks};
        codec->thread_count = 1;
        codec->colorspace = clip.colorSpace;
        codec->color_range = clip.colorRange;
        // Only a positive numerator is applied, to both the encoder and the stream, so the default
        // {0, 1} leaves the aspect unset.
        if (clip.pixelAspect.num > 0)
            codec->sample_aspect_ratio = stream->sample_aspect_ratio = clip.pixelAspect;
        if (clip.displayMatrix) {
            // Nine int32 values are copied as stream side data; if the allocation fails the matrix
            // is left out and writing goes on.
            uint8_t* matrix = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
            if (matrix)
                std::memcpy(matrix, clip.displayMatrix, 9 * sizeof(int32_t));
        }
        // Containers that keep codec setup data in their header need the encoder to emit it there,
        // not in the first packet.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        stream->time_base = codec->time_base;
        // A failure here only clears ok; the code still runs through to the cleanup at the end.
        ok = avcodec_open2(codec, encoder, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
    }
    AVStream* soundStream = nullptr;
    AVCodecContext* sound = nullptr;
    // The sound is always 44.1 kHz 16-bit stereo at 128 kbit/s, with stamps counted in samples.
    if (clip.sound != ClipSound::None) {
        const AVCodec* soundEncoder = avcodec_find_encoder(clip.soundCodec);
        soundStream = avformat_new_stream(format, nullptr);
        sound = avcodec_alloc_context3(soundEncoder);
        sound->sample_rate = 44100;
        sound->sample_fmt = AV_SAMPLE_FMT_S16;
        sound->bit_rate = 128000;
        av_channel_layout_default(&sound->ch_layout, 2);
        sound->time_base = AVRational{1, 44100};
        soundStream->time_base = sound->time_base;
        ok = ok && avcodec_open2(sound, soundEncoder, nullptr) >= 0 &&
             avcodec_parameters_from_context(soundStream->codecpar, sound) >= 0;
    }
    // The file is opened and the header written only if both encoders opened; the header may
    // change the streams' time bases, which drain's rescale accounts for.
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(format, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = clip.width;
    frame->height = clip.height;
    // A buffer is needed only when there is a picture encoder to feed.
    ok = ok && (!codec || av_frame_get_buffer(frame, 0) >= 0);
    // The start in 25ths: start 1.2 gives a first frame stamp of 30.
    const int64_t firstFrame = std::llround(clip.start * 25);
    // Takes every packet the encoder has ready, then adjusts stamps, rescales them from encoder to
    // stream time base and hands the packet to the interleaving writer.
    auto drain = [&](AVCodecContext* from, AVStream* to) {
        while (avcodec_receive_packet(from, packet) == 0) {
            // Without it MP4 gives the last frame no time, and drops it.
            if (packet->duration == 0 && from == codec)
                packet->duration = clip.frameTicks;
            // The frame index from the stamp: with firstFrame 30 and frameTicks 2, pts 36 is frame
            // 3. Sound packets get -1 so the jump never applies to them.
            const int64_t k = from == codec ? (packet->pts - firstFrame) / clip.frameTicks : -1;
            // A single frame gets a late presentation stamp only; with jumpOnward every frame from
            // jumpFrame on is shifted in both stamps, so decode order stays behind presentation.
            if (k >= 0 && (k == clip.jumpFrame || (clip.jumpOnward && k > clip.jumpFrame))) {
                // Seconds become 25ths: jump 0.4 moves the stamp 10 ticks.
                const int64_t late = std::llround(clip.jump * 25);
                packet->pts += late;
                if (clip.jumpOnward)
                    packet->dts += late;
            }
            av_packet_rescale_ts(packet, from->time_base, to->time_base);
            packet->stream_index = to->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    // Stops at the first frame the encoder refuses, leaving ok false.
    for (int i = 0; ok && i < clip.frames; ++i) {
        // The encoder may still hold the previous frame's buffer, so a writable copy is made
        // before painting over it.
        av_frame_make_writable(frame);
        (clip.paint ? clip.paint : paintGrey)(frame, i);
        // Stamps step by frameTicks from firstFrame; the index is widened first so long clips do
        // not overflow int.
        frame->pts = firstFrame + static_cast<int64_t>(i) * clip.frameTicks;
        ok = avcodec_send_frame(codec, frame) >= 0;
        drain(codec, stream);
    }
    if (codec) {
        // A null frame flushes the encoder, and drain collects the delayed packets it still held.
        avcodec_send_frame(codec, nullptr);
        drain(codec, stream);
    }
    if (sound) {
        AVFrame* samples = av_frame_alloc();
        samples->format = AV_SAMPLE_FMT_S16;
        // PCM takes frames of any size.
        const int frameSize = sound->frame_size > 0 ? sound->frame_size : 1024;
        samples->nb_samples = frameSize;
        av_channel_layout_copy(&samples->ch_layout, &sound->ch_layout);
        ok = ok && av_frame_get_buffer(samples, 0) >= 0;
        // Sound stamps count samples: start 1 and soundDelay 0.5 put the first sample at 66150.
        const int64_t firstSample = std::llround((clip.start + clip.soundDelay) * 44100);
        const int length = static_cast<int>(clip.soundSeconds * 44100);
        const int silent = static_cast<int>(clip.toneSilence * 44100);
        const int holeAt = static_cast<int>(clip.soundHoleAt * 44100);
        // Blocks are always full, so the sound can run past its length: one second is 44100
        // samples, which needs 44 blocks of 1024 and ends at sample 45055.
        for (int start = 0; ok && start < length; start += frameSize) {
            av_frame_make_writable(samples);
            auto* out = reinterpret_cast<int16_t*>(samples->data[0]);
            for (int n = 0; n < frameSize; ++n) {
                const int t = start + n;
                // Samples before the silence are zero, later ones a 440 Hz sine at amplitude
                // 16384, written identically to both channels.
                const double value = t < silent ? 0 : 16384 * std::sin(2 * M_PI * 440 * t / 44100.0);
                out[2 * n] = out[2 * n + 1] = static_cast<int16_t>(value);
            }
            samples->pts = firstSample + start;
            // The hole is decided per block, so it begins at the first block starting at or after
            // soundHoleAt, and every block from there on is shifted by soundHole seconds of
            // samples.
            if (clip.soundHole > 0 && start >= holeAt)
                samples->pts += std::llround(clip.soundHole * 44100);
            ok = avcodec_send_frame(sound, samples) >= 0;
            drain(sound, soundStream);
        }
        // Flushes the sound encoder the same way as the picture encoder above.
        avcodec_send_frame(sound, nullptr);
        drain(sound, soundStream);
        av_frame_free(&samples);
        avcodec_free_context(&sound);
    }
    // The trailer is written only when everything before it succeeded; cleanup follows either way.
    ok = ok && av_write_trailer(format) >= 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    // The output file is closed explicitly, since freeing the format context does not close its
    // I/O context.
    avio_closep(&format->pb);
    avformat_free_context(format);
    // Writes bytes into the AVI header: at offset in the nth chunk of a tag.
    auto patch = [&](const char* tag, int nth, size_t offset, const char* bytes, size_t count) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t at = whole.find(tag);
        for (int n = 1; n < nth && at != std::string::npos; ++n)
            at = whole.find(tag, at + 4);
        if (at == std::string::npos)
            return false;
        // The file was read to its end before this seek; seekp moves the write position within the
        // same stream.
        file.seekp(static_cast<std::streamoff>(at + 8 + offset));
        file.write(bytes, static_cast<std::streamsize>(count));
        return true;
    };
    // A picture's compression and a sound's format tag, in their stream
    // format chunks; the picture's length, in its stream header.
    if (ok && clip.undecodablePicture)
        ok = patch("strf", 1, 16, "\x77\x77\x77\x77", 4);
    // With a picture stream the sound's format chunk is the second strf, otherwise the first; its
    // data begins at offset 0.
    if (ok && clip.sound == ClipSound::Undecodable)
        ok = patch("strf", clip.frames > 0 ? 2 : 1, 0, "\x77\x77", 2);
    // The count is written little-endian: 300 becomes the bytes 0x2C, 0x01, 0, 0, at offset 32 of
    // the first stream header's data.
    if (ok && clip.declaredFrames) {
        char length[4];
        for (int i = 0; i < 4; ++i)
            length[i] = static_cast<char>(clip.declaredFrames >> (8 * i));
        ok = patch("strh", 1, 32, length, 4);
    }
    return ok;
}

#pragma once

// Video files made at run time with FFmpeg's encoders, for the media tests
// and the player's.

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct AVFrame;

enum class ClipSound { None, Tone, Undecodable };

struct ClipFormat
{
    int width = 32, height = 32;
    int frames = 25; // at 25 a second (but see frameTicks); 0: no picture stream at all
    int frameTicks = 1; // each frame's time, in 25ths of a second (a slide show's are long)
    const char* container = "avi"; // a muxer's name ("mp4", "mpegts", "h264", ...)
    AVCodecID codec = AV_CODEC_ID_MPEG4;
    // The time stamp of the first frame and the first sound, in seconds, as
    // a clip cut from a longer recording has.
    double start = 0;
    // The sound, at 44.1 kHz stereo: a tone is silent for toneSilence
    // seconds and then 440 Hz at half scale; an undecodable one is marked
    // with a format no decoder knows (AVI only).
    ClipSound sound = ClipSound::None;
    double soundSeconds = 1;
    double toneSilence = 0.5;
    AVCodecID soundCodec = AV_CODEC_ID_MP2;
    // The sound's first stamp, in seconds after the picture's; and a hole in
    // its stamps: the sound from soundHoleAt seconds of it on stamped
    // soundHole seconds later.
    double soundDelay = 0;
    double soundHoleAt = 0, soundHole = 0;
    // Stamps that jump: frame jumpFrame's presentation stamp jump seconds
    // late (damage), or with jumpOnward every frame from it on (a pause in
    // the picture, as a screen recording's still screen gives; damage when
    // it is hours).
    int jumpFrame = -1;
    double jump = 0;
    bool jumpOnward = false;
    // The picture stream marked with a format no decoder knows (AVI only).
    bool undecodablePicture = false;
    // The picture stream's length as its header declares it, in frames (AVI
    // only; 0: as written), as a damaged file may.
    uint32_t declaredFrames = 0;
    // Paints frame k (YUV 4:2:0); null: grey 8 k with no colour.
    void (*paint)(AVFrame* frame, int k) = nullptr;
    // The stream's display matrix (nine values, as av_display_rotation_set
    // makes them; MP4 and MOV), when not null.
    const int32_t* displayMatrix = nullptr;
    // The pixels' aspect, when its numerator is not 0.
    AVRational pixelAspect = {0, 1};
    // The colour matrix and range the stream is tagged with.
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
};

// Writes the clip to path; false when FFmpeg cannot.
bool writeClip(const std::string& path, const ClipFormat& clip);

// H.264 where this FFmpeg has an encoder for it, else MPEG-4.
AVCodecID clipCommonCodec();

// Luma in ramps across and down that move with k, chroma even over the
// picture and changing with k: a picture whose conversion does not depend
// on how the converter spreads the chroma.
void paintRamps(AVFrame* frame, int k);

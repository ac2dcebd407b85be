#pragma once

// FFmpeg, which only video playback and the sound of videos use, is loaded
// on first use: the player does not map it (and its hundred dependencies) at
// start-up. Code calls FFmpeg through ffmpeg() after ffmpeg_load succeeded.

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Each function with the library it comes from.
#define VELMORA_FFMPEG_FUNCTIONS(X)                                                                                    \
    X(avutil, av_channel_layout_copy)                                                                                  \
    X(avutil, av_channel_layout_default)                                                                               \
    X(avutil, av_channel_layout_uninit)                                                                                \
    X(avutil, av_frame_alloc)                                                                                          \
    X(avutil, av_frame_free)                                                                                           \
    X(avutil, av_frame_move_ref)                                                                                       \
    X(avutil, av_frame_unref)                                                                                          \
    X(avutil, av_log_format_line2)                                                                                     \
    X(avutil, av_log_set_callback)                                                                                     \
    X(avutil, av_pix_fmt_desc_get)                                                                                     \
    X(avutil, av_strerror)                                                                                             \
    X(avcodec, av_packet_alloc)                                                                                        \
    X(avcodec, av_packet_free)                                                                                         \
    X(avcodec, av_packet_unref)                                                                                        \
    X(avcodec, avcodec_alloc_context3)                                                                                 \
    X(avcodec, avcodec_free_context)                                                                                   \
    X(avcodec, avcodec_open2)                                                                                          \
    X(avcodec, avcodec_parameters_to_context)                                                                          \
    X(avcodec, avcodec_receive_frame)                                                                                  \
    X(avcodec, avcodec_send_packet)                                                                                    \
    X(avformat, av_find_best_stream)                                                                                   \
    X(avformat, av_read_frame)                                                                                         \
    X(avformat, av_stream_get_side_data)                                                                               \
    X(avformat, avformat_close_input)                                                                                  \
    X(avformat, avformat_find_stream_info)                                                                             \
    X(avformat, avformat_open_input)                                                                                   \
    X(swresample, swr_alloc_set_opts2)                                                                                 \
    X(swresample, swr_convert)                                                                                         \
    X(swresample, swr_free)                                                                                            \
    X(swresample, swr_get_out_samples)                                                                                 \
    X(swresample, swr_init)                                                                                            \
    X(swscale, sws_freeContext)                                                                                        \
    X(swscale, sws_getCachedContext)                                                                                   \
    X(swscale, sws_getCoefficients)                                                                                    \
    X(swscale, sws_getColorspaceDetails)                                                                               \
    X(swscale, sws_scale)                                                                                              \
    X(swscale, sws_setColorspaceDetails)

struct FFmpegApi
{
#define VELMORA_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_POINTER)
#undef VELMORA_FFMPEG_POINTER
};

// Loads the libraries and their functions once (any thread; the first call
// does the work), and sends FFmpeg's own log lines to the engine's verbose
// log from then on (for the whole process); false, with a message naming
// the missing library or function, when FFmpeg cannot be used.
bool ffmpeg_load(std::string* error);
// True once ffmpeg_load has succeeded.
bool ffmpeg_loaded();
// The functions; only after ffmpeg_load succeeded.
const FFmpegApi& ffmpeg();

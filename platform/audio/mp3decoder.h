#pragma once

#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

// MPEG audio (layers 1 to 3) decoded to interleaved signed 16-bit samples
// through mpg123's feed interface: the bytes come from a source the caller
// provides, so the decoder itself never opens a file.
class Mp3Decoder
{
public:
    class Source
    {
    public:
        virtual ~Source() = default;
        // Bytes read into buf, 0 at the end, negative on an error.
        virtual long read(void* buf, size_t count) = 0;
        // To an absolute byte offset; false when the source cannot.
        virtual bool seek(int64_t offset) = 0;
    };

    explicit Mp3Decoder(Source* source);
    ~Mp3Decoder();

    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Reads until the first frame's format is known. False when the bytes
    // are not MPEG audio (within mpg123's resync limit).
    bool open();

    int channels() const { return channels_; }
    long rate() const { return rate_; }
    int frameBytes() const { return channels_ * 2; }

    // Decodes up to count bytes (whole sample frames); returns the bytes
    // written, 0 at the end of the stream. Frames of another channel mode or
    // rate come out in the first frame's format; a decoding error ends the
    // stream there.
    size_t read(void* out, size_t count);

    // To a sample frame from the start (clamped at 0); false when mpg123 or
    // the source cannot seek there.
    bool seek(int64_t frame);
    int64_t tell() const { return position_; }

    // Sample frames of the whole stream, by decoding it from the start; -1
    // when it is not MPEG audio.
    static int64_t countFrames(Source* source);

private:
    bool feed();

    Source* source_;
    mpg123_handle_struct* mh_ = nullptr;
    int channels_ = 0;
    long rate_ = 0;
    int64_t position_ = 0;
    bool eof_ = false;
    bool ended_ = false;
    unsigned char input_[4096];
};

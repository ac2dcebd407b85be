#include "gwavreader.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "gsound.h"
#include "gvfs.h"

namespace {

struct WavFile
{
    GFILE* file;
    uint16_t blockSize;
    int64_t dataStart;
    int64_t dataSize; // whole sample frames only
    int64_t position;
};

uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool seekTo(GFILE* file, int64_t offset)
{
    return offset >= 0 && offset <= LONG_MAX && gvfs_fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

// Chunk headers read through a buffer of their own: a file of many small
// chunks costs a read per buffer, not a seek and a read per chunk.
class ChunkScanner
{
public:
    ChunkScanner(GFILE* file, int64_t fileSize) : file_(file), fileSize_(fileSize) {}

    // count bytes at offset, false when the file ends before them.
    bool read(int64_t offset, void* out, size_t count)
    {
        if (offset < 0 || offset + static_cast<int64_t>(count) > fileSize_)
            return false;
        if (offset < start_ || offset + static_cast<int64_t>(count) > start_ + static_cast<int64_t>(length_)) {
            if (!seekTo(file_, offset))
                return false;
            start_ = offset;
            length_ = gvfs_fread(buffer_, 1, sizeof(buffer_), file_);
            if (length_ < count)
                return false;
        }
        std::memcpy(out, buffer_ + (offset - start_), count);
        return true;
    }

private:
    GFILE* file_;
    int64_t fileSize_;
    int64_t start_ = 0;
    size_t length_ = 0;
    unsigned char buffer_[16384];
};

struct Chunk
{
    bool found = false;
    uint32_t size = 0;
    int64_t body = 0;
};

// The first "fmt " and the first "data" chunk, from offset 12 on.
void findChunks(ChunkScanner& scanner, int64_t fileSize, Chunk* format, Chunk* data)
{
    int64_t offset = 12;
    unsigned char header[8];
    while (!(format->found && data->found) && scanner.read(offset, header, 8)) {
        const uint32_t declared = le32(header + 4);
        Chunk* wanted = std::memcmp(header, "fmt ", 4) == 0 ? format : std::memcmp(header, "data", 4) == 0 ? data : nullptr;
        if (wanted && !wanted->found)
            *wanted = Chunk{true, declared, offset + 8};
        int64_t next = offset + 8 + declared;
        // An odd chunk is followed by a zero pad byte; some writers leave it
        // out, and a tag never starts with a zero.
        unsigned char pad = 1;
        if ((declared & 1) && next < fileSize && scanner.read(next, &pad, 1) && pad == 0)
            ++next;
        offset = next;
    }
}

// The extensible header's sub-format names the real one in its first two
// bytes; the rest is the same for every format registered that way.
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint16_t kExtensible = 0xFFFE;

void* fail(GFILE* file, int* error, int code)
{
    if (file)
        gvfs_fclose(file);
    if (error)
        *error = code;
    return nullptr;
}

} // namespace

void* wavReaderOpen(const char* fileName, int* numChannels, int* sampleRate, int* bitsPerSample,
                    unsigned int* numSamples, int* error)
{
    GFILE* file = gvfs_fopen(fileName, "rb");
    if (!file)
        return fail(nullptr, error, GSOUND_CANNOT_OPEN_FILE);

    unsigned char riff[12];
    if (gvfs_fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return fail(file, error, GSOUND_UNRECOGNIZED_FORMAT);

    int64_t fileSize = -1;
    if (gvfs_fseek(file, 0, SEEK_END) == 0)
        fileSize = gvfs_ftell(file);
    if (fileSize < 12)
        return fail(file, error, GSOUND_ERROR_WHILE_READING);

    uint16_t audioFormat = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    ChunkScanner scanner(file, fileSize);
    Chunk fmt, data;
    findChunks(scanner, fileSize, &fmt, &data);
    if (fmt.found) {
        unsigned char format[40];
        if (fmt.size < 16 || !scanner.read(fmt.body, format, 16))
            return fail(file, error, GSOUND_ERROR_WHILE_READING);
        audioFormat = le16(format);
        channels = le16(format + 2);
        rate = le32(format + 4);
        bits = le16(format + 14);
        if (audioFormat == kExtensible) {
            if (fmt.size < 40 || !scanner.read(fmt.body + 16, format + 16, 24))
                return fail(file, error, GSOUND_ERROR_WHILE_READING);
            const uint16_t validBits = le16(format + 18);
            audioFormat = 0;
            if (std::memcmp(format + 26, kSubFormatTail, sizeof(kSubFormatTail)) == 0 && validBits <= bits)
                audioFormat = le16(format + 24);
        }
    }

    const uint32_t size = data.size;
    const int64_t body = data.body;
    if (!data.found || size == 0)
        return fail(file, error, GSOUND_UNRECOGNIZED_FORMAT);
    if (audioFormat != 1 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate == 0 ||
        rate > INT_MAX)
        return fail(file, error, GSOUND_UNSUPPORTED_FORMAT);
    // The data chunk may not claim more bytes than the file holds.
    if (body + static_cast<int64_t>(size) > fileSize)
        return fail(file, error, GSOUND_ERROR_WHILE_READING);

    const uint16_t blockSize = static_cast<uint16_t>(channels * (bits / 8));
    const uint32_t frames = size / blockSize;
    if (frames == 0)
        return fail(file, error, GSOUND_UNRECOGNIZED_FORMAT);
    if (!seekTo(file, body))
        return fail(file, error, GSOUND_ERROR_WHILE_READING);

    auto* wav = new (std::nothrow) WavFile{file, blockSize, body, static_cast<int64_t>(frames) * blockSize, body};
    if (!wav)
        return fail(file, error, GSOUND_ERROR_WHILE_READING);
    if (numChannels)
        *numChannels = channels;
    if (sampleRate)
        *sampleRate = static_cast<int>(rate);
    if (bitsPerSample)
        *bitsPerSample = bits;
    if (numSamples)
        *numSamples = frames;
    if (error)
        *error = GSOUND_NO_ERROR;
    return wav;
}

void wavReaderClose(void* handle)
{
    auto* wav = static_cast<WavFile*>(handle);
    gvfs_fclose(wav->file);
    delete wav;
}

size_t wavReaderRead(void* handle, size_t size, void* data)
{
    auto* wav = static_cast<WavFile*>(handle);
    const int64_t left = wav->dataStart + wav->dataSize - wav->position;
    size_t bytes = size - size % wav->blockSize;
    if (left <= 0)
        return 0;
    if (static_cast<uint64_t>(bytes) > static_cast<uint64_t>(left))
        bytes = static_cast<size_t>(left);
    size_t got = gvfs_fread(data, 1, bytes, wav->file);
    wav->position += static_cast<int64_t>(got);
    // A file cut short meanwhile: keep to whole frames.
    if (got % wav->blockSize) {
        wav->position -= static_cast<int64_t>(got % wav->blockSize);
        got -= got % wav->blockSize;
        seekTo(wav->file, wav->position);
    }
    return got;
}

long wavReaderSeek(void* handle, long offset, int whence)
{
    auto* wav = static_cast<WavFile*>(handle);
    const int64_t frames = wav->dataSize / wav->blockSize;
    const int64_t current = (wav->position - wav->dataStart) / wav->blockSize;
    // Clamped first, so the products below cannot overflow.
    int64_t delta = offset;
    if (delta > frames)
        delta = frames;
    if (delta < -frames)
        delta = -frames;
    int64_t target;
    switch (whence) {
    case 0: target = delta; break;
    case 1: target = current + delta; break;
    case 2: target = frames - delta; break;
    default: return -1;
    }
    if (target < 0)
        target = 0;
    if (target > frames)
        target = frames;
    wav->position = wav->dataStart + target * wav->blockSize;
    seekTo(wav->file, wav->position);
    return static_cast<long>(target);
}

long wavReaderTell(void* handle)
{
    auto* wav = static_cast<WavFile*>(handle);
    return static_cast<long>((wav->position - wav->dataStart) / wav->blockSize);
}

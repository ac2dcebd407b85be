#include "gwavreader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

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

struct WavHeader
{
    uint16_t audioFormat = 0; // the extensible header's sub-format when it names one, else 0
    uint16_t declaredFormat = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint32_t rate = 0;
    int64_t fileSize = -1;
    Chunk data;
};

// The RIFF header, the format and where the data lie; GSOUND_NO_ERROR or the
// error the file gets. The file is left open either way.
int readHeader(GFILE* file, WavHeader* header)
{
    unsigned char riff[12];
    if (gvfs_fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return GSOUND_UNRECOGNIZED_FORMAT;

    if (gvfs_fseek(file, 0, SEEK_END) == 0)
        header->fileSize = gvfs_ftell(file);
    if (header->fileSize < 12)
        return GSOUND_ERROR_WHILE_READING;

    ChunkScanner scanner(file, header->fileSize);
    Chunk fmt;
    findChunks(scanner, header->fileSize, &fmt, &header->data);
    if (fmt.found) {
        unsigned char format[40];
        if (fmt.size < 16 || !scanner.read(fmt.body, format, 16))
            return GSOUND_ERROR_WHILE_READING;
        header->audioFormat = header->declaredFormat = le16(format);
        header->channels = le16(format + 2);
        header->rate = le32(format + 4);
        header->bits = le16(format + 14);
        if (header->audioFormat == kExtensible) {
            if (fmt.size < 40 || !scanner.read(fmt.body + 16, format + 16, 24))
                return GSOUND_ERROR_WHILE_READING;
            const uint16_t validBits = le16(format + 18);
            header->audioFormat = 0;
            if (std::memcmp(format + 26, kSubFormatTail, sizeof(kSubFormatTail)) == 0 && validBits <= header->bits)
                header->audioFormat = le16(format + 24);
        }
    }

    if (!header->data.found || header->data.size == 0)
        return GSOUND_UNRECOGNIZED_FORMAT;
    if (header->audioFormat != 1 || (header->bits != 8 && header->bits != 16) ||
        (header->channels != 1 && header->channels != 2) || header->rate == 0 || header->rate > INT_MAX)
        return GSOUND_UNSUPPORTED_FORMAT;
    return GSOUND_NO_ERROR;
}

} // namespace

void* wavReaderOpen(const char* fileName, int* numChannels, int* sampleRate, int* bitsPerSample,
                    unsigned int* numSamples, int* error)
{
    GFILE* file = gvfs_fopen(fileName, "rb");
    if (!file)
        return fail(nullptr, error, GSOUND_CANNOT_OPEN_FILE);

    WavHeader header;
    if (const int code = readHeader(file, &header); code != GSOUND_NO_ERROR)
        return fail(file, error, code);
    const int64_t body = header.data.body;
    // A file written to a pipe cannot go back to fill in its sizes and
    // claims 0xFFFFFFFF; one cut short claims more than it holds. Either
    // way the frames are those the file holds.
    const int64_t size = std::min<int64_t>(header.data.size, std::max<int64_t>(header.fileSize - body, 0));

    const uint16_t channels = header.channels, bits = header.bits;
    const uint16_t blockSize = static_cast<uint16_t>(channels * (bits / 8));
    const int64_t frames = size / blockSize;
    if (frames == 0)
        return fail(file, error, GSOUND_ERROR_WHILE_READING);
    if (!seekTo(file, body))
        return fail(file, error, GSOUND_ERROR_WHILE_READING);

    auto* wav = new (std::nothrow) WavFile{file, blockSize, body, frames * blockSize, body};
    if (!wav)
        return fail(file, error, GSOUND_ERROR_WHILE_READING);
    if (numChannels)
        *numChannels = channels;
    if (sampleRate)
        *sampleRate = static_cast<int>(header.rate);
    if (bitsPerSample)
        *bitsPerSample = bits;
    if (numSamples)
        *numSamples = static_cast<unsigned int>(frames);
    if (error)
        *error = GSOUND_NO_ERROR;
    return wav;
}

std::string wavReaderUnsupportedFormat(const char* fileName)
{
    GFILE* file = gvfs_fopen(fileName, "rb");
    if (!file)
        return {};
    WavHeader header;
    const int code = readHeader(file, &header);
    gvfs_fclose(file);
    if (code != GSOUND_UNSUPPORTED_FORMAT)
        return {};

    const uint16_t format = header.declaredFormat == kExtensible ? header.audioFormat : header.declaredFormat;
    switch (format) {
    case 1:
        if (header.bits != 8 && header.bits != 16)
            return std::to_string(header.bits) + "-bit PCM";
        if (header.channels != 1 && header.channels != 2)
            return "PCM in " + std::to_string(header.channels) + " channels";
        return "PCM at " + std::to_string(header.rate) + " samples a second";
    case 2:
        return "MS-ADPCM";
    case 3:
        return "IEEE float";
    case 6:
        return "A-law";
    case 7:
        return "mu-law";
    case 0x11:
        return "IMA ADPCM";
    case 0x31:
        return "GSM 6.10";
    case 0x50:
        return "MPEG audio";
    case 0x55:
        return "MP3";
    case 0:
        return header.declaredFormat == kExtensible ? "an extensible format of an unknown kind" : "no format";
    default: {
        char text[32];
        std::snprintf(text, sizeof(text), "format 0x%04X", format);
        return text;
    }
    }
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

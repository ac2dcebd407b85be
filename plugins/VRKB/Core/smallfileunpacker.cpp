/*
 * Unpacks the container on a worker and queues its files for a reader. Run calls Unpack, which
 * unscrambles the data in place, reads blocks, inflates compressed ones and gives each payload to
 * PushFile to split into name and content; problems become error items, and Run closes the queue
 * after it, even when an allocation failed.
 */
#include "smallfileunpacker.h"

#include <bit>
#include <cstring>
#include <new>

#include "binaryreader.h"
#include "fastlz.h"
#include "mt19937.h"

namespace {

constexpr int kKeyWords = 43;
// No FastLZ stream decodes to more than this many bytes per input byte (a
// level 2 match of three bytes gives at most 263), so a block claiming more
// cannot decode and is refused before its buffer is made.
constexpr uint64_t kMaxExpansion = 264;
// Next retries after each time-out, so this only bounds a single wait.
constexpr auto kPopLimit = std::chrono::microseconds(100000000);

const char* const kSizeMismatch = "actualDecompressedSize != blockSize";
const char* const kEndMismatch = "block end mismatch";
const char* const kTruncated = "data ends inside a block";
const char* const kBadBlockSize = "bad block size";

static_assert(std::endian::native == std::endian::little, "the container's words are little-endian");

} // namespace

void Unscramble(uint8_t* data, size_t length)
{
    MTState mt;
    mt_seed(&mt, static_cast<uint32_t>(length));
    uint32_t key[kKeyWords];
    for (uint32_t& k : key)
        k = mt_next(&mt);

    // E.g. length 10: words 0 and 1 use key[0] and key[1], and the two-byte tail uses the low two
    // bytes of key[2].
    const size_t words = length / 4;
    for (size_t i = 0; i < words; ++i) {
        uint32_t w;
        std::memcpy(&w, data + 4 * i, 4);
        w ^= key[i % kKeyWords];
        std::memcpy(data + 4 * i, &w, 4);
    }
    const size_t tail = length % 4;
    if (tail) {
        uint32_t w = 0;
        std::memcpy(&w, data + 4 * words, tail);
        w ^= key[words % kKeyWords];
        std::memcpy(data + 4 * words, &w, tail);
    }
}

SmallFileUnpacker::SmallFileUnpacker(std::vector<uint8_t> data, size_t offset)
    : data_(std::move(data)), offset_(offset < data_.size() ? offset : data_.size())
{
}

void SmallFileUnpacker::Run()
{
    try {
        Unpack();
    } catch (const std::exception&) {
        // Out of memory: an error item if one can still be made.
        try {
            PushError("out of memory");
        } catch (const std::exception&) {
        }
    }
    // Swapping with an empty vector releases the capacity, which clear would keep.
    std::vector<uint8_t>().swap(data_);
    // Closing after any error item means the reader sees that item, then null.
    queue_.Close();
}

std::unique_ptr<SmallFileUnpacker::Decompressed> SmallFileUnpacker::Next()
{
    std::unique_ptr<Decompressed> item;
    // A false Pop is only a time-out or wake-up; closed and drained, it yields null.
    while (!queue_.Pop(&item, kPopLimit)) {
    }
    return item;
}

void SmallFileUnpacker::Unpack()
{
    MemoryInputStream stream(data_.data(), data_.size());
    BinaryReader reader(&stream);
    // Alignment counts from the data's first byte; the keystream is seeded with the length from
    // there to the end.
    stream.Seek(offset_);
    if (!reader.Align(4))
        return PushError(kTruncated);
    Unscramble(data_.data() + stream.Tell(), reader.Remaining());

    std::vector<uint8_t> payload;
    std::vector<uint8_t> compressed;
    for (;;) {
        int32_t blockSize = 0;
        int32_t compressedSize = 0;
        if (cancelled_)
            return;
        if (!reader.ReadInt32(&blockSize))
            return PushError(kTruncated);
        if (blockSize == -1)
            return;
        if (!reader.ReadInt32(&compressedSize))
            return PushError(kTruncated);
        if (blockSize < 0 || static_cast<size_t>(blockSize) > kMaxBlockSize)
            return PushError(kBadBlockSize);

        const size_t size = static_cast<size_t>(blockSize);
        if (compressedSize < 1) {
            // Remaining is checked first, so the ReadFully calls in both branches cannot fall
            // short.
            if (size > reader.Remaining())
                return PushError(kTruncated);
            payload.resize(size);
            reader.ReadFully(payload.data(), size);
        } else {
            const size_t packed = static_cast<size_t>(compressedSize);
            if (packed > reader.Remaining())
                return PushError(kTruncated);
            // A block of 100 packed bytes may claim at most 26400.
            if (size > packed * kMaxExpansion)
                return PushError(kSizeMismatch);
            compressed.resize(packed);
            reader.ReadFully(compressed.data(), packed);
            payload.resize(size);
            // A decoded length other than blockSize, including 0 from a corrupt stream, ends the
            // unpacking.
            if (fastlz_decompress(compressed.data(), packed, payload.data(), size) != size)
                return PushError(kSizeMismatch);
        }
        // The file is whole even when the padding after it is cut off.
        PushFile(payload);
        if (!reader.Align(4))
            return PushError(kTruncated);
    }
}

void SmallFileUnpacker::PushFile(const std::vector<uint8_t>& payload)
{
    MemoryInputStream stream(payload.data(), payload.size());
    BinaryReader reader(&stream);
    auto item = std::make_unique<Decompressed>();
    // Both strings are checked against the payload's remaining bytes, and positions for Align
    // count from the payload's start.
    if (reader.ReadString(&item->name) && reader.Align(4) && reader.ReadString(&item->content) &&
        reader.Align(4) && stream.Tell() == stream.Length()) {
        queue_.Push(std::move(item));
    } else {
        // A malformed payload queues an error but does not stop Unpack, which goes on with the
        // next block.
        PushError(kEndMismatch);
    }
}

void SmallFileUnpacker::PushError(const char* text)
{
    auto item = std::make_unique<Decompressed>();
    item->error = text;
    queue_.Push(std::move(item));
}

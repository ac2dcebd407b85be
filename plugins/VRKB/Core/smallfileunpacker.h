#pragma once

// Unpacks a packed container of small files: a scrambled stream of blocks,
// each raw or FastLZ-compressed, each holding one named file. A worker thread
// runs Run; the script's thread takes the files in order with Next.
//
// Container (32-bit little-endian integers, positions from the data's first
// byte, "align" to a multiple of 4):
//   start at the offset, align; everything from there on is scrambled
//   blocks: blockSize (-1 ends), compressedSize (< 1: raw, blockSize bytes;
//           else that many FastLZ bytes), payload, align
//   payload: nameLength, name, align, contentLength, content, align; nothing
//           after

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "concurrentqueue.h"

// XORs the range with a keystream of 43 words drawn from MT19937 seeded with
// the range's length; its own inverse.
void Unscramble(uint8_t* data, size_t length);

class SmallFileUnpacker
{
public:
    // The data is untrusted: no block may decompress to more than this.
    static constexpr size_t kMaxBlockSize = 64u << 20;

    // A file (name, content), or an error (empty name and content, the text
    // in error).
    struct Decompressed
    {
        std::string name;
        std::string content;
        std::string error;
    };

    // offset is clamped to the data's length.
    SmallFileUnpacker(std::vector<uint8_t> data, size_t offset);
    virtual ~SmallFileUnpacker() = default;

    // The worker: unscrambles, unpacks and queues every file, and always ends
    // the stream, whatever fails on the way; frees the data when done.
    void Run();

    // Blocks until the worker queued an item; null is the end of the stream.
    std::unique_ptr<Decompressed> Next();

    // Any thread: the worker ends the stream before its next block.
    void Cancel() { cancelled_ = true; }

private:
    void Unpack();
    void PushFile(const std::vector<uint8_t>& payload);
    void PushError(const char* text);

    std::vector<uint8_t> data_;
    size_t offset_;
    ConcurrentQueue<std::unique_ptr<Decompressed>> queue_;
    std::atomic<bool> cancelled_{false};
};

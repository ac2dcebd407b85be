#pragma once

// Byte streams and a reader of little-endian values over them, for the packed
// files. Every read is exact: a read that cannot deliver its full count
// fails, and a length read from the data is checked against what remains
// before anything is allocated for it.

#include <cstddef>
#include <cstdint>
#include <string>

class IInputStream
{
public:
    virtual ~IInputStream() = default;
    // Copies up to count bytes; returns how many.
    virtual size_t Read(void* destination, size_t count) = 0;
    virtual void Seek(size_t position) = 0;
    virtual size_t Tell() const = 0;
    virtual size_t Length() const = 0;
};

// A stream over bytes it does not own.
class MemoryInputStream : public IInputStream
{
public:
    MemoryInputStream(const uint8_t* data, size_t length) : data_(data), length_(length) {}
    size_t Read(void* destination, size_t count) override;
    void Seek(size_t position) override; // clamped to the length
    size_t Tell() const override { return position_; }
    size_t Length() const override { return length_; }

private:
    const uint8_t* data_;
    size_t length_;
    size_t position_ = 0;
};

// Reads from a stream it does not own. Each read returns false when the
// stream cannot satisfy it; what it read up to then is consumed.
class BinaryReader
{
public:
    explicit BinaryReader(IInputStream* stream) : stream_(stream) {}
    virtual ~BinaryReader() = default;

    bool ReadByte(uint8_t* value);
    bool ReadInt32(int32_t* value);
    // A 32-bit length, then that many bytes; a negative length or one past
    // the end fails before the string grows.
    bool ReadString(std::string* value);
    bool ReadFully(void* destination, size_t count);
    // Skips bytes until the position is a multiple of n.
    bool Align(size_t n);

    size_t Remaining() const { return stream_->Length() - stream_->Tell(); }

private:
    IInputStream* stream_;
};

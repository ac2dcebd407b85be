#pragma once

// Bytes of the development link's messages and of the files it keeps:
// writers append at the end, readers consume from a read position. Integers
// and floats are 32-bit little-endian. A read past the end fails and leaves
// the position where it was, so outside bytes can be parsed without trust.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteBuffer
{
public:
    ByteBuffer() = default;
    ByteBuffer(const void* data, size_t size);

    void appendByte(unsigned char value);
    void appendInt(int32_t value);
    // The text and its terminating NUL.
    void appendString(const std::string& text);
    void appendBytes(const void* data, size_t size);

    bool readByte(unsigned char* value);
    bool readInt(int32_t* value);
    bool readFloat(float* value);
    // Up to the next NUL; the position moves past it. Fails when there is no
    // NUL before the end.
    bool readString(std::string* text);
    bool readBytes(void* out, size_t size);

    size_t size() const { return data_.size(); }
    const unsigned char* data() const { return data_.data(); }
    size_t position() const { return position_; }
    size_t remaining() const { return data_.size() - position_; }
    // Starts the buffer over, keeping its storage.
    void clear();

private:
    std::vector<unsigned char> data_;
    size_t position_ = 0;
};

/*
 * Reads little-endian integers and length-prefixed strings from an in-memory byte stream; a short
 * read fails rather than yielding partial data.
 */
#include "binaryreader.h"

#include <algorithm>
#include <cstring>

size_t MemoryInputStream::Read(void* destination, size_t count)
{
    // Clamped to what is left, so at the end nothing is copied and 0 is returned.
    const size_t n = std::min(count, length_ - position_);
    if (n)
        std::memcpy(destination, data_ + position_, n);
    position_ += n;
    return n;
}

void MemoryInputStream::Seek(size_t position)
{
    position_ = std::min(position, length_);
}

bool BinaryReader::ReadByte(uint8_t* value)
{
    return ReadFully(value, 1);
}

bool BinaryReader::ReadInt32(int32_t* value)
{
    uint8_t b[4];
    if (!ReadFully(b, sizeof b))
        return false;
    // Byte 0 is least significant; the top byte is widened first so its shift by 24 stays
    // unsigned.
    const uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    *value = static_cast<int32_t>(u);
    return true;
}

bool BinaryReader::ReadString(std::string* value)
{
    int32_t length = 0;
    if (!ReadInt32(&length) || length < 0 || static_cast<size_t>(length) > Remaining())
        return false;
    value->resize(static_cast<size_t>(length));
    return ReadFully(value->data(), value->size());
}

bool BinaryReader::ReadFully(void* destination, size_t count)
{
    return stream_->Read(destination, count) == count;
}

bool BinaryReader::Align(size_t n)
{
    uint8_t skipped;
    // At position 5 with n of 4 it consumes three bytes, failing if the stream ends first.
    while (stream_->Tell() % n != 0) {
        if (!ReadByte(&skipped))
            return false;
    }
    return true;
}

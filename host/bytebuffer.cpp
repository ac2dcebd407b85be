/*
 * Keeps a growing byte vector and one read position. Appends go to the end through appendBytes,
 * and reads either go through readBytes or search for a NUL; both check remaining() first, so a
 * short buffer fails without moving the position. Integers are built byte by byte, so the layout
 * does not depend on the host's byte order.
 */
#include "bytebuffer.h"

#include <cstring>

ByteBuffer::ByteBuffer(const void* data, size_t size)
{
    appendBytes(data, size);
}

void ByteBuffer::appendByte(unsigned char value)
{
    data_.push_back(value);
}

void ByteBuffer::appendInt(int32_t value)
{
    const uint32_t u = static_cast<uint32_t>(value);
    // Lowest byte first: -2 is 0xFFFFFFFE and goes out as FE FF FF FF, which readInt joins back
    // into -2.
    const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                    static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    appendBytes(bytes, 4);
}

void ByteBuffer::appendString(const std::string& text)
{
    // size() + 1 takes in the NUL that c_str() ends with, which readString needs to find the end.
    appendBytes(text.c_str(), text.size() + 1);
}

void ByteBuffer::appendBytes(const void* data, size_t size)
{
    // A zero-size append returns before the pointer is used, so data may then be null.
    if (size == 0)
        return;
    const auto* p = static_cast<const unsigned char*>(data);
    data_.insert(data_.end(), p, p + size);
}

bool ByteBuffer::readByte(unsigned char* value)
{
    return readBytes(value, 1);
}

bool ByteBuffer::readInt(int32_t* value)
{
    unsigned char b[4];
    if (!readBytes(b, 4))
        return false;
    *value = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

bool ByteBuffer::readFloat(float* value)
{
    int32_t bits;
    if (!readInt(&bits))
        return false;
    // The four bytes are taken as the float's bit pattern, not converted as a number.
    std::memcpy(value, &bits, 4);
    return true;
}

bool ByteBuffer::readString(std::string* text)
{
    if (remaining() == 0)
        return false;
    const unsigned char* start = data_.data() + position_;
    const void* nul = std::memchr(start, 0, remaining());
    if (!nul)
        return false;
    const size_t length = static_cast<const unsigned char*>(nul) - start;
    text->assign(reinterpret_cast<const char*>(start), length);
    // length + 1 also steps past the NUL: for "ab\0" the text is "ab" and the position moves by 3.
    position_ += length + 1;
    return true;
}

bool ByteBuffer::readBytes(void* out, size_t size)
{
    if (size > remaining())
        return false;
    if (size)
        std::memcpy(out, data_.data() + position_, size);
    position_ += size;
    return true;
}

void ByteBuffer::clear()
{
    data_.clear();
    position_ = 0;
}

#pragma once

// Builders of packed containers and FastLZ streams for the unpacker's tests.
// The scrambling here draws its keystream from std::mt19937, independently of
// the engine's generator.

#include <cstdint>
#include <random>
#include <string>

namespace packtest {

using Bytes = std::string; // binary-safe

inline void putInt32(Bytes& b, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

inline void align(Bytes& b)
{
    while (b.size() % 4)
        b.push_back('\0');
}

// One file as a block's payload holds it.
inline Bytes payload(const Bytes& name, const Bytes& content)
{
    Bytes p;
    putInt32(p, static_cast<int32_t>(name.size()));
    p += name;
    align(p);
    putInt32(p, static_cast<int32_t>(content.size()));
    p += content;
    align(p);
    return p;
}

// A FastLZ stream written instruction by instruction; decoded() is what it
// must decode to.
class FastLZWriter
{
public:
    explicit FastLZWriter(int level) : level_(level) {}

    // In runs of at most 32 bytes.
    FastLZWriter& literal(const Bytes& bytes)
    {
        for (size_t at = 0; at < bytes.size(); at += 32) {
            const Bytes run = bytes.substr(at, 32);
            ctrl(static_cast<int>(run.size()) - 1);
            stream_ += run;
            decoded_ += run;
        }
        return *this;
    }

    // length >= 3 (at most 264 at level 1); distance 1..8192 at level 1,
    // 1..73727 at level 2 (from 8192 on in the far form).
    FastLZWriter& match(size_t length, size_t distance)
    {
        size_t len = length - 2;
        size_t ofs = distance - 1;
        const bool far = level_ == 2 && ofs >= 8191;
        if (far)
            ofs -= 8191;
        const int high = far ? 31 : static_cast<int>(ofs >> 8);
        if (len < 7) {
            ctrl(static_cast<int>(len << 5) + high);
        } else {
            ctrl((7 << 5) + high);
            len -= 7;
            if (level_ == 2) {
                for (; len >= 255; len -= 255)
                    stream_.push_back('\xff');
            }
            stream_.push_back(static_cast<char>(len));
        }
        if (far) {
            stream_.push_back('\xff');
            stream_.push_back(static_cast<char>(ofs >> 8));
        }
        stream_.push_back(static_cast<char>(ofs & 255));
        // A match before the start (a broken stream) decodes to nothing.
        for (size_t i = 0; i < length && distance <= decoded_.size(); ++i)
            decoded_.push_back(decoded_[decoded_.size() - distance]);
        return *this;
    }

    FastLZWriter& raw(const Bytes& bytes) // anything, for broken streams
    {
        stream_ += bytes;
        return *this;
    }

    const Bytes& stream() const { return stream_; }
    const Bytes& decoded() const { return decoded_; }

private:
    void ctrl(int value)
    {
        // The first byte carries the level in its top bits.
        stream_.push_back(static_cast<char>(stream_.empty() ? value | (level_ - 1) << 5 : value));
    }

    int level_;
    Bytes stream_;
    Bytes decoded_;
};

// XORs bytes [from, end) with the keystream of a range that long.
inline void scramble(Bytes& data, size_t from)
{
    std::mt19937 mt(static_cast<uint32_t>(data.size() - from));
    uint32_t key[43];
    for (uint32_t& k : key)
        k = static_cast<uint32_t>(mt());
    for (size_t i = from; i < data.size(); ++i) {
        const size_t at = i - from;
        data[i] = static_cast<char>(data[i] ^ (key[(at / 4) % 43] >> (8 * (at % 4))));
    }
}

// A container body, block by block, then pack() scrambles it behind a prefix
// of bytes that are not looked at.
class Container
{
public:
    Container& raw(const Bytes& p)
    {
        putInt32(body_, static_cast<int32_t>(p.size()));
        putInt32(body_, 0);
        body_ += p;
        align(body_);
        return *this;
    }

    // The payload and its FastLZ stream (which need not decode to it).
    Container& fastlz(const Bytes& p, const Bytes& stream)
    {
        putInt32(body_, static_cast<int32_t>(p.size()));
        putInt32(body_, static_cast<int32_t>(stream.size()));
        body_ += stream;
        align(body_);
        return *this;
    }

    Container& int32(int32_t v)
    {
        putInt32(body_, v);
        return *this;
    }

    Container& bytes(const Bytes& b)
    {
        body_ += b;
        return *this;
    }

    Container& end() { return int32(-1); }

    // The prefix is followed by filler up to a multiple of 4, where the
    // scrambled body starts.
    Bytes pack(const Bytes& prefix = "") const
    {
        Bytes data = prefix;
        while (data.size() % 4)
            data.push_back('~');
        const size_t start = data.size();
        data += body_;
        scramble(data, start);
        return data;
    }

    const Bytes& body() const { return body_; }

private:
    Bytes body_;
};

} // namespace packtest

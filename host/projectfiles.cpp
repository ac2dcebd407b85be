#include "projectfiles.h"

#include "gvfs.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

class Reader
{
public:
    Reader(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    bool int32(int* out)
    {
        if (size_ - pos_ < 4)
            return false;
        const uint32_t v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 |
                           uint32_t(data_[pos_ + 2]) << 16 | uint32_t(data_[pos_ + 3]) << 24;
        pos_ += 4;
        *out = static_cast<int32_t>(v);
        return true;
    }

    bool float32(float* out)
    {
        int bits;
        if (!int32(&bits))
            return false;
        const uint32_t u = static_cast<uint32_t>(bits);
        std::memcpy(out, &u, 4);
        return true;
    }

    bool string(std::string* out)
    {
        const void* nul = std::memchr(data_ + pos_, 0, size_ - pos_);
        if (!nul)
            return false;
        const size_t len = static_cast<const unsigned char*>(nul) - (data_ + pos_);
        out->assign(reinterpret_cast<const char*>(data_ + pos_), len);
        pos_ += len + 1;
        return true;
    }

    size_t remaining() const { return size_ - pos_; }

private:
    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

bool ProjectProperties::parse(const unsigned char* data, size_t size, std::string* error)
{
    ProjectProperties p;
    Reader r(data ? data : reinterpret_cast<const unsigned char*>(""), data ? size : 0);
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        *this = ProjectProperties();
        return false;
    };

    int count = 0;
    if (!r.int32(&p.scaleMode) || !r.int32(&p.logicalWidth) || !r.int32(&p.logicalHeight) || !r.int32(&count))
        return fail("the file is shorter than its fields");
    // Each image scale takes at least a terminator and a float.
    if (count < 0 || static_cast<size_t>(count) > r.remaining() / 5)
        return fail("the image-scale count does not fit the file");
    p.imageScales.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::string suffix;
        float scale;
        if (!r.string(&suffix))
            return fail("an image-scale suffix has no terminator");
        if (!r.float32(&scale))
            return fail("the file is shorter than its fields");
        p.imageScales.emplace_back(std::move(suffix), scale);
    }
    if (!r.int32(&p.orientation) || !r.int32(&p.fps) || !r.int32(&p.retinaDisplay) || !r.int32(&p.autorotation) ||
        !r.int32(&p.mouseToTouch) || !r.int32(&p.touchToMouse) || !r.int32(&p.mouseTouchOrder))
        return fail("the file is shorter than its fields");
    *this = std::move(p);
    return true;
}

std::vector<std::string> readLuaFileNames(GFILE* file)
{
    std::vector<std::string> names;
    char line[1024];
    while (gvfs_fgets(line, sizeof(line), file)) {
        size_t len = std::strlen(line);
        if (len > 0 && line[len - 1] == '\n')
            line[--len] = '\0';
        if (len > 0 && line[len - 1] == '\r')
            line[--len] = '\0';
        if (len == 0)
            continue;
        names.emplace_back(line, len);
    }
    return names;
}

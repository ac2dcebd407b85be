#include "projectfiles.h"

#include "bytebuffer.h"
#include "gvfs.h"

#include <cstring>

bool ProjectProperties::parse(const unsigned char* data, size_t size, std::string* error)
{
    ProjectProperties p;
    ByteBuffer r(data, data ? size : 0);
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        *this = ProjectProperties();
        return false;
    };

    int count = 0;
    if (!r.readInt(&p.scaleMode) || !r.readInt(&p.logicalWidth) || !r.readInt(&p.logicalHeight) || !r.readInt(&count))
        return fail("the file is shorter than its fields");
    // Each image scale takes at least a terminator and a float.
    if (count < 0 || static_cast<size_t>(count) > r.remaining() / 5)
        return fail("the image-scale count does not fit the file");
    p.imageScales.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::string suffix;
        float scale;
        if (!r.readString(&suffix))
            return fail("an image-scale suffix has no terminator");
        if (!r.readFloat(&scale))
            return fail("the file is shorter than its fields");
        p.imageScales.emplace_back(std::move(suffix), scale);
    }
    if (!r.readInt(&p.orientation) || !r.readInt(&p.fps) || !r.readInt(&p.retinaDisplay) || !r.readInt(&p.autorotation) ||
        !r.readInt(&p.mouseToTouch) || !r.readInt(&p.touchToMouse) || !r.readInt(&p.mouseTouchOrder))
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

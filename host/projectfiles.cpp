/*
 * Reads a project's binary properties record and its list of Lua files, and checks that a listed
 * name is not a folder or other non-regular file. Properties are read into a local copy and moved
 * into the object only once every field has read; any failure resets the object to defaults and
 * gives a reason. The file list is read byte by byte, one name per line, skipping blank lines. A
 * bad line or a read error leaves the list empty.
 */
#include "projectfiles.h"

#include "bytebuffer.h"
#include "gpath.h"
#include "gvfs.h"

#include <sys/stat.h>

#include <cstring>

bool ProjectProperties::parse(const unsigned char* data, size_t size, std::string* error)
{
    ProjectProperties p;
    // A null data pointer reads as an empty buffer, so it fails at the first field.
    ByteBuffer r(data, data ? size : 0);
    // A failed parse leaves defaults, not the values held before the call.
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
    // The check above bounds this reserve: with 20 bytes left, at most 4 scales are accepted.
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
    int orientation;
    if (!r.readInt(&orientation) || !r.readInt(&p.fps) || !r.readInt(&p.retinaDisplay) || !r.readInt(&p.autorotation) ||
        !r.readInt(&p.mouseToTouch) || !r.readInt(&p.touchToMouse) || !r.readInt(&p.mouseTouchOrder))
        return fail("the file is shorter than its fields");
    p.orientation = static_cast<Orientation>(orientation);
    *this = std::move(p);
    return true;
}

bool readLuaFileNames(GFILE* file, std::vector<std::string>* names, std::string* error)
{
    names->clear();
    std::string line;
    int number = 1;
    bool nul = false;
    // Closes the current line, and runs at each newline and once at end of file, so a last line
    // with no newline still counts; a CRLF line loses its CR before the length check.
    auto finish = [&]() {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // An editor's UTF-8 mark before the first name is no part of it.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        if (nul || line.size() > kMaxLuaFileNameLength) {
            *error = "luafiles.txt: line " + std::to_string(number) +
                     (nul ? " holds a NUL byte" : " is longer than " + std::to_string(kMaxLuaFileNameLength) + " bytes");
            names->clear();
            return false;
        }
        if (!line.empty())
            names->push_back(line);
        line.clear();
        ++number;
        return true;
    };
    for (int c; (c = gvfs_fgetc(file)) != EOF;) {
        if (c == '\n') {
            if (!finish())
                return false;
            continue;
        }
        nul = nul || c == 0;
        // One byte past the limit is enough to refuse the line.
        if (line.size() <= kMaxLuaFileNameLength + 1)
            line.push_back(static_cast<char>(c));
    }
    if (gvfs_ferror(file)) {
        *error = "luafiles.txt: the file cannot be read";
        names->clear();
        return false;
    }
    // An empty file gives no names and succeeds.
    return finish();
}

bool checkLuaFileType(const std::string& name, std::string* error)
{
    const std::string real = gpath_transform(name.c_str());
    struct stat st;
    // A name with no real path, or one that cannot be stat'ed, passes here; only an existing entry
    // that is not a regular file is refused.
    if (real.empty() || ::stat(real.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return true;
    *error = "luafiles.txt: \"" + name + "\" is " + (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file");
    return false;
}

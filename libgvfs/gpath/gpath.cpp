/*
 * Maps program paths to native paths through numbered drives in process-wide tables, each drive
 * with prefixes, flags and a root. Setters lock the shared_mutex exclusively and lookups lock it
 * shared. A path starting with '/' is kept as it is. Otherwise the first drive whose prefix starts
 * the path has that prefix replaced by its root, and any other path gets the default drive's root
 * in front. Results too long for PATH_MAX come back empty, with errno set.
 */
#include "gpath.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

namespace {

struct Drive
{
    // Since the first match wins, a prefix sorts before the longer prefixes it starts: "a" is
    // tried before "ab".
    std::set<std::string> prefixes; // byte-wise ascending
    int flags = 0;
    std::string path;
};

std::shared_mutex s_lock;
std::map<int, Drive> s_drives;
int s_defaultDrive = 0;
int s_absolutePathFlags = 0;

// A result must fit PATH_MAX with its terminator, as the system calls need.
std::string fitted(std::string result)
{
    // PATH_MAX counts the terminator, so a result of exactly PATH_MAX characters is already
    // refused.
    if (result.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return std::string();
    }
    return result;
}

std::string join(const std::string& directory, const char* name)
{
    // Example: join("/data", "x.png") and join("/data/", "x.png") both give "/data/x.png"; an
    // empty directory gives the name alone.
    if (directory.empty())
        return name;
    const char last = directory.back();
    if (last == '/' || last == '\\')
        return directory + name;
    return directory + "/" + name;
}

// Caller holds s_lock. Returns the matching drive and the prefix length.
std::map<int, Drive>::const_iterator findDrive(const char* path, size_t* prefixLength)
{
    // Drives are tried in ascending id order, so a lower id's shorter prefix beats a longer one on
    // a higher id; an empty prefix matches every path.
    for (auto it = s_drives.begin(); it != s_drives.end(); ++it) {
        for (const std::string& prefix : it->second.prefixes) {
            if (std::strncmp(path, prefix.c_str(), prefix.size()) == 0) {
                *prefixLength = prefix.size();
                return it;
            }
        }
    }
    *prefixLength = 0;
    return s_drives.end();
}

[[noreturn]] void assertionFailed(const char* expression, const char* function, int line)
{
    // Same form as the engine's own assertions; this library stands alone.
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", __FILE__, line, function, expression);
    std::fflush(stderr);
    std::abort();
}

} // namespace

void gpath_init()
{
    std::unique_lock lock(s_lock);
    s_drives.clear();
    s_defaultDrive = 0;
    s_absolutePathFlags = 0;
}

void gpath_cleanup()
{
    std::unique_lock lock(s_lock);
    // Unlike gpath_init, this leaves the default drive and the absolute-path flags as they were.
    s_drives.clear();
}

void gpath_addDrivePrefix(int id, const char* prefix)
{
    std::unique_lock lock(s_lock);
    // operator[] creates the drive if it is new. A null prefix is stored as empty, and a repeated
    // prefix changes nothing.
    s_drives[id].prefixes.insert(prefix ? prefix : "");
}

void gpath_setDriveFlags(int id, int flags)
{
    std::unique_lock lock(s_lock);
    s_drives[id].flags = flags;
}

void gpath_setDriveRoot(int id, const char* path)
{
    std::unique_lock lock(s_lock);
    s_drives[id].path = path ? path : "";
}

void gpath_setResourceDirectory(const char* path)
{
    gpath_setDriveRoot(0, path);
}

void gpath_setDocumentsDirectory(const char* path)
{
    gpath_setDriveRoot(1, path);
}

void gpath_setTemporaryDirectory(const char* path)
{
    gpath_setDriveRoot(2, path);
}

void gpath_setDefaultDrive(int id)
{
    std::unique_lock lock(s_lock);
    s_defaultDrive = id;
}

void gpath_setAbsolutePathFlags(int flags)
{
    std::unique_lock lock(s_lock);
    s_absolutePathFlags = flags;
}

int gpath_getDriveFlags(int id)
{
    std::shared_lock lock(s_lock);
    // -1 stands for absolute paths, the drive gpath_getPathDrive reports for them; an unknown id
    // has flags 0.
    if (id == -1)
        return s_absolutePathFlags;
    auto it = s_drives.find(id);
    return it == s_drives.end() ? 0 : it->second.flags;
}

int gpath_getPathDrive(const char* path)
{
    if (!path || path[0] == '/')
        return -1;
    std::shared_lock lock(s_lock);
    size_t prefixLength;
    auto it = findDrive(path, &prefixLength);
    // An unmatched path counts as the default drive's, even if that drive was never set up.
    return it == s_drives.end() ? s_defaultDrive : it->first;
}

std::string gpath_transform(const char* path)
{
    if (!path) {
        errno = EINVAL;
        return std::string();
    }
    if (path[0] == '/')
        return fitted(path);

    std::shared_lock lock(s_lock);
    size_t prefixLength;
    auto it = findDrive(path, &prefixLength);
    if (it != s_drives.end())
        return fitted(join(it->second.path, path + prefixLength));

    // Any setter creates a drive, so one call for the default id is enough; with none, this
    // aborts.
    it = s_drives.find(s_defaultDrive);
    if (it == s_drives.end())
        assertionFailed("iter != s_drives.end()", "gpath_transform", __LINE__);
    return fitted(join(it->second.path, path));
}

std::string gpath_getNativePath(const char* path)
{
    return gpath_transform(path);
}

std::string gpath_join(const char* directory, const char* name)
{
    if (!directory || !name) {
        errno = EINVAL;
        return std::string();
    }
    return fitted(join(directory, name));
}

std::vector<std::string> gpath_getReadOnlyRoots()
{
    std::shared_lock lock(s_lock);
    std::vector<std::string> roots;
    for (const auto& [id, drive] : s_drives)
        if (drive.flags & GPATH_RO)
            roots.push_back(drive.path);
    return roots;
}

#include "playerfolders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "storefile.h"

namespace {

std::string createdTempDir;

// Makes the folder (and those above it) unless it is there; what names it
// in the message ("documents", ...).
bool makeDirectories(const char* what, const std::string& path, std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (std::filesystem::is_directory(path, ec))
        return true;
    if (std::filesystem::exists(path, ec))
        *error = std::string("the ") + what + " folder \"" + path + "\" is not a folder";
    else
        *error = std::string("cannot create the ") + what + " folder \"" + path + "\"" +
                 (ec ? ": " + ec.message() : std::string());
    return false;
}

// Whether path is folder or lies under it (links followed, even when path
// does not exist yet); folder is canonical.
bool insideFolder(const std::string& path, const std::string& folder)
{
    std::error_code ec;
    const std::string real = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec).string();
    return !ec && (real == folder || real.rfind(folder + "/", 0) == 0);
}

// The project's name keys its documents folder.
std::string projectName(const std::string& project)
{
    std::string name = std::filesystem::path(project).filename().string();
    return name.empty() ? "project" : name;
}

std::string defaultDocuments(const std::string& name)
{
    return storefile_dataFolder("velmora/" + name);
}

bool makeTempDir(std::string* path, std::string* error)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        *error = "cannot create a temporary folder under \"" + pattern + "\": " + std::strerror(errno);
        return false;
    }
    *path = buf.data();
    return true;
}

} // namespace

void removeTempDir()
{
    if (!createdTempDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(createdTempDir, ec);
        createdTempDir.clear();
    }
}

bool prepareFolders(PlayerOptions* options, host_Directories* dirs)
{
    // The working folder becomes the documents folder below: names given
    // relative to where the player was started are taken from there first.
    for (std::string* path : {&options->screenshot, &options->documents, &options->temp, &options->pictures}) {
        std::error_code ec;
        if (!path->empty())
            *path = std::filesystem::absolute(*path, ec).string();
    }
    // The development player receives its projects over the link.
    std::string project = options->player ? std::string() : options->project;
    if (!options->player) {
        std::error_code ec;
        if (!std::filesystem::is_directory(project, ec)) {
            std::fprintf(stderr, "velmora-player: the project folder \"%s\" does not exist or is not a folder\n",
                         project.c_str());
            return false;
        }
        // Without its list of scripts a project would run nothing at all.
        const std::string given = project;
        project = std::filesystem::canonical(project, ec).string();
        if (!std::filesystem::exists(project + "/luafiles.txt", ec)) {
            std::fprintf(stderr, "velmora-player: no luafiles.txt in %s: nothing to run\n", given.c_str());
            return false;
        }
    }

    dirs->resource = project;
    dirs->documents = !options->documents.empty() ? options->documents
                      : options->player            ? defaultDocuments("player")
                                                   : defaultDocuments(projectName(project));
    // The project is the read-only drive: a writable drive inside it would
    // refuse every write.
    for (const char* which : {"documents", "temporary"}) {
        const std::string& dir = which[0] == 'd' ? dirs->documents : options->temp;
        if (!project.empty() && !dir.empty() && insideFolder(dir, project)) {
            std::fprintf(stderr, "velmora-player: the %s folder \"%s\" lies inside the project folder, which is read-only\n",
                         which, dir.c_str());
            return false;
        }
    }
    std::string error;
    if (!makeDirectories("documents", dirs->documents, &error) ||
        (!options->pictures.empty() && !makeDirectories("pictures", options->pictures, &error))) {
        std::fprintf(stderr, "velmora-player: %s\n", error.c_str());
        return false;
    }
    if (options->temp.empty()) {
        if (!makeTempDir(&dirs->temporary, &error)) {
            std::fprintf(stderr, "velmora-player: %s\n", error.c_str());
            return false;
        }
        createdTempDir = dirs->temporary;
        std::atexit(removeTempDir);
    } else {
        dirs->temporary = options->temp;
        if (!makeDirectories("temporary", dirs->temporary, &error)) {
            std::fprintf(stderr, "velmora-player: %s\n", error.c_str());
            return false;
        }
    }

    // Native libraries (lfs, lsqlite3) take relative names against the
    // working folder: they land in the game's own writable folder, never in
    // the project.
    if (::chdir(dirs->documents.c_str()) != 0) {
        std::fprintf(stderr, "velmora-player: cannot enter the documents folder \"%s\": %s\n", dirs->documents.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

bool checkScreenshotPath(const std::string& path, std::string* error)
{
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(path, ec);
    const std::filesystem::path folder = file.parent_path();
    if (ec)
        *error = ec.message();
    else if (!file.has_filename() || std::filesystem::is_directory(file, ec))
        *error = "it is a folder";
    else if (!std::filesystem::is_directory(folder, ec))
        *error = "the folder \"" + folder.string() + "\" does not exist or is not a folder";
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        *error = "cannot write in the folder \"" + folder.string() + "\": " + std::strerror(errno);
    else
        return true;
    *error = "cannot write the screenshot \"" + path + "\": " + *error;
    return false;
}

#include "uicontrols.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "gpath.h"
#include "stringutil.h"

namespace kitui {

namespace {

bool isReadableFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// True once the player has set up its resource drive: before that (tests of
// the view layer alone) there is no project to look in.
bool hasResourceDrive()
{
    return gpath_getDriveFlags(0) != 0 && gpath_getPathDrive("|R|") == 0;
}

} // namespace

std::vector<std::string> kitArtFolders()
{
    // Never destroyed: nothing of the view layer is left for the exit handlers.
    static const auto* folders = new std::vector<std::string>([] {
        std::vector<std::string> found;
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            const std::filesystem::path installed = exe.parent_path() / VELMORA_KIT_ART_FROM_BINDIR;
            if (std::filesystem::is_directory(installed, ec))
                found.push_back(installed.lexically_normal().string());
        }
        found.emplace_back(VELMORA_KIT_ART_TREE);
        return found;
    }());
    return *folders;
}

std::string imageFile(const std::string& name)
{
    const std::string extension = lowerExtension(name);
    const bool named = extension == "png" || extension == "jpg" || extension == "jpeg";
    const std::string file = name + (named ? "" : ".png");
    const std::string project = "|R|" + file;
    if (hasResourceDrive() && isReadableFile(gpath_transform(project.c_str())))
        return project;
    for (const std::string& folder : kitArtFolders()) {
        const std::string path = folder + "/" + file;
        if (isReadableFile(path))
            return path;
    }
    return project;
}

} // namespace kitui

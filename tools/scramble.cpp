// velmora-scramble: scrambles a game project's code and asset files with the
// player's keys, or unscrambles them (the operation is its own inverse).

#include "gpath.h"
#include "gvfs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two files from the same folder always resolve the same way: lua files take the code key, and
// png, jpg, jpeg and wav files take the asset key. The extension is matched in any case, so
// "A.PNG" counts as an asset. Everything else is copied unchanged.
const char kUsage[] =
    "usage: velmora-scramble [--code-key HEX] [--asset-key HEX] [--type code|asset|plain] SOURCE DEST\n"
    "\n"
    "Writes SOURCE to DEST, scrambled with the player's keys; running it again on\n"
    "the result gives the plain files back. SOURCE is a file or a project folder.\n"
    "Files with the extension lua use the code key, png, jpg, jpeg and wav the\n"
    "asset key (the last extension, in any case); all other files are copied as\n"
    "they are. --type chooses the key of a single file instead of its extension.\n"
    "Keys are 32 hexadecimal digits; they default to the environment variables\n"
    "VELMORA_CODE_KEY and VELMORA_ASSET_KEY, and then to zero bytes.\n";

// Indexed by the file type that gvfs_fileType returns and that --type picks. main fills index 1
// from --code-key and index 2 from --asset-key, then fills the same two indexes from the
// environment where no option was given.
unsigned char s_keys[3][16]; // [type]: none, code, asset

// Appends to *data rather than replacing it, so each caller passes a fresh vector. A read error
// reported by ferror makes the result false even when some bytes were already appended.
bool readFile(const fs::path& path, std::vector<unsigned char>* data)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        data->insert(data->end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Written beside the destination and renamed over it, so a failure never
// leaves a partial file.
bool writeFile(const fs::path& path, const std::vector<unsigned char>& data)
{
    // The temporary name is the full destination name plus ".part", which keeps it in the same
    // folder. That lets rename replace the destination in one step.
    const fs::path temp = path.string() + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    // An empty input writes nothing but still leaves an empty file. The close result is checked
    // because buffered writes can fail only at fclose.
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    // errno is saved around remove so that the caller's strerror reports the write or rename
    // failure, not anything from the cleanup.
    const int saved = errno;
    std::remove(temp.c_str());
    errno = saved;
    return false;
}

bool convert(const fs::path& source, const fs::path& dest, int type)
{
    std::vector<unsigned char> data;
    if (!readFile(source, &data)) {
        std::fprintf(stderr, "velmora-scramble: %s: %s\n", source.c_str(), std::strerror(errno));
        return false;
    }
    // The same call both scrambles and unscrambles. Plain files and empty files are written back
    // byte for byte.
    if (type != GVFS_PLAIN_FILE && !data.empty())
        gvfs_scramble(s_keys[type], 0, data.data(), data.size());
    if (!writeFile(dest, data)) {
        std::fprintf(stderr, "velmora-scramble: %s: %s\n", dest.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// The type the player gives a file at this path inside a project.
int typeOf(const fs::path& relative)
{
    return gvfs_fileType(relative.c_str());
}

// True when every component of root is also the leading component of path. For example, root /a/b
// and path /a/b/c give true. Root /a/b and path /a/bc give false, because "b" and "bc" are
// compared as whole components rather than as text.
bool within(const fs::path& path, const fs::path& root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Relative names are on the resource drive, as inside a project.
    gpath_init();
    gpath_setDefaultDrive(0);

    // A key given on the command line wins, and marking it here stops the environment from
    // overriding it later.
    bool keySet[3] = {false, false, false};
    // The value -1 means no --type was given. The value -2 marks an unknown --type word, so
    // "--type foo" exits with status 2.
    int forcedType = -1;
    std::vector<const char*> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--code-key" || arg == "--asset-key") {
            const int type = arg == "--code-key" ? 1 : 2;
            if (i + 1 >= argc || !gvfs_parseKey(argv[++i], s_keys[type])) {
                std::fprintf(stderr, "velmora-scramble: %s needs 32 hexadecimal digits\n", arg.c_str());
                return 2;
            }
            keySet[type] = true;
        } else if (arg == "--type") {
            const std::string t = i + 1 < argc ? argv[++i] : "";
            forcedType = t == "code" ? GVFS_CODE_FILE : t == "asset" ? GVFS_ASSET_FILE : t == "plain" ? GVFS_PLAIN_FILE : -2;
            if (forcedType == -2) {
                std::fprintf(stderr, "velmora-scramble: --type is code, asset or plain\n");
                return 2;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "velmora-scramble: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            operands.push_back(argv[i]);
        }
    }
    // Exit status 2 is used for usage errors and 1 for failures while converting.
    if (operands.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* env[3] = {nullptr, "VELMORA_CODE_KEY", "VELMORA_ASSET_KEY"};
    for (int type = GVFS_CODE_FILE; type <= GVFS_ASSET_FILE; ++type) {
        const char* value = std::getenv(env[type]);
        // An environment variable that is set but empty is ignored, and the key stays as it was.
        if (!keySet[type] && value && *value && !gvfs_parseKey(value, s_keys[type])) {
            std::fprintf(stderr, "velmora-scramble: %s: expected 32 hexadecimal digits\n", env[type]);
            return 2;
        }
    }

    const fs::path source = operands[0];
    const fs::path dest = operands[1];
    std::error_code ec;
    if (!fs::exists(source, ec)) {
        std::fprintf(stderr, "velmora-scramble: %s: No such file or directory\n", source.c_str());
        return 1;
    }
    // weakly_canonical works even when DEST does not exist yet, and it resolves ".." and links on
    // the part that does exist. So "x/../src" and "src" are caught as the same path.
    const fs::path realSource = fs::weakly_canonical(source, ec);
    const fs::path realDest = fs::weakly_canonical(dest, ec);
    if (realSource == realDest) {
        std::fprintf(stderr, "velmora-scramble: SOURCE and DEST are the same\n");
        return 1;
    }

    if (!fs::is_directory(source, ec)) {
        // For a single file only the file name decides the type, because its folders outside a
        // project mean nothing to the player.
        const int type = forcedType >= 0 ? forcedType : typeOf(source.filename());
        return convert(source, dest, type) ? 0 : 1;
    }

    // Refused because the recursive walk below would otherwise visit the files it is writing into
    // DEST.
    if (within(realDest, realSource)) {
        std::fprintf(stderr, "velmora-scramble: DEST lies inside SOURCE\n");
        return 1;
    }
    bool ok = true;
    for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path relative = fs::relative(it->path(), source, ec);
        const fs::path target = dest / relative;
        if (it->is_directory(ec)) {
            fs::create_directories(target, ec);
        } else if (it->is_regular_file(ec)) {
            fs::create_directories(target.parent_path(), ec);
            // convert is evaluated before "&& ok", so a failed file does not stop the rest from
            // being converted. A failure still makes the exit status 1.
            ok = convert(it->path(), target, forcedType >= 0 ? forcedType : typeOf(relative)) && ok;
        }
        // Unlike a file that fails to convert, a filesystem error from the walk or from creating
        // folders stops the whole run.
        if (ec) {
            std::fprintf(stderr, "velmora-scramble: %s: %s\n", it->path().c_str(), ec.message().c_str());
            return 1;
        }
    }
    if (ec) {
        std::fprintf(stderr, "velmora-scramble: %s: %s\n", source.c_str(), ec.message().c_str());
        return 1;
    }
    return ok ? 0 : 1;
}

// velmora-link: a development machine for the player's link (velmora-player
// --player). Sends a project folder (only the files whose digest differs from
// the player's copy), plays it and prints what the scripts print. Commands on
// standard input, one a line: "r" sends the changed files and plays again,
// "s" stops, "q" quits. With --once it plays, prints for --seconds and quits.

#include <poll.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "linkclient.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace devlink;

namespace {

// Fails when the file cannot be opened, because the stream is then failed without having reached
// end of file. Reading to the end sets the fail bit as well, so eof is what marks a full read.
std::string readFile(const fs::path& path, bool* ok)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    *ok = static_cast<bool>(in) || in.eof();
    return bytes;
}

// Returns the raw digest bytes, 16 for MD5, rather than hex text, because linkFileList hands back
// the player's digests in that form.
std::string md5(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

// The payload is the command byte, the name, then a NUL. For example, named(kFile, "a.lua")
// followed by the contents gives kFile, "a.lua", '\0' and then the file's bytes.
std::string named(Command command, const std::string& name)
{
    std::string payload(1, static_cast<char>(command));
    payload += name;
    payload.push_back('\0');
    return payload;
}

// Sends what differs from the player's copy and deletes what the project no
// longer has; returns the number of files sent, -1 when the link failed.
int synchronise(Link& link, const fs::path& project)
{
    std::map<std::string, std::string> remote;
    std::set<std::string> remoteFolders;
    if (!linkFileList(link, &remote, &remoteFolders))
        return -1;
    int sent = 0;
    std::set<std::string> local;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(project, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // generic_string uses "/" separators, so on every host the key matches the player's
        // relative paths in remote and remoteFolders.
        const std::string relative = it->path().lexically_relative(project).generic_string();
        // The recursive iterator yields a folder before anything inside it, so the folder is
        // created on the player before its files arrive.
        if (it->is_directory(ec)) {
            if (!remoteFolders.count(relative) && !link.command(named(kCreateFolder, relative)))
                return -1;
            continue;
        }
        if (!it->is_regular_file(ec))
            continue;
        bool ok = false;
        const std::string bytes = readFile(it->path(), &ok);
        if (!ok) {
            std::fprintf(stderr, "velmora-link: cannot read %s\n", it->path().c_str());
            continue;
        }
        local.insert(relative);
        auto found = remote.find(relative);
        // An unchanged file is skipped but is still recorded in local, so the loop below keeps it
        // on the player.
        if (found != remote.end() && found->second == md5(bytes))
            continue;
        if (!link.command(named(kFile, relative) + bytes))
            return -1;
        ++sent;
    }
    for (const auto& [name, digest] : remote) {
        // The player keeps the list and settings of the last play beside the files.
        if (!local.count(name) && !link.command(named(kDeleteFile, name)))
            return -1;
    }
    return sent;
}

bool play(Link& link, const fs::path& project)
{
    bool ok = false;
    const std::string properties = readFile(project / "properties.bin", &ok);
    // properties.bin is optional. It is sent only when it could be read and is not empty;
    // otherwise play goes straight on.
    if (ok && !properties.empty() && !link.command(std::string(1, static_cast<char>(kProperties)) + properties))
        return false;
    std::ifstream list(project / "luafiles.txt");
    std::string payload(1, static_cast<char>(kPlay));
    std::string line;
    while (std::getline(list, line)) {
        // Trailing "\r" is dropped so luafiles.txt saved with Windows line endings gives clean
        // names. For example, "main.lua\r\n\r\nlib.lua" becomes kPlay, "main.lua\0lib.lua\0",
        // because blank lines are skipped.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            payload += line + '\0';
    }
    return link.command(payload);
}

const char kUsage[] =
    "usage: velmora-link [--host ADDR] [--port N] [--name NAME] [--once] [--seconds S] PROJECT\n"
    "Sends PROJECT to a development player (velmora-player --player), plays it and prints its output.\n"
    "Commands on standard input: r (send the changed files and play again), s (stop), q (quit).\n";

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1", name, projectArg;
    int port = 15000;
    bool once = false;
    double seconds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A missing value exits the whole program with status 2 from inside the parsing loop.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmora-link: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--host")
            host = value();
        else if (a == "--port") {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // For example, "80x" leaves *end on "x" and "0" is below the range, so both are
            // rejected.
            if (v.empty() || *end || n < 1 || n > 65535) {
                std::fprintf(stderr, "velmora-link: --port needs a port number from 1 to 65535, not \"%s\"\n%s",
                             v.c_str(), kUsage);
                return 2;
            }
            port = static_cast<int>(n);
        }
        else if (a == "--name")
            name = value();
        else if (a == "--once")
            once = true;
        else if (a == "--seconds")
            seconds = std::atof(value().c_str());
        else if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "velmora-link: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else
            projectArg = a;
    }
    std::error_code ec;
    if (projectArg.empty()) {
        std::fprintf(stderr, "velmora-link: give a project folder\n%s", kUsage);
        return 2;
    }
    if (!fs::is_directory(projectArg, ec)) {
        std::fprintf(stderr, "velmora-link: the project folder \"%s\" does not exist or is not a folder\n",
                     projectArg.c_str());
        return 1;
    }
    // Canonicalising first makes filename() give the real folder name. For example, "./" run
    // inside /work/game names the project "game" instead of an empty name.
    const fs::path project = fs::canonical(projectArg, ec);
    if (!fs::exists(project / "luafiles.txt", ec)) {
        std::fprintf(stderr, "velmora-link: no luafiles.txt in %s: nothing to run\n", projectArg.c_str());
        return 1;
    }
    if (name.empty())
        name = project.filename().string();

    Link link;
    std::string error;
    if (!link.connectTo(host, port, &error)) {
        std::fprintf(stderr, "velmora-link: %s\n", error.c_str());
        return 1;
    }
    auto lost = [] {
        std::fprintf(stderr, "velmora-link: the player closed the link\n");
        return 1;
    };
    auto sendAndPlay = [&]() {
        const int sent = synchronise(link, project);
        if (sent < 0)
            return false;
        std::fprintf(stderr, "velmora-link: %d file%s sent; playing %s\n", sent, sent == 1 ? "" : "s",
                     name.c_str());
        return play(link, project);
    };
    if (!link.command(named(kSetProjectName, name)) || !sendAndPlay())
        return lost();

    // The deadline is used only with --once, where poll is given the milliseconds left and the
    // loop ends once none remain.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool input = !once;
    for (;;) {
        pollfd fds[2] = {{link.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int timeout = -1;
        if (once) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            timeout = static_cast<int>(left.count());
        }
        // When input is false, only the link is polled, so a closed standard input no longer wakes
        // the loop. An EINTR falls through and the loop runs again.
        if (poll(fds, input ? 2 : 1, timeout) < 0 && errno != EINTR)
            return 1;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !link.pump())
            return lost();
        if (input && (fds[1].revents & (POLLIN | POLLHUP))) {
            std::string line;
            char c;
            ssize_t n;
            // Standard input is read one byte at a time, so nothing past the newline is buffered
            // where the next poll could not see it.
            while ((n = read(STDIN_FILENO, &c, 1)) == 1 && c != '\n')
                line += c;
            if (n <= 0 && line.empty()) {
                input = false; // standard input closed: keep printing
                continue;
            }
            if (line == "q")
                break;
            if (line == "s" && !link.command(std::string(1, static_cast<char>(kStop))))
                return lost();
            // The player is stopped before the changed files are sent and the project is played
            // again.
            if (line == "r" && (!link.command(std::string(1, static_cast<char>(kStop))) || !sendAndPlay()))
                return lost();
        }
    }
    // The player is told to stop on the way out. The result is ignored because the program ends
    // either way.
    link.command(std::string(1, static_cast<char>(kStop)));
    return 0;
}

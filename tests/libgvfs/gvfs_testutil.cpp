/*
 * Helpers shared by the gvfs tests. Files are read and written whole with the standard library,
 * and a gvfs stream is read to its end in pieces of a chosen size. EngineFiles gives each test its
 * own temporary folder with three drive roots, starts gvfs and sets both keys. TearDown resets the
 * keys, cleans up gvfs and gpath, and removes the folder. The counting hooks pass each call
 * straight to the system call and tally it in g_counts.
 */
#include "gvfs_testutil.h"

#include "testutil/drives.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace gvfstest {

// The keys the scrambled fixtures were made with; tests compare parsed and on-disk bytes against
// them.
const unsigned char kCodeKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                    0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
const unsigned char kAssetKey[16] = {0xa5, 0xc3, 0xe1, 0xf0, 0x0f, 0x1e, 0x3c, 0x5a,
                                     0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0xee};

HookCounts g_counts;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeAll(const fs::path& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Reading stops at the first zero return from gvfs_fread, so end of file and a read error both
// simply end the result.
std::string readStream(GFILE* f, size_t piece)
{
    std::string result;
    std::vector<char> buf(piece);
    size_t n;
    while ((n = gvfs_fread(buf.data(), 1, piece, f)) > 0)
        result.append(buf.data(), n);
    return result;
}

void EngineFiles::SetUp()
{
    // mkdtemp rewrites the Xs in place, so the array must be writable and holds the created
    // folder's name afterwards.
    char pattern[] = "/tmp/gvfs-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    assets = root / "assets";
    documents = root / "documents";
    temp = root / "temp";
    fs::create_directories(assets);
    fs::create_directories(documents);
    fs::create_directories(temp);

    // The drives are set before gvfs_init and the keys after it, in the order the host uses.
    testutil::setUpDrives(assets.c_str(), documents.c_str(), temp.c_str());

    gvfs_init();
    gvfs_setCodeKey(kCodeKey);
    gvfs_setAssetKey(kAssetKey);
}

void EngineFiles::TearDown()
{
    // The keys are reset before gvfs_cleanup, so no key is left for the next test.
    const unsigned char zero[16] = {};
    gvfs_setCodeKey(zero);
    gvfs_setAssetKey(zero);
    gvfs_cleanup();
    gpath_cleanup();
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root, ec);
}

namespace {

int countOpen(const char* path, int flags, int mode)
{
    ++g_counts.open;
    return ::open(path, flags, mode);
}

int countClose(int fd)
{
    ++g_counts.close;
    return ::close(fd);
}

long countRead(int fd, void* buf, size_t n)
{
    ++g_counts.read;
    return ::read(fd, buf, n);
}

long countWrite(int fd, const void* buf, size_t n)
{
    ++g_counts.write;
    // writeSizes records each write's byte count, so tests can check how output was split.
    g_counts.writeSizes.push_back(n);
    return ::write(fd, buf, n);
}

int64_t countLseek(int fd, int64_t offset, int whence)
{
    ++g_counts.lseek;
    return ::lseek(fd, offset, whence);
}

} // namespace

void installCountingHooks()
{
    // The counts are reset before the hooks go in, so each test counts from zero.
    g_counts = HookCounts();
    gvfs_setHooks(countOpen, countClose, countRead, countWrite, countLseek);
}

} // namespace gvfstest

// The stream library: records, buffering, push-back and seeking over the
// installed hooks.

#include "gvfs.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <unistd.h>

namespace {

// Stream state bits kept in GFILE::flags. A flags value of 0 marks a closed record. A value of 1
// (SLBF alone) marks a record that sfp or gvfs_freopen has reserved but not yet attached: freopen
// treats it as not open, and the walk callbacks skip it because SWR is clear.
enum : uint16_t
{
    SLBF = 0x0001, // line buffered
    SNBF = 0x0002, // unbuffered
    SRD = 0x0004,  // reading (or read-only)
    SWR = 0x0008,  // writing (or write-only)
    SRW = 0x0010,  // open for reading and writing
    SEOF = 0x0020,
    SERR = 0x0040,
    SMBF = 0x0080, // buffer owned by the stream
    SNPT = 0x0800, // no seek optimisation
    // Set only by hookSeek, when offset holds the descriptor position the seek hook reported.
    // Reads advance it, while writes and failures clear it, so gvfs_ftell can often skip a seek
    // call.
    SOFF = 0x1000, // offset cached
    SIGN = 0x8000, // ignore on walks
};

// Default buffer size, used by makebuf and as the fallback size in gvfs_setvbuf.
constexpr int kBufferSize = 1024;
// Size that push-back grows to once the 3 built-in ubuf bytes are full.
constexpr int kPushBackStart = 1024;
constexpr int kMaxDescriptor = 32768; // the record keeps descriptors in 16 bits

// Loaded fresh on every call, so gvfs_setHooks takes effect on streams that are already open; a
// stream keeps its descriptor but not the hooks it was opened with.
std::atomic<gvfs_OpenHook> s_open{nullptr};
std::atomic<gvfs_CloseHook> s_close{nullptr};
std::atomic<gvfs_ReadHook> s_read{nullptr};
std::atomic<gvfs_WriteHook> s_write{nullptr};
std::atomic<gvfs_LseekHook> s_lseek{nullptr};

} // namespace

// One stream record, reused and never freed. While reading, r bytes remain after p. While writing,
// the bytes from base to p are output that is not yet flushed.
struct GFILE
{
    unsigned char* p = nullptr; // current position in the buffer
    int r = 0;                  // bytes left to read
    uint16_t flags = 0;
    // Truncated to 16 bits, which is why openInto refuses descriptors at or above kMaxDescriptor.
    int16_t file = -1;
    unsigned char* base = nullptr;
    int size = 0;

    // attach points cookie at the record itself and the four functions at the hook wrappers, so
    // each wrapper finds its descriptor and cached offset through the cookie.
    void* cookie = nullptr;
    int (*closefn)(void*) = nullptr;
    long (*readfn)(void*, char*, int) = nullptr;
    int64_t (*seekfn)(void*, int64_t, int) = nullptr;
    long (*writefn)(void*, const char*, int) = nullptr;

    // push-back buffer; while it is in use, up/ur save the buffer's p/r
    unsigned char* ubBase = nullptr;
    int ubSize = 0;
    unsigned char* up = nullptr;
    int ur = 0;
    // Meaningful only while SOFF is set.
    int64_t offset = 0;

    // ubuf is the built-in push-back space, filled from its last byte downwards. nbuf is the
    // one-byte buffer of an unbuffered stream.
    unsigned char ubuf[3] = {};
    unsigned char nbuf[1] = {};

    // Reserved in the pool; read by other threads looking for a free record.
    std::atomic<bool> used{false};
};

namespace {

// A run of records in the pool list. The list starts with the 3 standard records, then 17 static
// ones, then heap blocks of 10 that sfp appends.
struct Block
{
    Block* next;
    int count;
    GFILE* records;
};

// Guards reserving and releasing records (used, flags) and the next links of the blocks.
std::mutex s_listLock;
GFILE s_stdRecords[3];
GFILE s_staticRecords[17];
Block s_staticBlock{nullptr, 17, s_staticRecords};
Block s_stdBlock{&s_staticBlock, 3, s_stdRecords};
std::once_flag s_initOnce;

// A successful read advances the cached offset only while it is valid. A failure drops it, because
// the descriptor position is then unknown.
long hookRead(void* cookie, char* buf, int n)
{
    GFILE* fp = static_cast<GFILE*>(cookie);
    gvfs_ReadHook hook = s_read.load();
    if (!hook) {
        errno = ENOSYS;
        fp->flags &= ~SOFF;
        return -1;
    }
    long ret = hook(fp->file, buf, static_cast<size_t>(n));
    if (ret >= 0) {
        if (fp->flags & SOFF)
            fp->offset += ret;
    } else {
        fp->flags &= ~SOFF;
    }
    return ret;
}

long hookWrite(void* cookie, const char* buf, int n)
{
    GFILE* fp = static_cast<GFILE*>(cookie);
    // A write moves the position without this record tracking it, so the cached offset is dropped
    // before anything else, even when no hook is installed.
    fp->flags &= ~SOFF;
    gvfs_WriteHook hook = s_write.load();
    if (!hook) {
        errno = ENOSYS;
        return -1;
    }
    return hook(fp->file, buf, static_cast<size_t>(n));
}

// The only place SOFF is set: the hook's result becomes the cached offset. For example, a seek to
// the end of a 500-byte file caches 500.
int64_t hookSeek(void* cookie, int64_t offset, int whence)
{
    GFILE* fp = static_cast<GFILE*>(cookie);
    gvfs_LseekHook hook = s_lseek.load();
    int64_t ret = -1;
    if (hook)
        ret = hook(fp->file, offset, whence);
    else
        errno = ENOSYS;
    if (ret == -1) {
        fp->flags &= ~SOFF;
    } else {
        fp->flags |= SOFF;
        fp->offset = ret;
    }
    return ret;
}

int hookClose(void* cookie)
{
    GFILE* fp = static_cast<GFILE*>(cookie);
    gvfs_CloseHook hook = s_close.load();
    if (!hook) {
        errno = ENOSYS;
        return -1;
    }
    return hook(fp->file);
}

// Always passes mode 0666; what a created file's permissions become is up to the hook.
int openThroughHook(const char* path, int oflags)
{
    gvfs_OpenHook hook = s_open.load();
    if (!hook) {
        errno = ENOSYS;
        return -1;
    }
    return hook(path, oflags, 0666);
}

// Used on error paths: it keeps the errno of the failure being reported rather than whatever the
// close sets.
void closeThroughHook(int fd)
{
    const int saved = errno;
    if (gvfs_CloseHook hook = s_close.load())
        hook(fd);
    errno = saved;
}

// Leaves flags, cookie and the functions alone; callers set flags right after, through attach or
// releaseRecord.
void resetRecord(GFILE* fp)
{
    fp->p = nullptr;
    fp->r = 0;
    fp->file = -1;
    fp->base = nullptr;
    fp->size = 0;
    fp->ubBase = nullptr;
    fp->ubSize = 0;
    fp->up = nullptr;
    fp->ur = 0;
    fp->offset = 0;
}

void attach(GFILE* fp, int fd, uint16_t flags)
{
    fp->file = static_cast<int16_t>(fd);
    fp->flags = flags;
    fp->cookie = fp;
    fp->closefn = hookClose;
    fp->readfn = hookRead;
    fp->seekfn = hookSeek;
    fp->writefn = hookWrite;
}

// Done under the list lock so that sfp never sees flags and used changing halfway.
void releaseRecord(GFILE* fp)
{
    std::lock_guard lock(s_listLock);
    fp->flags = 0;
    fp->used = false;
}

bool hasUb(const GFILE* fp)
{
    return fp->ubBase != nullptr;
}

// The built-in ubuf is part of the record and is never freed; only a grown heap push-back buffer
// is. p and r are not restored from up and ur here.
void freeUb(GFILE* fp)
{
    if (fp->ubBase && fp->ubBase != fp->ubuf)
        std::free(fp->ubBase);
    fp->ubBase = nullptr;
    fp->ubSize = 0;
}

// Flushes pending output. Unwritten bytes stay in the buffer.
int sflush(GFILE* fp)
{
    // Only a stream that is currently writing and has a buffer holds output; a reading stream's
    // buffer holds input and must never be written out.
    if (!(fp->flags & SWR) || !fp->base)
        return 0;
    unsigned char* q = fp->base;
    int n = static_cast<int>(fp->p - fp->base);
    // p is reset before the loop. On failure the unwritten tail moves to the front, so a later
    // flush resends exactly those bytes: with 100 pending and 60 written before the failure, 40
    // bytes are left at base and p = base + 40.
    fp->p = fp->base;
    while (n > 0) {
        // A write that returns zero counts as a failure too, which keeps the loop from spinning.
        long t = fp->writefn ? fp->writefn(fp->cookie, reinterpret_cast<char*>(q), n) : -1;
        if (t <= 0) {
            fp->flags |= SERR;
            std::memmove(fp->base, q, static_cast<size_t>(n));
            fp->p = fp->base + n;
            return EOF;
        }
        q += t;
        n -= static_cast<int>(t);
    }
    return 0;
}

// Calls f on every open record and ORs the results, so a single EOF from sflush makes the total
// nonzero.
template <typename F>
int walk(F f)
{
    int ret = 0;
    // Blocks are never freed, so the walk needs the lock only to read the links.
    Block* b;
    {
        std::lock_guard lock(s_listLock);
        b = &s_stdBlock;
    }
    while (b) {
        for (int i = 0; i < b->count; ++i) {
            GFILE* fp = &b->records[i];
            // Skips free records, closed ones (flags 0) and those marked SIGN.
            if (fp->used && fp->flags != 0 && !(fp->flags & SIGN))
                ret |= f(fp);
        }
        std::lock_guard lock(s_listLock);
        b = b->next;
    }
    return ret;
}

int flushAll()
{
    return walk([](GFILE* fp) { return (fp->flags & SWR) ? sflush(fp) : 0; });
}

// Registered once with atexit by ensureInit, so buffered output reaches the hooks at normal exit.
void flushAtExit()
{
    flushAll();
}

// Runs once, from any entry point that may touch the standard records. Descriptor 0 reads, 1
// writes line buffered and 2 writes unbuffered, all through the hooks like any other stream.
void ensureInit()
{
    std::call_once(s_initOnce, [] {
        for (GFILE& rec : s_stdRecords)
            rec.used = true;
        attach(&s_stdRecords[0], 0, SRD);
        attach(&s_stdRecords[1], 1, SWR | SLBF);
        attach(&s_stdRecords[2], 2, SWR | SNBF);
        std::atexit(flushAtExit);
    });
}

// Reserves the first free record under the lock, with flags = 1 meaning taken but not open. When
// every record is in use, it allocates a new block outside the lock, returns its first record
// already reserved, and leaves the other nine free for later calls.
GFILE* sfp()
{
    ensureInit();
    {
        std::lock_guard lock(s_listLock);
        for (Block* b = &s_stdBlock; b; b = b->next) {
            for (int i = 0; i < b->count; ++i) {
                GFILE* fp = &b->records[i];
                if (!fp->used) {
                    fp->used = true;
                    fp->flags = 1;
                    resetRecord(fp);
                    return fp;
                }
            }
        }
    }
    // Every record is in use: add a block of 10, allocated as one piece.
    struct Storage
    {
        Block block;
        GFILE records[10];
    };
    // Uses nothrow so that running out of memory is reported as ENOMEM and a null result, as the
    // other failures are.
    Storage* s = new (std::nothrow) Storage;
    if (!s) {
        errno = ENOMEM;
        return nullptr;
    }
    s->block = Block{nullptr, 10, s->records};
    GFILE* fp = &s->records[0];
    fp->used = true;
    fp->flags = 1;
    std::lock_guard lock(s_listLock);
    // The new block goes at the tail of the list, so the walks and searches reach it after every
    // older record.
    Block* last = &s_stdBlock;
    while (last->next)
        last = last->next;
    last->next = &s->block;
    return fp;
}

// Gives a stream its first buffer on demand: 1024 heap bytes owned by the stream. If the stream is
// unbuffered, or the malloc fails, it uses the one-byte nbuf instead, and a failed malloc also
// makes it SNBF.
void makebuf(GFILE* fp)
{
    if (!(fp->flags & SNBF)) {
        if (auto* b = static_cast<unsigned char*>(std::malloc(kBufferSize))) {
            fp->flags |= SMBF;
            fp->base = fp->p = b;
            fp->size = kBufferSize;
            return;
        }
        fp->flags |= SNBF;
    }
    fp->base = fp->p = fp->nbuf;
    fp->size = 1;
}

// A read from a stream opened only for writing, or the other way round.
int wrongDirection(GFILE* fp)
{
    errno = EBADF;
    fp->flags |= SERR;
    return EOF;
}

// Refills the read buffer. Returns 0, or EOF at end of file or on error.
int srefill(GFILE* fp)
{
    // r is cleared first, so every EOF return leaves no readable bytes behind.
    fp->r = 0;
    if (fp->flags & SEOF)
        return EOF;
    // A read/write stream switches from writing to reading here, flushing first; a stream opened
    // only for writing fails with EBADF.
    if (!(fp->flags & SRD)) {
        if (!(fp->flags & SRW))
            return wrongDirection(fp);
        if (fp->flags & SWR) {
            if (sflush(fp))
                return EOF;
            fp->flags &= ~SWR;
        }
        fp->flags |= SRD;
    } else if (hasUb(fp)) {
        freeUb(fp);
        if ((fp->r = fp->ur) != 0) {
            fp->p = fp->up;
            return 0;
        }
    }
    if (!fp->base)
        makebuf(fp);
    // Interactive input: show pending prompts first.
    if (fp->flags & (SLBF | SNBF))
        walk([](GFILE* f) { return (f->flags & (SLBF | SWR)) == (SLBF | SWR) ? sflush(f) : 0; });
    fp->p = fp->base;
    // A missing read function is treated as a read error.
    long n = fp->readfn ? fp->readfn(fp->cookie, reinterpret_cast<char*>(fp->base), fp->size) : -1;
    // A read of 0 means end of file and sets SEOF; a negative read sets SERR.
    if (n <= 0) {
        if (n == 0)
            fp->flags |= SEOF;
        else
            fp->flags |= SERR;
        fp->r = 0;
        return EOF;
    }
    fp->r = static_cast<int>(n);
    return 0;
}

// Prepares a stream for writing.
int swsetup(GFILE* fp)
{
    // Switching a read/write stream from reading drops its unread input and push-back and clears
    // end of file. p goes back to base, so the buffer starts empty for output; no seek is made
    // here.
    if (!(fp->flags & SWR)) {
        if (!(fp->flags & SRW))
            return wrongDirection(fp);
        if (fp->flags & SRD) {
            if (hasUb(fp))
                freeUb(fp);
            fp->flags &= ~(SRD | SEOF);
            fp->r = 0;
            fp->p = fp->base;
        }
        fp->flags |= SWR;
    }
    if (!fp->base)
        makebuf(fp);
    return 0;
}

// Writes len bytes; returns how many of them were accepted.
size_t sputn(GFILE* fp, const unsigned char* data, size_t len)
{
    if (swsetup(fp))
        return 0;
    size_t done = 0;
    // Unbuffered output goes straight to writefn in chunks of at most INT_MAX bytes. On a failure
    // the count of bytes already accepted is returned.
    if (fp->flags & SNBF) {
        while (done < len) {
            const int chunk = static_cast<int>(len - done > INT_MAX ? INT_MAX : len - done);
            long t = fp->writefn ? fp->writefn(fp->cookie, reinterpret_cast<const char*>(data + done), chunk) : -1;
            if (t <= 0) {
                fp->flags |= SERR;
                return done;
            }
            done += static_cast<size_t>(t);
        }
        return done;
    }
    // Line buffering: everything up to the last newline goes out now.
    size_t lineEnd = 0;
    // lineEnd counts the bytes up to and including the last newline, and is 0 when there is none:
    // "ab\ncd" gives 3.
    if (fp->flags & SLBF) {
        for (size_t i = len; i > 0; --i) {
            if (data[i - 1] == '\n') {
                lineEnd = i;
                break;
            }
        }
    }
    while (done < len) {
        const size_t room = static_cast<size_t>(fp->size - (fp->p - fp->base));
        // When the buffer is full it is flushed and the copy retried. A failed flush returns the
        // bytes copied so far, some of which may still sit in the buffer.
        if (room == 0) {
            if (sflush(fp))
                return done;
            continue;
        }
        size_t chunk = room < len - done ? room : len - done;
        // The chunk stops at lineEnd so the flush comes right after the newline. With "ab\ncd" and
        // room to spare, 3 bytes are copied and flushed, then "cd" stays buffered.
        if (done < lineEnd && chunk > lineEnd - done)
            chunk = lineEnd - done;
        std::memcpy(fp->p, data + done, chunk);
        fp->p += chunk;
        done += chunk;
        if (done == lineEnd && sflush(fp)) {
            // What is still pending was not written.
            const size_t pending = static_cast<size_t>(fp->p - fp->base);
            // This call's bytes are the last ones pending, so the accepted count is done minus
            // pending, floored at 0. If older bytes are also pending, pending >= done and the
            // result is 0.
            return pending >= done ? 0 : done - pending;
        }
    }
    return done;
}

// The bytes of count items of size; false, with the stream's error set,
// when that does not fit in a size_t.
bool itemBytes(GFILE* fp, size_t size, size_t count, size_t* out)
{
    // A count of 0 skips the division and gives 0 bytes.
    if (count != 0 && size > SIZE_MAX / count) {
        errno = EINVAL;
        fp->flags |= SERR;
        return false;
    }
    *out = size * count;
    return true;
}

// Open mode to stream flags and open flags; 0 for a bad mode.
uint16_t parseMode(const char* mode, int* oflags)
{
    // A null mode reaches the default case before mode[1] is read.
    uint16_t flags;
    int o;
    switch (mode ? mode[0] : 0) {
    case 'r':
        flags = SRD;
        o = O_RDONLY;
        break;
    case 'w':
        flags = SWR;
        o = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = SWR;
        o = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return 0;
    }
    // Only "+" in the second place, or after a "b", counts. It gives SRW and O_RDWR and keeps the
    // create, truncate and append bits: "a+" yields O_RDWR|O_CREAT|O_APPEND.
    if (mode[1] == '+' || (mode[1] == 'b' && mode[2] == '+')) {
        flags = SRW;
        o = (o & ~O_ACCMODE) | O_RDWR;
    }
    *oflags = o;
    return flags;
}

// Opens path into the reserved record fp; false (record released) on failure.
bool openInto(GFILE* fp, int fd, uint16_t flags, int oflags)
{
    // The descriptor would not fit in the 16-bit file field, so it is closed and the record
    // released, with EMFILE.
    if (fd >= kMaxDescriptor) {
        closeThroughHook(fd);
        releaseRecord(fp);
        errno = EMFILE;
        return false;
    }
    attach(fp, fd, flags);
    // An append stream starts at the end so that ftell is right from the first write; this seek
    // also sets SOFF.
    if (oflags & O_APPEND)
        hookSeek(fp, 0, SEEK_END);
    return true;
}

// An open stream with a position; errno says why not.
bool seekable(const GFILE* fp)
{
    if (fp->flags == 0) {
        errno = EBADF;
        return false;
    }
    if (!fp->seekfn) {
        errno = ESPIPE;
        return false;
    }
    return true;
}

// Frees the buffer only when the stream owns it (SMBF); a caller's setvbuf buffer and nbuf are
// left alone.
void freeBuffers(GFILE* fp)
{
    if (fp->flags & SMBF)
        std::free(fp->base);
    if (hasUb(fp))
        freeUb(fp);
}

} // namespace

// Each hook is stored on its own. A null hook uninstalls that one, and the stream calls that need
// it then fail with ENOSYS.
void gvfs_setHooks(gvfs_OpenHook open, gvfs_CloseHook close, gvfs_ReadHook read,
                   gvfs_WriteHook write, gvfs_LseekHook lseek)
{
    s_open = open;
    s_close = close;
    s_read = read;
    s_write = write;
    s_lseek = lseek;
}

GFILE* gvfs_stdin()
{
    ensureInit();
    return &s_stdRecords[0];
}

GFILE* gvfs_stdout()
{
    ensureInit();
    return &s_stdRecords[1];
}

GFILE* gvfs_stderr()
{
    ensureInit();
    return &s_stdRecords[2];
}

namespace {

// The mode is parsed first, so a bad mode fails before a record is reserved; then a record is
// reserved, then the hook opens. A failed open releases the record while keeping the hook's errno.
GFILE* openStream(const char* path, const char* mode, int extraFlags)
{
    int oflags;
    const uint16_t flags = parseMode(mode, &oflags);
    if (!flags)
        return nullptr;
    oflags |= extraFlags;
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    GFILE* fp = sfp();
    if (!fp)
        return nullptr;
    const int fd = openThroughHook(path, oflags);
    if (fd < 0) {
        const int saved = errno;
        releaseRecord(fp);
        errno = saved;
        return nullptr;
    }
    return openInto(fp, fd, flags, oflags) ? fp : nullptr;
}

} // namespace

GFILE* gvfs_fopen(const char* path, const char* mode)
{
    return openStream(path, mode, 0);
}

// GVFS_O_ANYFILE travels in the open flags to the hook; the stream itself never looks at it.
GFILE* gvfs_fopenAnyFile(const char* path, const char* mode)
{
    return openStream(path, mode, GVFS_O_ANYFILE);
}

// Reuses fp's own record. A free record is reserved, and an open one is flushed. The new file is
// opened before the old descriptor is closed; only on ENFILE or EMFILE is the old one closed first
// and the open tried again.
GFILE* gvfs_freopen(const char* path, const char* mode, GFILE* fp)
{
    if (!fp) {
        errno = EBADF;
        return nullptr;
    }
    ensureInit();
    bool isOpen;
    {
        std::lock_guard lock(s_listLock);
        // Flags of 1 mean reserved but not attached, so there is nothing to flush or close.
        isOpen = fp->used && fp->flags != 0 && fp->flags != 1;
        if (!fp->used) {
            fp->used = true; // reserve a free record for ourselves
            fp->flags = 1;
        }
    }
    int oflags = 0;
    const uint16_t flags = parseMode(mode, &oflags);
    int fd = -1;
    // Covers a null path; a bad mode has already set EINVAL through parseMode.
    int saved = EINVAL;
    if (isOpen && (fp->flags & SWR))
        sflush(fp);
    if (flags && path) {
        fd = openThroughHook(path, oflags);
        saved = errno;
        if (fd < 0 && isOpen && (saved == ENFILE || saved == EMFILE)) {
            fp->closefn(fp->cookie);
            isOpen = false;
            fd = openThroughHook(path, oflags);
            saved = errno;
        }
    }
    // The result of closing the old descriptor is ignored; only the new open decides success.
    if (isOpen && fp->closefn)
        fp->closefn(fp->cookie);
    freeBuffers(fp);
    resetRecord(fp);
    // On failure the record is released even if it held an open stream, so fp is closed
    // afterwards.
    if (fd < 0) {
        releaseRecord(fp);
        errno = saved;
        return nullptr;
    }
    return openInto(fp, fd, flags, oflags) ? fp : nullptr;
}

// Flushes, closes, frees and releases in that order. The result is EOF if either the flush or the
// close failed, but the record is released either way.
int gvfs_fclose(GFILE* fp)
{
    if (!fp || fp->flags == 0) {
        errno = EBADF;
        return EOF;
    }
    int ret = (fp->flags & SWR) ? sflush(fp) : 0;
    if (fp->closefn && fp->closefn(fp->cookie) < 0)
        ret = EOF;
    freeBuffers(fp);
    resetRecord(fp);
    releaseRecord(fp);
    return ret;
}

GFILE* gvfs_tmpfile()
{
    errno = ENOTSUP;
    return nullptr;
}

// Serves bytes from the buffer and refills when it is empty. On end of file or error it returns
// only whole items: with size 4, count 3 and 10 bytes left, it returns 2 and the 2 extra bytes are
// consumed.
size_t gvfs_fread(void* buf, size_t size, size_t count, GFILE* fp)
{
    size_t total;
    if (!itemBytes(fp, size, count, &total) || total == 0)
        return 0;
    auto* dst = static_cast<unsigned char*>(buf);
    size_t left = total;
    if (fp->r < 0)
        fp->r = 0;
    while (left > 0) {
        if (fp->r > 0) {
            const size_t n = static_cast<size_t>(fp->r) < left ? static_cast<size_t>(fp->r) : left;
            std::memcpy(dst, fp->p, n);
            fp->p += n;
            fp->r -= static_cast<int>(n);
            dst += n;
            left -= n;
            continue;
        }
        if (srefill(fp))
            break;
    }
    return (total - left) / size;
}

size_t gvfs_fwrite(const void* buf, size_t size, size_t count, GFILE* fp)
{
    size_t total;
    if (!itemBytes(fp, size, count, &total) || total == 0)
        return 0;
    // A partial write is reported in whole items, rounded down.
    return sputn(fp, static_cast<const unsigned char*>(buf), total) / size;
}

int gvfs_fgetc(GFILE* fp)
{
    // After a successful refill r holds the bytes read, so the same decrement and fetch serve both
    // cases.
    if (fp->r > 0 || srefill(fp) == 0) {
        fp->r--;
        return *fp->p++;
    }
    return EOF;
}

int gvfs_getc(GFILE* fp)
{
    return gvfs_fgetc(fp);
}

int gvfs_ungetc(int c, GFILE* fp)
{
    if (c == EOF)
        return EOF;
    // Switches a read/write stream to reading just as srefill does; a write-only stream returns
    // EOF here without setting SERR.
    if (!(fp->flags & SRD)) {
        if (!(fp->flags & SRW))
            return EOF;
        if (fp->flags & SWR) {
            if (sflush(fp))
                return EOF;
            fp->flags &= ~SWR;
        }
        fp->flags |= SRD;
    }
    const unsigned char ch = static_cast<unsigned char>(c);
    // End of file is cleared so the next read returns the pushed byte.
    fp->flags &= ~SEOF;
    if (hasUb(fp)) {
        // Push-back bytes grow downwards from the end of the push-back buffer, so p[-1] stays free
        // until r reaches ubSize.
        if (fp->r >= fp->ubSize) {
            // Built-in 3 bytes, then 1024, then doubling; the bytes stay at the end.
            if (fp->ubSize > INT_MAX / 2)
                return EOF;
            // The r unread bytes move to the end of the new buffer. Pushing a 4th byte onto a full
            // ubuf allocates 1024 bytes, puts the 3 bytes at 1021..1023, then stores the new byte
            // at 1020.
            const int newSize = fp->ubBase == fp->ubuf ? kPushBackStart : fp->ubSize * 2;
            auto* nb = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(newSize)));
            if (!nb)
                return EOF;
            std::memcpy(nb + newSize - fp->r, fp->p, static_cast<size_t>(fp->r));
            if (fp->ubBase != fp->ubuf)
                std::free(fp->ubBase);
            fp->ubBase = nb;
            fp->ubSize = newSize;
            fp->p = nb + newSize - fp->r;
        }
        *--fp->p = ch;
        fp->r++;
        return ch;
    }
    // When the byte matches the one just read from the buffer, p only steps back, and no push-back
    // buffer is needed.
    if (fp->base && fp->p > fp->base && fp->p[-1] == ch) {
        fp->p--;
        fp->r++;
        return ch;
    }
    // Otherwise the buffer's p and r are saved in up and ur, and reading switches to ubuf, which
    // holds the one byte in its last slot. srefill restores the saved buffer once push-back runs
    // out.
    fp->up = fp->p;
    fp->ur = fp->r;
    fp->ubBase = fp->ubuf;
    fp->ubSize = sizeof(fp->ubuf);
    fp->ubuf[sizeof(fp->ubuf) - 1] = ch;
    fp->p = &fp->ubuf[sizeof(fp->ubuf) - 1];
    fp->r = 1;
    return ch;
}

char* gvfs_fgets(char* buf, int n, GFILE* fp)
{
    if (n < 1) {
        errno = EINVAL;
        return nullptr;
    }
    char* s = buf;
    // A size of 1 copies nothing and returns an empty string.
    int left = n - 1;
    while (left > 0) {
        if (fp->r <= 0) {
            // Noting the error bit first means an error already set before this call does not
            // throw away bytes read now. End of file after some bytes ends the line normally.
            const bool hadError = fp->flags & SERR;
            if (srefill(fp)) {
                // Nothing read, or a read error: the contents are not a line.
                if (s == buf || (!hadError && (fp->flags & SERR)))
                    return nullptr;
                break;
            }
        }
        int len = fp->r < left ? fp->r : left;
        // Only the buffered run is searched, so a long line is copied run by run until a newline
        // or a full buffer.
        auto* nl = static_cast<unsigned char*>(std::memchr(fp->p, '\n', static_cast<size_t>(len)));
        if (nl)
            len = static_cast<int>(nl - fp->p) + 1;
        std::memcpy(s, fp->p, static_cast<size_t>(len));
        fp->p += len;
        fp->r -= len;
        s += len;
        left -= len;
        if (nl)
            break;
    }
    *s = '\0';
    return buf;
}

int gvfs_fputs(const char* s, GFILE* fp)
{
    const size_t len = std::strlen(s);
    // An empty string returns success without touching the stream, so no direction check is made.
    if (len == 0)
        return 0;
    return sputn(fp, reinterpret_cast<const unsigned char*>(s), len) == len ? 0 : EOF;
}

int gvfs_fprintf(GFILE* fp, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int ret = gvfs_vfprintf(fp, format, ap);
    va_end(ap);
    return ret;
}

// Formats twice: once with a copy of ap to measure the length, then into a heap buffer of len + 1
// bytes. ap itself is used only in the second pass, which is why the copy is needed.
int gvfs_vfprintf(GFILE* fp, const char* format, va_list ap)
{
    va_list measure;
    va_copy(measure, ap);
    const int len = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (len < 0)
        return -1;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (!text) {
        errno = ENOMEM;
        fp->flags |= SERR;
        return -1;
    }
    std::vsnprintf(text, static_cast<size_t>(len) + 1, format, ap);
    const size_t written = len ? gvfs_fwrite(text, 1, static_cast<size_t>(len), fp) : 0;
    std::free(text);
    // A partial write returns -1 even though some bytes went out.
    return written == static_cast<size_t>(len) ? len : -1;
}

int gvfs_fseek(GFILE* fp, long offset, int whence)
{
    if (!seekable(fp))
        return -1;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
        errno = EINVAL;
        return -1;
    }
    // Pending output lands at the old position before the move.
    if ((fp->flags & SWR) && sflush(fp))
        return -1;
    int64_t target = offset;
    // SEEK_CUR becomes SEEK_SET using ftell, which already counts unread and pushed-back input.
    // With the descriptor at 100, 30 bytes unread and offset -10, the target is 60.
    if (whence == SEEK_CUR) {
        const long cur = gvfs_ftell(fp);
        if (cur == -1)
            return -1;
        if ((offset > 0 && cur > INT64_MAX - offset) || (offset < 0 && cur < INT64_MIN - offset)) {
            errno = EOVERFLOW;
            return -1;
        }
        target = cur + offset;
        whence = SEEK_SET;
    }
    if (fp->seekfn(fp->cookie, target, whence) == -1)
        return -1;
    // After a successful seek the buffer and push-back are dropped and end of file is cleared; a
    // failed seek leaves them as they were.
    if (hasUb(fp))
        freeUb(fp);
    fp->p = fp->base;
    fp->r = 0;
    fp->flags &= ~SEOF;
    return 0;
}

long gvfs_ftell(GFILE* fp)
{
    if (!seekable(fp))
        return -1;
    // Starts from the cached offset when SOFF is set, otherwise asks seekfn. For example, a
    // descriptor at 1024 after one refill, with 1000 bytes unread, gives 24.
    int64_t pos = (fp->flags & SOFF) ? fp->offset : fp->seekfn(fp->cookie, 0, SEEK_CUR);
    if (pos == -1)
        return -1;
    if (fp->flags & SRD) {
        pos -= fp->r;
        // During push-back, r counts the pushed bytes and ur the saved buffer bytes; both are
        // unread.
        if (hasUb(fp))
            pos -= fp->ur;
    } else if ((fp->flags & SWR) && fp->base) {
        // While writing, the bytes not yet flushed are ahead of the descriptor position.
        pos += fp->p - fp->base;
    }
    return static_cast<long>(pos);
}

int gvfs_fflush(GFILE* fp)
{
    // A null stream flushes every open stream.
    if (!fp)
        return flushAll() ? EOF : 0;
    if (!(fp->flags & (SWR | SRW))) {
        errno = EBADF;
        return EOF;
    }
    return sflush(fp);
}

int gvfs_setvbuf(GFILE* fp, char* buf, int mode, size_t size)
{
    // _IONBF accepts any size. The limit of INT_MAX exists because the record's size field is an
    // int.
    if (mode != _IONBF && ((mode != _IOFBF && mode != _IOLBF) || size > INT_MAX)) {
        errno = EINVAL;
        return -1;
    }
    if (fp->flags == 0) {
        errno = EBADF;
        return -1;
    }
    // Pending output goes out before the buffer is replaced; the result is not checked.
    sflush(fp);
    // Unread input would be lost with the buffer: put the file back where the
    // reader is.
    if ((fp->flags & SRD) && fp->seekfn && (fp->r > 0 || hasUb(fp))) {
        // ftell gives the reader's logical position, so seeking there lets the dropped bytes be
        // read again.
        const long pos = gvfs_ftell(fp);
        if (pos != -1)
            fp->seekfn(fp->cookie, pos, SEEK_SET);
    }
    if (hasUb(fp))
        freeUb(fp);
    fp->r = 0;
    if (fp->flags & SMBF)
        std::free(fp->base);
    fp->flags &= ~(SLBF | SNBF | SMBF | SNPT | SEOF);
    fp->base = fp->p = nullptr;
    fp->size = 0;

    int ret = 0;
    if (mode != _IONBF) {
        // A caller's buffer is used as given and never marked SMBF, so the stream never frees it.
        if (buf && size > 0) {
            fp->base = reinterpret_cast<unsigned char*>(buf);
            fp->size = static_cast<int>(size);
        } else {
            // A size of 0 asks for the default size. If the malloc fails, ret becomes -1 and the
            // default size is tried; if that fails too, the stream ends up unbuffered below.
            size_t want = size ? size : kBufferSize;
            void* b = std::malloc(want);
            if (!b) {
                ret = -1;
                want = kBufferSize;
                b = std::malloc(want);
            }
            if (b) {
                fp->flags |= SMBF;
                fp->base = static_cast<unsigned char*>(b);
                fp->size = static_cast<int>(want);
            }
        }
    }
    // Reached by _IONBF or when every allocation failed; line buffering is not set in that case.
    if (!fp->base) {
        fp->flags |= SNBF;
        fp->base = fp->nbuf;
        fp->size = 1;
    } else if (mode == _IOLBF) {
        fp->flags |= SLBF;
    }
    fp->p = fp->base;
    return ret;
}

int gvfs_feof(GFILE* fp)
{
    return (fp->flags & SEOF) != 0;
}

int gvfs_ferror(GFILE* fp)
{
    return (fp->flags & SERR) != 0;
}

void gvfs_clearerr(GFILE* fp)
{
    fp->flags &= ~(SEOF | SERR);
}

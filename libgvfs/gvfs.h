#pragma once

// The engine's file streams. Streams make no system calls of their own: every
// open, close, read, write and seek goes through five installed hooks. The
// engine's hooks (gvfs_init) resolve drive paths, refuse writes to the
// read-only resource drive and unscramble scrambled resource files as they
// are read.
//
// A hook that is not installed is never called: the stream operation fails
// with ENOSYS instead.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct GFILE;

typedef int (*gvfs_OpenHook)(const char* path, int flags, int mode);
typedef int (*gvfs_CloseHook)(int fd);
typedef long (*gvfs_ReadHook)(int fd, void* buf, size_t count);
typedef long (*gvfs_WriteHook)(int fd, const void* buf, size_t count);
typedef int64_t (*gvfs_LseekHook)(int fd, int64_t offset, int whence);

void gvfs_setHooks(gvfs_OpenHook open, gvfs_CloseHook close, gvfs_ReadHook read,
                   gvfs_WriteHook write, gvfs_LseekHook lseek);

// Installs the engine's hooks below.
void gvfs_init();
// Closes every descriptor the engine's hooks opened and uninstalls the hooks.
void gvfs_cleanup();

// The open flag of gvfs_fopenAnyFile, for the open hook: a bit that no
// Linux open flag uses (the engine's hook takes it off; the kernel's open
// ignores it).
constexpr int GVFS_O_ANYFILE = 0x40000000;

// The engine's hooks.
int gvfs_open(const char* path, int flags, int mode);
int gvfs_close(int fd);
long gvfs_read(int fd, void* buf, size_t count);
long gvfs_write(int fd, const void* buf, size_t count);
int64_t gvfs_lseek(int fd, int64_t offset, int whence);

// Whether a change at a real (host) path would land inside the folder of a
// read-only drive, however the path is spelled: "..", absolute paths and
// symbolic links are resolved. An open follows a final symbolic link; with
// entry true (remove, rename) the entry itself is judged, not its target.
bool gvfs_isReadOnlyPath(const char* real, bool entry);

// Scrambling keys: resource files with extension "lua" use the code key,
// "png", "jpg", "jpeg" and "wav" the asset key. All zero bytes (the default)
// leave files as they are.
void gvfs_setCodeKey(const unsigned char key[16]);
void gvfs_setAssetKey(const unsigned char key[16]);

// File type of a virtual path as the open hook records it.
enum
{
    GVFS_PLAIN_FILE = 0,
    GVFS_CODE_FILE = 1,  // scrambled with the code key
    GVFS_ASSET_FILE = 2, // scrambled with the asset key
};
int gvfs_fileType(const char* path);

// XOR with the 16-byte key aligned to offset 0 of the file; applying it twice
// gives the bytes back.
void gvfs_scramble(const unsigned char key[16], int64_t offset, void* data, size_t size);

// Settings: "VELMORA_CODE_KEY" and "VELMORA_ASSET_KEY", each 32 hexadecimal
// digits (16 bytes, first byte first). An unset or empty variable leaves the
// key as it is. Returns false when a value is malformed (that key is left
// unchanged and a warning naming the variable, never the value, goes to
// standard error).
bool gvfs_parseKey(const char* hex, unsigned char key[16]);
bool gvfs_loadKeySettings();

// Standard streams on descriptors 0, 1 and 2 (reached through the hooks like
// every other stream; the engine's hooks refuse them with EBADF).
GFILE* gvfs_stdin();
GFILE* gvfs_stdout();
GFILE* gvfs_stderr();

// Opened for reading alone ("r"), a stream reads a regular file only:
// anything else under the name (a FIFO, a socket, a device, a folder) is
// refused at once, as gvfs_openForReading says.
GFILE* gvfs_fopen(const char* path, const char* mode);
// As gvfs_fopen, but a device or a folder is opened as well, as the C
// library's fopen does (Lua's io library reads "/dev/urandom"); a FIFO or
// socket is still refused, with EINVAL, rather than waited on.
GFILE* gvfs_fopenAnyFile(const char* path, const char* mode);
GFILE* gvfs_freopen(const char* path, const char* mode, GFILE* stream);
int gvfs_fclose(GFILE* stream);
GFILE* gvfs_tmpfile(); // always null: no temporary streams

size_t gvfs_fread(void* buf, size_t size, size_t count, GFILE* stream);
size_t gvfs_fwrite(const void* buf, size_t size, size_t count, GFILE* stream);
int gvfs_fgetc(GFILE* stream);
int gvfs_getc(GFILE* stream);
int gvfs_ungetc(int c, GFILE* stream);
char* gvfs_fgets(char* buf, int n, GFILE* stream);
int gvfs_fputs(const char* s, GFILE* stream);
int gvfs_fprintf(GFILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int gvfs_vfprintf(GFILE* stream, const char* format, va_list ap) __attribute__((format(printf, 2, 0)));
int gvfs_fscanf(GFILE* stream, const char* format, ...);
int gvfs_vfscanf(GFILE* stream, const char* format, va_list ap);

int gvfs_fseek(GFILE* stream, long offset, int whence);
long gvfs_ftell(GFILE* stream);
int gvfs_fflush(GFILE* stream);
int gvfs_setvbuf(GFILE* stream, char* buf, int mode, size_t size);

int gvfs_feof(GFILE* stream);
int gvfs_ferror(GFILE* stream);
void gvfs_clearerr(GFILE* stream);

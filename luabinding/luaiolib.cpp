/*
 * Implements Lua's io library over the engine's GFILE streams. Each handle is a full userdata
 * holding a Stream, and the LUA_FILEHANDLE metatable serves as its method table. The io functions
 * share one environment table whose slots 1 and 2 hold the default input and output handles:
 * io.read, io.write and io.flush reach a stream through those slots, and file methods reach it
 * through argument 1, so both paths meet in readFormats, writeValues and flushStream. Console
 * streams send writes to the state's output or to descriptor 2 instead of their GFILE.
 * luaiolib_open builds the metatable before creating any stream, because newStream fetches it.
 */
#include "luaiolib.h"

#include "gvfs.h"
#include "luastate.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Registry key of the handle metatable; io_type compares a value's metatable with the one stored
// under it.
const char kHandle[] = LUA_FILEHANDLE;

// Slots of the library's environment table.
enum { IO_INPUT = 1, IO_OUTPUT = 2 };
// Indexed by slot - 1, for defaultStream's message.
const char* const kDefaultNames[] = {"input", "output"};

// Where a console stream's writes go: the file streams' standard streams
// reach no descriptor, so io.stdout writes as print does and io.stderr to
// the process's standard error. Reading them fails as before.
enum Console { NotConsole, ConsoleOutput, ConsoleError };

struct Stream
{
    GFILE* f;      // null once closed
    bool standard; // the shared standard streams are never closed
    // NotConsole is zero, so writeValues and flushStream test this field as a boolean to choose
    // between the console paths and f.
    Console console;
};

// errno is saved first because the pushes may allocate and change it. Success gives true; failure
// gives nil, a message ("name: reason" when a name is given) and the error number, the triple
// Lua's io functions return.
int pushResult(lua_State* L, bool ok, const char* name)
{
    int error = errno;
    if (ok) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    if (name)
        lua_pushfstring(L, "%s: %s", name, std::strerror(error));
    else
        lua_pushstring(L, std::strerror(error));
    lua_pushinteger(L, error);
    return 3;
}

// Raises an argument error instead of returning a triple; io.lines and io.input/io.output with a
// name fail this way.
void fileError(lua_State* L, int arg, const char* name)
{
    lua_pushfstring(L, "%s: %s", name, std::strerror(errno));
    luaL_argerror(L, arg, lua_tostring(L, -1));
}

Stream* toStream(lua_State* L, int index)
{
    return static_cast<Stream*>(luaL_checkudata(L, index, kHandle));
}

// Checks that argument 1 is a handle and is still open; luaL_error does not return, so callers may
// use the result directly.
GFILE* toFile(lua_State* L)
{
    Stream* s = toStream(L, 1);
    if (!s->f)
        luaL_error(L, "attempt to use a closed file");
    return s->f;
}

// The userdata exists before the stream is opened, so that a memory error
// cannot leak an open stream.
Stream* newStream(lua_State* L)
{
    auto* s = static_cast<Stream*>(lua_newuserdata(L, sizeof(Stream)));
    s->f = nullptr;
    s->standard = false;
    s->console = NotConsole;
    // The fields are set before the metatable is attached, so file_gc finds f null on a stream
    // whose open later fails, and the collector frees it without closing anything.
    luaL_getmetatable(L, kHandle);
    lua_setmetatable(L, -2);
    return s;
}

// Works on the handle at index 1. A standard stream answers nil and a message and stays open. Any
// other stream has f cleared whatever fclose reports, so a second close fails in toFile.
int closeStream(lua_State* L)
{
    Stream* s = toStream(L, 1);
    if (s->standard) {
        lua_pushnil(L);
        lua_pushliteral(L, "cannot close standard file");
        return 2;
    }
    bool ok = gvfs_fclose(s->f) == 0;
    s->f = nullptr;
    return pushResult(L, ok, nullptr);
}

// Returns nil for a non-userdata, a userdata without a metatable, or one with a different
// metatable; lua_rawequal compares the registry's metatable at -2 with the value's at -1.
int io_type(lua_State* L)
{
    luaL_checkany(L, 1);
    void* ud = lua_touserdata(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, kHandle);
    if (!ud || !lua_getmetatable(L, 1) || !lua_rawequal(L, -2, -1))
        lua_pushnil(L);
    else if (!static_cast<Stream*>(ud)->f)
        lua_pushliteral(L, "closed file");
    else
        lua_pushliteral(L, "file");
    return 1;
}

// With no argument, the default output is pushed so that it becomes index 1, which is where toFile
// and closeStream look. io.close() on io.stdout therefore returns the "cannot close standard file"
// pair.
int io_close(lua_State* L)
{
    if (lua_isnone(L, 1))
        lua_rawgeti(L, LUA_ENVIRONINDEX, IO_OUTPUT);
    toFile(L);
    return closeStream(L);
}

int file_gc(lua_State* L)
{
    Stream* s = toStream(L, 1);
    if (s->f && !s->standard) {
        gvfs_fclose(s->f);
        s->f = nullptr;
    }
    return 0;
}

int file_tostring(lua_State* L)
{
    Stream* s = toStream(L, 1);
    if (s->f)
        lua_pushfstring(L, "file (%p)", static_cast<void*>(s->f));
    else
        lua_pushliteral(L, "file (closed)");
    return 1;
}

// When the open fails, the empty userdata stays on the stack under the triple; only the last three
// values are returned.
int io_open(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    Stream* s = newStream(L);
    s->f = gvfs_fopenAnyFile(name, mode);
    return s->f ? 1 : pushResult(L, false, name);
}

// No processes for scripts: raised as by a Lua built without popen.
int io_popen(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_optstring(L, 2, "r");
    return luaL_error(L, "'popen' not supported");
}

// errno is preset, so a failure that does not set errno still reports ENOSYS.
int io_tmpfile(lua_State* L)
{
    Stream* s = newStream(L);
    errno = ENOSYS;
    s->f = gvfs_tmpfile();
    return s->f ? 1 : pushResult(L, false, nullptr);
}

// Leaves the handle pushed on the stack, which io_read and io_write rely on for their argument
// counts.
Stream* defaultStream(lua_State* L, int slot)
{
    lua_rawgeti(L, LUA_ENVIRONINDEX, slot);
    auto* s = static_cast<Stream*>(lua_touserdata(L, -1));
    if (!s->f)
        luaL_error(L, "standard %s file is closed", kDefaultNames[slot - 1]);
    return s;
}

GFILE* defaultFile(lua_State* L, int slot)
{
    return defaultStream(L, slot)->f;
}

// A string (or a number, which lua_tostring converts) is opened as a file name, and a failure
// raises. Any other value must be an open handle. Either way the new handle goes into the slot,
// and the slot's value is returned; with no argument, only the current one is returned.
int setDefaultFile(lua_State* L, int slot, const char* mode)
{
    if (!lua_isnoneornil(L, 1)) {
        if (const char* name = lua_tostring(L, 1)) {
            Stream* s = newStream(L);
            s->f = gvfs_fopenAnyFile(name, mode);
            if (!s->f)
                fileError(L, 1, name);
        } else {
            toFile(L);
            lua_pushvalue(L, 1);
        }
        lua_rawseti(L, LUA_ENVIRONINDEX, slot);
    }
    lua_rawgeti(L, LUA_ENVIRONINDEX, slot);
    return 1;
}

int io_input(lua_State* L) { return setDefaultFile(L, IO_INPUT, "r"); }
int io_output(lua_State* L) { return setDefaultFile(L, IO_OUTPUT, "w"); }

// Reads pieces of up to LUAL_BUFFERSIZE - 1 characters until one ends in a newline, which is
// dropped. "ab\n" yields "ab" and true. At end of file with nothing read, it pushes "" and returns
// false; a last line without a newline still counts.
bool readLine(lua_State* L, GFILE* f)
{
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (;;) {
        char* p = luaL_prepbuffer(&b);
        if (!gvfs_fgets(p, LUAL_BUFFERSIZE, f)) {
            luaL_pushresult(&b);
            return lua_objlen(L, -1) > 0;
        }
        size_t l = std::strlen(p);
        if (l == 0 || p[l - 1] != '\n') {
            luaL_addsize(&b, l);
        } else {
            luaL_addsize(&b, l - 1);
            luaL_pushresult(&b);
            return true;
        }
    }
}

// Upvalue 1 is the handle and upvalue 2 says whether to close it at the end. closeStream expects
// the handle at index 1, so the stack is cleared and the handle pushed first. Returning nothing
// ends a for loop.
int readLineIterator(lua_State* L)
{
    Stream* s = static_cast<Stream*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!s->f)
        return luaL_error(L, "file is already closed");
    bool ok = readLine(L, s->f);
    if (gvfs_ferror(s->f))
        return luaL_error(L, "%s", std::strerror(errno));
    if (ok)
        return 1;
    if (lua_toboolean(L, lua_upvalueindex(2))) {
        lua_settop(L, 0);
        lua_pushvalue(L, lua_upvalueindex(1));
        closeStream(L);
    }
    return 0;
}

void pushLines(lua_State* L, int index, bool close)
{
    lua_pushvalue(L, index);
    lua_pushboolean(L, close);
    lua_pushcclosure(L, readLineIterator, 2);
}

int file_lines(lua_State* L)
{
    toFile(L);
    pushLines(L, 1, false);
    return 1;
}

// With no name, the default input is iterated and never closed. A named file gets its own stream,
// which the iterator closes when the lines run out.
int io_lines(lua_State* L)
{
    if (lua_isnoneornil(L, 1)) {
        lua_rawgeti(L, LUA_ENVIRONINDEX, IO_INPUT);
        return file_lines(L);
    }
    const char* name = luaL_checkstring(L, 1);
    Stream* s = newStream(L);
    s->f = gvfs_fopenAnyFile(name, "r");
    if (!s->f)
        fileError(L, 1, name);
    pushLines(L, lua_gettop(L), true);
    return 1;
}

// read(0): pushes "" and reports whether a character remains; the peeked character is pushed back.
bool testEof(lua_State* L, GFILE* f)
{
    int c = gvfs_getc(f);
    gvfs_ungetc(c, f);
    lua_pushlstring(L, nullptr, 0);
    return c != EOF;
}

bool readNumber(lua_State* L, GFILE* f)
{
    lua_Number d;
    if (gvfs_fscanf(f, LUA_NUMBER_SCAN, &d) == 1) {
        lua_pushnumber(L, d);
        return true;
    }
    lua_pushnil(L);
    return false;
}

// Reads in chunks of at most LUAL_BUFFERSIZE until n bytes are read or a read comes up short. With
// 4 bytes left and n = 10, one read gets 4, which is less than the chunk of 10, so the string
// "...." of 4 bytes is returned with true. Success means all n bytes were read or at least one
// was. "*a" passes the largest size_t, so it reads to end of file.
bool readChars(lua_State* L, GFILE* f, size_t n)
{
    size_t chunk = LUAL_BUFFERSIZE;
    size_t got;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    do {
        char* p = luaL_prepbuffer(&b);
        if (chunk > n)
            chunk = n;
        got = gvfs_fread(p, 1, chunk, f);
        luaL_addsize(&b, got);
        n -= got;
    } while (n > 0 && got == chunk);
    luaL_pushresult(&b);
    return n == 0 || lua_objlen(L, -1) > 0;
}

// first is the index of the first format: 1 for io.read, 2 for file:read. In io.read, defaultFile
// has pushed the handle, so top - 1 counts the formats in both cases. With no formats, one line is
// read and one result is returned. The loop stops after the first failing format, whose result
// becomes nil; n - first counts the results pushed.
int readFormats(lua_State* L, GFILE* f, int first)
{
    int nargs = lua_gettop(L) - 1;
    bool ok;
    int n;
    gvfs_clearerr(f);
    if (nargs == 0) {
        ok = readLine(L, f);
        n = first + 1;
    } else {
        luaL_checkstack(L, nargs + LUA_MINSTACK, "too many arguments");
        ok = true;
        for (n = first; nargs-- && ok; n++) {
            if (lua_type(L, n) == LUA_TNUMBER) {
                size_t l = size_t(lua_tointeger(L, n));
                ok = l == 0 ? testEof(L, f) : readChars(L, f, l);
            } else {
                const char* p = lua_tostring(L, n);
                luaL_argcheck(L, p && p[0] == '*', n, "invalid option");
                switch (p[1]) {
                case 'n':
                    ok = readNumber(L, f);
                    break;
                case 'l':
                    ok = readLine(L, f);
                    break;
                case 'a':
                    readChars(L, f, ~size_t(0));
                    ok = true;
                    break;
                default:
                    return luaL_argerror(L, n, "invalid format");
                }
            }
        }
    }
    if (gvfs_ferror(f))
        return pushResult(L, false, nullptr);
    if (!ok) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return n - first;
}

int io_read(lua_State* L) { return readFormats(L, defaultFile(L, IO_INPUT), 1); }
int file_read(lua_State* L) { return readFormats(L, toFile(L), 2); }

// The error console writes straight to descriptor 2, retries on EINTR and continues after partial
// writes; a write of zero bytes or an error gives false.
bool writeConsole(lua_State* L, Console console, const char* text, size_t length)
{
    if (console == ConsoleOutput)
        return luastate_output(L, text, length);
    while (length > 0) {
        const ssize_t n = ::write(2, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// As in readFormats, io.write's pushed handle makes top - 1 the count of values. Once a write
// fails, later writes are skipped, but each value is still checked as a string. For a console, a
// number is formatted into a buffer first, since there is no GFILE to print to.
int writeValues(lua_State* L, Stream* stream, int arg)
{
    GFILE* f = stream->f;
    int nargs = lua_gettop(L) - 1;
    bool ok = true;
    for (; nargs--; arg++) {
        if (lua_type(L, arg) == LUA_TNUMBER) {
            if (stream->console) {
                char number[LUAI_MAXNUMBER2STR];
                const int l = std::snprintf(number, sizeof(number), LUA_NUMBER_FMT, lua_tonumber(L, arg));
                ok = ok && l > 0 && writeConsole(L, stream->console, number, static_cast<size_t>(l));
            } else {
                ok = ok && gvfs_fprintf(f, LUA_NUMBER_FMT, lua_tonumber(L, arg)) > 0;
            }
        } else {
            size_t l;
            const char* s = luaL_checklstring(L, arg, &l);
            ok = ok && (stream->console ? writeConsole(L, stream->console, s, l) : gvfs_fwrite(s, 1, l, f) == l);
        }
    }
    return pushResult(L, ok, nullptr);
}

int io_write(lua_State* L) { return writeValues(L, defaultStream(L, IO_OUTPUT), 1); }

int file_write(lua_State* L)
{
    toFile(L);
    return writeValues(L, toStream(L, 1), 2);
}

// whence defaults to "cur" and offset to 0, so f:seek() returns the current position.
int file_seek(lua_State* L)
{
    static const int modes[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    static const char* const names[] = {"set", "cur", "end", nullptr};
    GFILE* f = toFile(L);
    int op = luaL_checkoption(L, 2, "cur", names);
    long offset = luaL_optlong(L, 3, 0);
    if (gvfs_fseek(f, offset, modes[op]) != 0)
        return pushResult(L, false, nullptr);
    lua_pushnumber(L, lua_Number(gvfs_ftell(f)));
    return 1;
}

int file_setvbuf(lua_State* L)
{
    static const int modes[] = {2, 0, 1}; // none, full, line
    static const char* const names[] = {"no", "full", "line", nullptr};
    GFILE* f = toFile(L);
    // The mode has no default, so a missing mode raises; size defaults to LUAL_BUFFERSIZE.
    int op = luaL_checkoption(L, 2, nullptr, names);
    lua_Integer size = luaL_optinteger(L, 3, LUAL_BUFFERSIZE);
    int result = gvfs_setvbuf(f, nullptr, modes[op], size_t(size));
    return pushResult(L, result == 0, nullptr);
}

// A console stream has no buffer of its own: what print's output keeps
// goes out.
int flushStream(lua_State* L, Stream* s)
{
    if (s->console == ConsoleOutput)
        return pushResult(L, luastate_flushOutput(L), nullptr);
    // The error console writes without buffering, so there is nothing to flush.
    if (s->console)
        return pushResult(L, true, nullptr);
    return pushResult(L, gvfs_fflush(s->f) == 0, nullptr);
}

int io_flush(lua_State* L) { return flushStream(L, defaultStream(L, IO_OUTPUT)); }

int file_flush(lua_State* L)
{
    toFile(L);
    return flushStream(L, toStream(L, 1));
}

int file_close(lua_State* L)
{
    toFile(L);
    return closeStream(L);
}

const luaL_Reg kIoFunctions[] = {
    {"close", io_close},   {"flush", io_flush}, {"input", io_input}, {"lines", io_lines},
    {"open", io_open},     {"output", io_output}, {"popen", io_popen}, {"read", io_read},
    {"tmpfile", io_tmpfile}, {"type", io_type}, {"write", io_write}, {nullptr, nullptr},
};

const luaL_Reg kFileMethods[] = {
    {"close", file_close}, {"flush", file_flush}, {"lines", file_lines}, {"read", file_read},
    {"seek", file_seek},   {"setvbuf", file_setvbuf}, {"write", file_write},
    {"__tostring", file_tostring}, {nullptr, nullptr},
};

// A slot of 0 (stderr) gives no default slot. The handle is stored in the io table under name, and
// for slots 1 and 2 also in the environment. It is marked standard, so close and file_gc leave it
// open.
void addStandard(lua_State* L, int io, GFILE* f, int slot, const char* name, Console console)
{
    Stream* s = newStream(L);
    s->f = f;
    s->standard = true;
    s->console = console;
    if (slot > 0) {
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_ENVIRONINDEX, slot);
    }
    lua_setfield(L, io, name);
}

} // namespace

int luaiolib_open(lua_State* L)
{
    luaL_newmetatable(L, kHandle);
    lua_pushvalue(L, -1);
    // The metatable indexes itself, so handles find their methods in it; __gc goes through
    // luastate_pushfinalizer rather than file_gc directly.
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, kFileMethods);
    luastate_pushfinalizer(L, file_gc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);

    // The functions created from here share this environment: it holds the
    // default input and output.
    lua_createtable(L, 2, 1);
    lua_replace(L, LUA_ENVIRONINDEX);
    // luaL_register with a name leaves the io table on top; io is its absolute index for
    // addStandard.
    luaL_register(L, LUA_IOLIBNAME, kIoFunctions);
    int io = lua_gettop(L);
    addStandard(L, io, gvfs_stdin(), IO_INPUT, "stdin", NotConsole);
    addStandard(L, io, gvfs_stdout(), IO_OUTPUT, "stdout", ConsoleOutput);
    addStandard(L, io, gvfs_stderr(), 0, "stderr", ConsoleError);
    return 1;
}

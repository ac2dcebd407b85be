#include "luastate.h"

#include "gpath.h"
#include "gprint.h"
#include "gtexture.h"
#include "gvfs.h"
#include "gvfsread.h"
#include "hostservices.h"
#include "luaiolib.h"
#include "luapattern.h"
#include "outofmemory.h"
#include "memoryrelease.h"
#include "scriptinterrupt.h"
#include "luautil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Per-state extension, a full userdata held by the registry (so it lives as
// long as the state and never moves); closures reach it through an upvalue.
struct StateExtra
{
    lua_PrintFunc output;
    void* outputData;
    int finalizing;
    bool collectorStopped; // by collectgarbage("stop"), until "restart"
    int doNothing; // registry reference of a native function that does nothing
};

char s_extraKey;

int doNothing(lua_State*)
{
    return 0;
}

StateExtra* findExtra(lua_State* L)
{
    luautil_pushPointerKey(L, &s_extraKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* extra = static_cast<StateExtra*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return extra;
}

StateExtra* getExtra(lua_State* L)
{
    if (StateExtra* extra = findExtra(L))
        return extra;
    luautil_pushPointerKey(L, &s_extraKey);
    auto* extra = static_cast<StateExtra*>(lua_newuserdata(L, sizeof(StateExtra)));
    extra->output = lua_defaultoutput;
    extra->outputData = nullptr;
    extra->finalizing = 0;
    extra->collectorStopped = false;
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, doNothing);
    extra->doNothing = luaL_ref(L, LUA_REGISTRYINDEX);
    return extra;
}

StateExtra* upvalueExtra(lua_State* L)
{
    return static_cast<StateExtra*>(lua_touserdata(L, lua_upvalueindex(1)));
}

struct FinalizerScope
{
    explicit FinalizerScope(StateExtra* e) : extra(e) { ++extra->finalizing; }
    ~FinalizerScope() { --extra->finalizing; }
    StateExtra* extra;
};

int guardedFinalizer(lua_State* L)
{
    FinalizerScope scope(upvalueExtra(L));
    lua_CFunction finalizer = lua_tocfunction(L, lua_upvalueindex(2));
    return finalizer(L);
}

// Lua turns debug hooks off while the collector runs a "__gc" metamethod,
// a script's own included, and tells it nowhere else: a call hook that does
// not fire says a finalizer (or a hook) is running. Any hook of the
// script's is put back; under a counting hook only the engine's own
// finalizers are known.
thread_local bool t_hookFired = false;

void markHook(lua_State*, lua_Debug*)
{
    t_hookFired = true;
}

bool hooksOff(lua_State* L, const StateExtra* extra)
{
    const lua_Hook hook = lua_gethook(L);
    const int mask = lua_gethookmask(L);
    const int count = lua_gethookcount(L);
    // The interrupt's hook still set on the running thread: a hook that
    // runs at every instruction and call has not run, so hooks are off (a
    // finalizer); outside one it would have raised before this call.
    if (scriptinterrupt_isHook(hook))
        return true;
    // A counting hook (a script's instruction limit) is left alone: setting
    // it again would restart its count.
    if (hook && (mask & LUA_MASKCOUNT))
        return false;
    t_hookFired = false;
    lua_sethook(L, markHook, LUA_MASKCALL, 0);
    // The state's own copy of the function: pushing a new one would allocate.
    if (extra)
        lua_rawgeti(L, LUA_REGISTRYINDEX, extra->doNothing);
    else
        lua_pushcfunction(L, doNothing);
    lua_call(L, 0, 0);
    lua_sethook(L, hook, mask, count);
    return !t_hookFired;
}

bool inFinalizer(lua_State* L, const StateExtra* extra)
{
    return (extra && extra->finalizing) || hooksOff(L, extra);
}

size_t collectableBytes(lua_State* L)
{
    const size_t lua = size_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + size_t(lua_gc(L, LUA_GCCOUNTB, 0));
    return lua + memoryrelease_heapInUse() + static_cast<size_t>(gtexture_getMemoryUsage());
}

int gcGuarded(lua_State* L, StateExtra* extra, int what, int data)
{
    if ((what == LUA_GCCOLLECT || what == LUA_GCSTEP) && inFinalizer(L, extra)) {
        if (what == LUA_GCCOLLECT)
            return 0;
        if (what == LUA_GCSTEP)
            return 1;
    }
    if (what != LUA_GCCOLLECT)
        return lua_gc(L, what, data);
    // Much freed goes back to the system over the next frames. Counted are
    // Lua's blocks (its pool), the heap (the engine's objects) and the
    // textures the freed objects held.
    const size_t before = collectableBytes(L);
    const int result = lua_gc(L, what, data);
    const size_t after = collectableBytes(L);
    memoryrelease_collected(before > after ? before - after : 0);
    return result;
}

int base_print(lua_State* L)
{
    StateExtra* extra = upvalueExtra(L);
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* s = lua_tostring(L, -1);
        if (!s)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
            extra->output("\t", -1, extra->outputData);
        extra->output(s, -1, extra->outputData);
        lua_pop(L, 1);
    }
    extra->output("\n", -1, extra->outputData);
    return 0;
}

int base_collectgarbage(lua_State* L)
{
    static const char* const options[] = {"stop", "restart", "collect", "count", "step", "setpause", "setstepmul", nullptr};
    static const int what[] = {LUA_GCSTOP, LUA_GCRESTART, LUA_GCCOLLECT, LUA_GCCOUNT, LUA_GCSTEP, LUA_GCSETPAUSE, LUA_GCSETSTEPMUL};
    int option = what[luaL_checkoption(L, 1, "collect", options)];
    int data = luaL_optint(L, 2, 0);
    StateExtra* extra = upvalueExtra(L);
    int result = gcGuarded(L, extra, option, data);
    // In Lua 5.1 a step or a full collection starts a stopped collector too.
    if (option == LUA_GCSTOP)
        extra->collectorStopped = true;
    else if (option == LUA_GCRESTART || option == LUA_GCCOLLECT || option == LUA_GCSTEP)
        extra->collectorStopped = false;
    switch (option) {
    case LUA_GCCOUNT:
        lua_pushnumber(L, result + lua_Number(lua_gc(L, LUA_GCCOUNTB, 0)) / 1024);
        break;
    case LUA_GCSTEP:
        lua_pushboolean(L, result);
        break;
    default:
        lua_pushnumber(L, result);
        break;
    }
    return 1;
}

// A crafted precompiled chunk passes the loader's checks and crashes the
// interpreter, so only the project's own, read-only files may hold one.
const char kPrecompiledRefused[] = "precompiled chunks are accepted only from the project's own files";

bool trustedCodePath(const char* path)
{
    const int drive = gpath_getPathDrive(path);
    if (drive == -1 || !(gpath_getDriveFlags(drive) & GPATH_RO))
        return false;
    const std::string real = gpath_transform(path);
    return !real.empty() && gvfs_isReadOnlyPath(real.c_str(), false);
}

int loadResult(lua_State* L, int status)
{
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int base_loadstring(lua_State* L)
{
    size_t length;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* name = luaL_optstring(L, 2, text);
    if (length > 0 && text[0] == LUA_SIGNATURE[0]) {
        lua_pushnil(L);
        lua_pushstring(L, kPrecompiledRefused);
        return 2;
    }
    return loadResult(L, luaL_loadbuffer(L, text, length, name));
}

// load's reader: the pieces the function returns; a first piece that starts
// a precompiled chunk ends the stream, and the load is refused.
struct PieceReader
{
    bool first = true;
    bool refused = false;
};

const char* readPiece(lua_State* L, void* ud, size_t* size)
{
    auto* r = static_cast<PieceReader*>(ud);
    *size = 0;
    if (r->refused)
        return nullptr;
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    lua_replace(L, 3); // keeps the piece alive while the parser reads it
    const char* piece = lua_tolstring(L, 3, size);
    // Lua tells the kinds apart by the first piece alone.
    if (r->first) {
        r->first = false;
        if (*size > 0 && piece[0] == LUA_SIGNATURE[0]) {
            r->refused = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

int base_load(lua_State* L)
{
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);
    PieceReader reader;
    const int status = lua_load(L, readPiece, &reader, name);
    if (reader.refused) {
        if (status == 0)
            lua_pop(L, 1);
        lua_pushnil(L);
        lua_pushstring(L, kPrecompiledRefused);
        return 2;
    }
    return loadResult(L, status);
}

int base_loadfile(lua_State* L)
{
    const char* path = luaL_optstring(L, 1, nullptr);
    if (luastate_loadfile(L, path) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int base_dofile(lua_State* L)
{
    const char* path = luaL_optstring(L, 1, nullptr);
    int n = lua_gettop(L);
    if (luastate_loadfile(L, path) != 0)
        lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - n;
}

struct StreamCloser
{
    GFILE* f = nullptr;
    ~StreamCloser()
    {
        if (f)
            gvfs_fclose(f);
    }
};

struct FileReader
{
    GFILE* f;
    bool extraLine;
    char buffer[LUAL_BUFFERSIZE];
    // The first bytes the parser saw, to tell a scrambled file.
    unsigned char head[16];
    size_t headLength = 0;
};

// Whether a file's first bytes are what code scrambled with a key other
// than the reader's looks like: bytes no text holds (control characters
// other than white space, or no UTF-8). A sequence cut at the end counts
// as text.
bool looksScrambled(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            const bool space = c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
            if ((c < 0x20 && !space) || c == 0x7f)
                return true;
            ++i;
            continue;
        }
        const size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (length == 0)
            return true;
        for (size_t k = 1; k < length && i + k < n; ++k)
            if ((p[i + k] & 0xc0) != 0x80)
                return true;
        i += length;
    }
    return false;
}

const char* readFile(lua_State*, void* ud, size_t* size)
{
    auto* r = static_cast<FileReader*>(ud);
    if (r->extraLine) {
        // Keeps line numbers right after a skipped "#" line.
        r->extraLine = false;
        *size = 1;
        return "\n";
    }
    if (gvfs_feof(r->f))
        return nullptr;
    *size = gvfs_fread(r->buffer, 1, sizeof(r->buffer), r->f);
    const size_t kept = std::min(*size, sizeof(r->head) - r->headLength);
    std::memcpy(r->head + r->headLength, r->buffer, kept);
    r->headLength += kept;
    return *size > 0 ? r->buffer : nullptr;
}

// A file's name in messages and tracebacks: a name on the project's drive
// as the project lists it, without "|R|" (require's path puts it there).
const char* shownName(const char* path)
{
    if (std::strncmp(path, "|R|", 3) == 0 && gpath_getPathDrive(path + 3) == gpath_getPathDrive(path))
        return path + 3;
    return path;
}

int fileError(lua_State* L, const char* what, int nameIndex)
{
    const char* error = gvfs_openFailure(errno);
    const char* name = lua_tostring(L, nameIndex) + 1;
    lua_pushfstring(L, "cannot %s %s: %s", what, name, error);
    lua_remove(L, nameIndex);
    return LUA_ERRFILE;
}

bool readable(const char* path)
{
    GFILE* f = gvfs_fopen(path, "r");
    if (!f)
        return false;
    gvfs_fclose(f);
    return true;
}

const char* nextTemplate(lua_State* L, const char* path)
{
    while (*path == ';')
        ++path;
    if (!*path)
        return nullptr;
    const char* end = std::strchr(path, ';');
    if (!end)
        end = path + std::strlen(path);
    lua_pushlstring(L, path, size_t(end - path));
    return end;
}

// require's searcher for Lua files on package.path (upvalue 1: package).
int package_searchLua(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    name = luaL_gsub(L, name, ".", "/");
    lua_getfield(L, lua_upvalueindex(1), "path");
    const char* path = lua_tostring(L, -1);
    if (!path)
        luaL_error(L, "'package.path' must be a string");
    lua_pushliteral(L, "");
    while ((path = nextTemplate(L, path)) != nullptr) {
        const char* filename = luaL_gsub(L, lua_tostring(L, -1), "?", name);
        lua_remove(L, -2);
        if (readable(filename)) {
            if (luastate_loadfile(L, filename) != 0)
                luaL_error(L, "error loading module '%s' from file '%s':\n\t%s",
                           lua_tostring(L, 1), shownName(filename), lua_tostring(L, -1));
            return 1;
        }
        lua_pushfstring(L, "\n\tno file '%s'", filename);
        lua_remove(L, -2);
        lua_concat(L, 2);
    }
    return 1; // the accumulated "no file" lines
}

int debug_debug(lua_State* L)
{
    for (;;) {
        char buffer[250];
        gvfs_fputs("lua_debug> ", gvfs_stderr());
        if (!gvfs_fgets(buffer, sizeof(buffer), gvfs_stdin()) || std::strcmp(buffer, "cont\n") == 0)
            return 0;
        if (luaL_loadbuffer(L, buffer, std::strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0)) {
            gvfs_fputs(lua_tostring(L, -1), gvfs_stderr());
            gvfs_fputs("\n", gvfs_stderr());
        }
        lua_settop(L, 0);
    }
}

int pushOsResult(lua_State* L, bool ok, const char* name)
{
    int error = errno;
    if (ok) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", name, std::strerror(error));
    lua_pushinteger(L, error);
    return 3;
}

// The real path of a directory entry that a script wants to remove or
// rename: refused on the read-only resource drive however it is spelled
// (EACCES), and never cut short (ENAMETOOLONG).
bool writablePath(const char* path, std::string* real)
{
    int drive = gpath_getPathDrive(path);
    if (drive != -1 && (gpath_getDriveFlags(drive) & GPATH_RO)) {
        errno = EACCES;
        return false;
    }
    *real = gpath_transform(path);
    if (real->empty()) {
        if (!errno)
            errno = ENAMETOOLONG;
        return false;
    }
    if (gvfs_isReadOnlyPath(real->c_str(), true)) {
        errno = EACCES;
        return false;
    }
    return true;
}

int os_remove(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    std::string real;
    errno = 0;
    bool ok = writablePath(path, &real) && std::remove(real.c_str()) == 0;
    return pushOsResult(L, ok, path);
}

int os_rename(lua_State* L)
{
    const char* from = luaL_checkstring(L, 1);
    const char* to = luaL_checkstring(L, 2);
    std::string realFrom, realTo;
    errno = 0;
    bool ok = writablePath(from, &realFrom) && writablePath(to, &realTo) &&
              std::rename(realFrom.c_str(), realTo.c_str()) == 0;
    return pushOsResult(L, ok, from);
}

// os.exit([code]): the process ends at once with the status asked (Lua's
// EXIT_SUCCESS without one), through the host, which stops the engine's
// threads first: the C library's exit alone would run the exit handlers
// with them at work. The exit listeners do not run, as nothing of the
// script does after os.exit in the standalone interpreter.
int os_exit(lua_State* L)
{
    host_exit(luaL_optint(L, 1, EXIT_SUCCESS));
    return 0;
}

int panic(lua_State* L)
{
    // The streams' standard error is closed to scripts; the process's is not.
    gprint_error("PANIC: unprotected error in call to Lua API (%s)", lua_tostring(L, -1));
    std::fflush(stderr);
    // Lua ends the process when this returns: the host's way, then.
    host_exit(EXIT_FAILURE);
    return 0;
}

void openLibrary(lua_State* L, const char* name, lua_CFunction opener)
{
    lua_pushcfunction(L, opener);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

void setClosure(lua_State* L, int table, const char* name, lua_CFunction f, StateExtra* extra)
{
    lua_pushlightuserdata(L, extra);
    lua_pushcclosure(L, f, 1);
    lua_setfield(L, table, name);
}

} // namespace

namespace {

// The default output. False, errno set, once the process's standard output
// refuses what it was given (a closed pipe).
bool writeStandardOutput(const char* text, size_t length)
{
    if (std::fwrite(text, 1, length, stdout) != length)
        return false;
    // Each line as it ends, kept in order with the logs on standard error.
    return !std::memchr(text, '\n', length) || std::fflush(stdout) == 0;
}

} // namespace

void lua_defaultoutput(const char* text, int length, void*)
{
    // print has no way to say that the output is gone: it goes on silently.
    writeStandardOutput(text, length < 0 ? std::strlen(text) : size_t(length));
}

bool luastate_output(lua_State* L, const char* text, size_t length)
{
    StateExtra* extra = findExtra(L);
    lua_PrintFunc output = extra ? extra->output : lua_defaultoutput;
    if (output == lua_defaultoutput)
        return writeStandardOutput(text, length);
    void* data = extra->outputData;
    while (length > 0) {
        const size_t piece = length > INT_MAX ? INT_MAX : length;
        output(text, static_cast<int>(piece), data);
        text += piece;
        length -= piece;
    }
    return true;
}

bool luastate_flushOutput(lua_State* L)
{
    return lua_getoutputfunc(L) != lua_defaultoutput || std::fflush(stdout) == 0;
}

lua_PrintFunc lua_getoutputfunc(lua_State* L)
{
    StateExtra* extra = findExtra(L);
    return extra ? extra->output : lua_defaultoutput;
}

void lua_setoutputfunc(lua_State* L, lua_PrintFunc func, void* data)
{
    StateExtra* extra = getExtra(L);
    extra->output = func ? func : lua_defaultoutput;
    extra->outputData = data;
}

bool luastate_inFinalizer(lua_State* L)
{
    return inFinalizer(L, findExtra(L));
}

int luastate_gc(lua_State* L, int what, int data)
{
    return gcGuarded(L, findExtra(L), what, data);
}

void luastate_gcExternal(lua_State* L, long long bytes)
{
    StateExtra* extra = findExtra(L);
    if (bytes < 1024 || (extra && extra->collectorStopped) || inFinalizer(L, extra))
        return;
    // A step of n KB does the collector's work for n KB of new memory (and
    // ends early when it completes a cycle).
    const long long kilobytes = std::min<long long>(bytes / 1024, INT_MAX);
    lua_gc(L, LUA_GCSTEP, static_cast<int>(kilobytes));
}

void luastate_pushfinalizer(lua_State* L, lua_CFunction finalizer)
{
    lua_pushlightuserdata(L, getExtra(L));
    lua_pushcfunction(L, finalizer);
    lua_pushcclosure(L, guardedFinalizer, 2);
}

int luastate_loadfile(lua_State* L, const char* path)
{
    int nameIndex = lua_gettop(L) + 1;
    StreamCloser closer;
    FileReader reader;
    reader.extraLine = false;
    if (!path) {
        lua_pushliteral(L, "=stdin");
        reader.f = gvfs_stdin();
    } else {
        lua_pushfstring(L, "@%s", shownName(path));
        reader.f = closer.f = gvfs_fopen(path, "r");
        if (!reader.f)
            return fileError(L, "open", nameIndex);
    }

    int c = gvfs_getc(reader.f);
    if (c == '#') {
        reader.extraLine = true;
        while ((c = gvfs_getc(reader.f)) != EOF && c != '\n') {
        }
        if (c == '\n')
            c = gvfs_getc(reader.f);
    }
    if (c == LUA_SIGNATURE[0] && (!path || !trustedCodePath(path))) {
        lua_pushfstring(L, "%s: %s", path ? path : "stdin", kPrecompiledRefused);
        lua_remove(L, nameIndex);
        return LUA_ERRSYNTAX;
    }
    if (c == LUA_SIGNATURE[0]) {
        reader.f = closer.f = gvfs_freopen(path, "rb", reader.f);
        if (!reader.f)
            return fileError(L, "reopen", nameIndex);
        while ((c = gvfs_getc(reader.f)) != EOF && c != LUA_SIGNATURE[0]) {
        }
        reader.extraLine = false;
    }
    gvfs_ungetc(c, reader.f);

    int status = lua_load(L, readFile, &reader, lua_tostring(L, -1));
    bool readError = gvfs_ferror(reader.f);
    if (path) {
        closer.f = nullptr;
        gvfs_fclose(reader.f);
    }
    if (readError) {
        lua_settop(L, nameIndex);
        return fileError(L, "read", nameIndex);
    }
    lua_remove(L, nameIndex);
    if (status == LUA_ERRSYNTAX && path && reader.headLength > 0 && reader.head[0] != LUA_SIGNATURE[0] &&
        looksScrambled(reader.head, reader.headLength)) {
        // The parser's complaint about random bytes says nothing of the
        // cause: a project scrambled with a key the player was not given.
        lua_pushliteral(L, " (the file looks scrambled: VELMORA_CODE_KEY holds the key to the project's code)");
        lua_concat(L, 2);
    }
    return status;
}

void luastate_openlibs(lua_State* L)
{
    StateExtra* extra = getExtra(L);
    lua_atpanic(L, panic);

    openLibrary(L, "", luaopen_base);
    openLibrary(L, LUA_LOADLIBNAME, luaopen_package);
    openLibrary(L, LUA_TABLIBNAME, luaopen_table);
    openLibrary(L, LUA_IOLIBNAME, luaiolib_open);
    openLibrary(L, LUA_OSLIBNAME, luaopen_os);
    openLibrary(L, LUA_STRLIBNAME, luaopen_string);
    openLibrary(L, LUA_MATHLIBNAME, luaopen_math);
    openLibrary(L, LUA_DBLIBNAME, luaopen_debug);

    setClosure(L, LUA_GLOBALSINDEX, "print", base_print, extra);
    setClosure(L, LUA_GLOBALSINDEX, "collectgarbage", base_collectgarbage, extra);
    lua_pushcfunction(L, base_loadfile);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, base_dofile);
    lua_setglobal(L, "dofile");
    lua_pushcfunction(L, base_loadstring);
    lua_setglobal(L, "loadstring");
    lua_pushcfunction(L, base_load);
    lua_setglobal(L, "load");

    lua_getglobal(L, LUA_LOADLIBNAME);
    int package = lua_gettop(L);
    lua_pushnil(L);
    lua_setfield(L, package, "loadlib");
    // The project's own files only, whatever LUA_PATH says: a module found
    // on one machine is found on all.
    lua_pushliteral(L, "|R|?.lua;|R|?/init.lua");
    lua_setfield(L, package, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, package, "cpath");
    lua_getfield(L, package, "loaders");
    int loaders = lua_gettop(L);
    lua_pushvalue(L, package);
    lua_pushcclosure(L, package_searchLua, 1);
    lua_rawseti(L, loaders, 2);
    // Drop the C searchers: a system module would bring a second Lua.
    for (int i = int(lua_objlen(L, loaders)); i > 2; --i) {
        lua_pushnil(L);
        lua_rawseti(L, loaders, i);
    }
    lua_settop(L, package - 1);

    lua_getglobal(L, LUA_DBLIBNAME);
    lua_pushcfunction(L, debug_debug);
    lua_setfield(L, -2, "debug");
    lua_pop(L, 1);

    lua_getglobal(L, LUA_OSLIBNAME);
    lua_pushcfunction(L, os_remove);
    lua_setfield(L, -2, "remove");
    lua_pushcfunction(L, os_rename);
    lua_setfield(L, -2, "rename");
    lua_pushcfunction(L, os_exit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);

    outofmemory_openPcall(L);
    luapattern_open(L);
    scriptinterrupt_openCoroutines(L);
}

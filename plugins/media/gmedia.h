#pragma once

// The "media" plugin: the "MediaManager" object (pictures, screenshots,
// video, file deletion) and the editable image class "Media".

#include <lua.hpp>

#include <string>

class GReferenced;

// Request 0 preloads "media" and remembers the state; 1 forgets it; 2 and 3
// answer "GMedia" and "1.0".
const char* gmedia_pluginMain(lua_State* L, int type);

// The loader: makes both classes, the object map and the event names, and
// returns the new manager (also the global "mediamanager").
int gmedia_open(lua_State* L);

// The object map: registry table (weak values) from native objects (their
// keys, luautil_pushObjectKey) to their Lua objects, so native code finds
// the object to raise events on.
void gmedia_createObjectMap(lua_State* L);
void gmedia_mapObject(lua_State* L, const GReferenced* native, int index);
// Pushes the Lua object or nil.
void gmedia_pushMappedObject(lua_State* L, const GReferenced* native);

// A resource picture, sound or script ("|R|" or no drive; jpeg, jpg, png,
// wav, lua in any case) is worked on as its copy "|D|" + base name, made on
// first use; any other path is returned unchanged. False (with the reason)
// when the copy cannot be made; no partial copy is left.
bool gmedia_copyResourceToDocuments(const std::string& path, std::string* working, std::string* error);

// The text after the last "/", else "\", else "|"; the whole path without any.
std::string gmedia_baseName(const std::string& path);

// directory/stamp + suffix, or stamp-2, stamp-3, ... when that name is taken
// on disk or was handed out before by this process.
std::string gmedia_uniquePath(const std::string& directory, const std::string& stamp, const std::string& suffix);

// The local time as strftime formats it.
std::string gmedia_timeStamp(const char* format);

// Copies a file (native paths) through a temporary name; a failed copy leaves
// nothing at either name.
bool gmedia_copyFile(const std::string& from, const std::string& to, std::string* error);

bool gmedia_fileExists(const std::string& nativePath);

// Pixel sizes the images accept: each side 1..8192, at most 4096 x 4096
// pixels, as the engine's decoders.
bool gmedia_sizeAllowed(double width, double height);

// Decodes a PNG or JPEG file (drive path) with the engine's decoders into
// RGBA: grey fills red, green and blue; a missing alpha is opaque.
struct GLImage;
bool gmedia_decodeFile(const std::string& path, GLImage* image, std::string* error);

// The "Media" class (the image side), made by the loader.
void gmedia_createImageClass(lua_State* L);

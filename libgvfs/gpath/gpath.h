#pragma once

// Path drives: virtual paths ("|R|a.png", "|D|save.dat", "a.png", "/abs")
// turned into real file-system paths.
//
// Every function that yields a path returns its own string, so results may be
// kept and used from any thread. A result that would not fit in PATH_MAX bytes
// (terminator included) is an error: the string is empty and errno is
// ENAMETOOLONG. The drive table is meant to be configured on one thread before
// files are opened; lookups are safe from any thread.

#include <string>
#include <vector>

enum
{
    GPATH_RO = 1,       // read-only resource files
    GPATH_RW = 2,       // writable drive
    GPATH_REAL = 4,     // files may change (cached textures keyed with the file time)
};

void gpath_init();
void gpath_cleanup();

void gpath_addDrivePrefix(int id, const char* prefix);
void gpath_setDriveFlags(int id, int flags);
void gpath_setDriveRoot(int id, const char* path);
void gpath_setResourceDirectory(const char* path);  // drive 0
void gpath_setDocumentsDirectory(const char* path); // drive 1
void gpath_setTemporaryDirectory(const char* path); // drive 2
void gpath_setDefaultDrive(int id);
void gpath_setAbsolutePathFlags(int flags);

// -1: the absolute-path flags; a known drive: its flags; any other id: 0.
int gpath_getDriveFlags(int id);

// -1 for a path starting with "/", else the drive owning the first matching
// prefix, else the default drive.
int gpath_getPathDrive(const char* path);

std::string gpath_transform(const char* path);
std::string gpath_getNativePath(const char* path);
std::string gpath_join(const char* directory, const char* name);

// Real directories of the drives flagged GPATH_RO (for the write check of the
// file layer).
std::vector<std::string> gpath_getReadOnlyRoots();

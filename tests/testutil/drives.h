#pragma once

#include "gpath.h"

namespace testutil {

// The drive table as the host sets it up: resource "|R|" (read-only, the
// default drive), documents "|D|" and temporary "|T|" (writable), each with
// its lower-case prefix too; absolute paths are writable.
inline void setUpDrives(const char* resource, const char* documents, const char* temporary)
{
    gpath_init();
    const struct { const char* upper; const char* lower; int flags; const char* root; } drives[] = {
        {"|R|", "|r|", GPATH_RO | GPATH_REAL, resource},
        {"|D|", "|d|", GPATH_RW | GPATH_REAL, documents},
        {"|T|", "|t|", GPATH_RW | GPATH_REAL, temporary},
    };
    for (int id = 0; id < 3; ++id) {
        gpath_addDrivePrefix(id, drives[id].upper);
        gpath_addDrivePrefix(id, drives[id].lower);
        gpath_setDriveFlags(id, drives[id].flags);
        gpath_setDriveRoot(id, drives[id].root);
    }
    gpath_setAbsolutePathFlags(GPATH_RW | GPATH_REAL);
    gpath_setDefaultDrive(0);
}

} // namespace testutil

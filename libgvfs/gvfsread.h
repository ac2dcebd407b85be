#pragma once

#include "gstatus.h"

// Opens a real (host) path for reading (flags as open's, read-only) as the
// engine's readers read: only a regular file. Anything else under the name is
// refused at once, judged on the opened descriptor so that nothing swapped in
// between slips past: a folder with EISDIR, a FIFO, socket or device with
// ENODEV. The open itself never waits (a FIFO without a writer) and never
// takes a terminal. The descriptor, or -1 with errno set.
int gvfs_openForReading(const char* real, int flags);

// Why an open failed, as the readers' messages say it: strerror's text, and
// "Not a regular file" for ENODEV, which a read-only open gives only for a
// name that is no regular file.
const char* gvfs_openFailure(int error);

// The status of a file a loader could not open, errno being why: "NAME: No
// such file or directory." (6000) for a missing one, else "NAME: REASON."
// (6024) with gvfs_openFailure's reason.
GStatus gvfs_openStatus(const char* name, int error);

#pragma once

// Opens a real (host) path for reading (flags as open's, read-only) as the
// engine's loaders read: a FIFO or socket under the name is refused with
// EINVAL instead of blocking the opener for ever. The descriptor, or -1.
int gvfs_openForReading(const char* real, int flags);

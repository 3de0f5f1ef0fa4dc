// Replacing a file without ever leaving it half-written: the bytes go to a
// temporary file beside the target, are flushed to disk, and the temporary
// file is renamed over the target.
#pragma once

#include <cstddef>

// False (and the target untouched) when any step fails, and for a target
// that is a folder, a device, a dangling link or read-only (with a message).
bool host_replace_file(const char *path, const void *data, size_t size);

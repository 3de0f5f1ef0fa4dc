// Output files the player or a tool names: written only to regular files,
// with the system's reason when that fails.
#pragma once

#include <cstddef>
#include <string>

// The file an output named `path` goes to: `path` itself when it does not
// exist yet or is a writable regular file, the file a symbolic link names
// (so the link stays); false with the reason for a folder, a device, a
// read-only file or a dangling link, which are never replaced.
bool rtl_output_target(const char *path, std::string *target, std::string *why);
// Why an output never replaces the file at `path` (a link there followed):
// "it is a folder", "it is not a regular file" or "it is read-only"; null
// for a writable regular file and for a name where nothing is. A refusal
// sets errno as a write there fails: EISDIR for a folder, EACCES otherwise.
// It allocates nothing, so a signal handler may ask.
const char *rtl_output_refusal(const char *path);
// Where a file opened for writing at `path` would be created when `path` is
// a symbolic link to nothing (the chain of links followed, each relative
// one read from its own folder): true with that name, false when `path` is
// no such link.
bool rtl_dangling_link_destination(const char *path, std::string *destination);
// Whether an output can be written there before any work is done for it: its
// target (above) is acceptable, or it is new and its folder is writable.
bool rtl_output_writable(const char *path, std::string *why);
// Writes a whole output file (to its target, above); false with the system's
// reason when the file cannot be created, written, flushed or closed.
bool rtl_write_output(const char *path, const void *data, size_t length, std::string *why);
// Whether files can be made in a folder, tried with a probe file there: a
// fresh name each time, `path` with ".tmp." and six random letters appended
// (rtl_replace_temp_name), created exclusively, removed at once, `data`
// written into it and closed. What stands at any name (`path` itself
// included: another user's probe in a shared folder, a link, a pipe) is
// never followed, opened, emptied or removed. False with the system's reason.
bool rtl_write_probe(const char *path, const void *data, size_t length, std::string *why);

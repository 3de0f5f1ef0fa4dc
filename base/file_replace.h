// Publishing a whole file by rename, the one way every layer writes a file
// it replaces (settings, bindings, selections, saves, thumbnails, caches).
//
// The bytes go to a temporary file created exclusively in the target's own
// folder under a fresh name (O_CREAT | O_EXCL | O_NOFOLLOW, so nothing left
// at any name is ever followed or reused), are forced to disk, and the
// temporary file is renamed over the target in one step: the target holds
// the old or the new bytes at every moment. The target itself follows the
// rules of rtl_output_target (base/output_file.h): a symbolic link keeps
// pointing at its file, which receives the bytes; a folder, a device, a
// dangling link and a read-only file are refused and left as they are
// (RTL_REPLACE_AT_NAME below publishes on the name itself instead).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <sys/types.h>

#include "base/types.h"

// The previous file stays as "<target>.bak" (a second link to it, made just
// before the new file takes the name).
constexpr unsigned RTL_REPLACE_KEEP_BACKUP = 1u << 0;
// Publish only when nothing is at the name yet; an existing file, folder or
// link there is left alone and the call fails.
constexpr unsigned RTL_REPLACE_NEW_ONLY = 1u << 1;
// The bytes are not forced to disk: for a stream of throwaway files (frame
// dumps) that another process waits for and reads whole, where a sync per
// file would slow the run down and a crash may lose the newest ones.
constexpr unsigned RTL_REPLACE_NO_SYNC = 1u << 2;
// The new file takes the name itself, as a rename over it does: what stands
// there, a read-only file or a link (dangling or not) included, gives way
// (with RTL_REPLACE_KEEP_BACKUP it becomes "<name>.bak", a link staying a
// link), so nothing outside the name's folder is written; the new file has
// a new file's mode. A folder there gives way only to the backup; without
// one the rename fails.
constexpr unsigned RTL_REPLACE_AT_NAME = 1u << 3;

// The step of a replacement that failed, for a caller whose message names it.
enum class RtlReplaceStep {
  kNone,     // nothing failed
  kCreate,   // the temporary file was not made: no file name or data, or its
             // folder cannot be reached or written
  kWrite,    // the bytes did not all go into the temporary file
  kBackup,   // RTL_REPLACE_KEEP_BACKUP: the previous file could not be kept as "<target>.bak"
  kPublish,  // the new file did not take the name: what stands there is never
             // replaced (a folder, a device, a read-only file, a dangling
             // link; any file under RTL_REPLACE_NEW_ONLY), or the rename failed
};

// Writes `size` bytes as the file `path` (see above). False, with the
// reason in *why when given, the step that failed in *step when given, and
// errno set (EEXIST for a name already taken under RTL_REPLACE_NEW_ONLY,
// EACCES for a target that is refused), when any step fails; the target is
// then untouched and no temporary file is left.
bool rtl_replace_file(const char *path, const void *data, size_t size, std::string *why = nullptr,
                      unsigned flags = 0, RtlReplaceStep *step = nullptr);

// rtl_replace_file with the bytes of the regular file `from`, read a piece at
// a time (no size of it is held in memory): `from` may be `path` itself. A
// source that cannot be opened or read fails with the reason naming it, and
// nothing is written.
bool rtl_replace_file_copying(const char *path, const char *from, std::string *why = nullptr,
                              unsigned flags = 0, RtlReplaceStep *step = nullptr);

// Publishes the bytes as the file as rtl_replace_file does, or where that
// cannot be done, as a plain truncating write would: a symbolic link that
// names a missing file is a missing file, made where it points (replaced
// there, so a write cut short leaves no half file); a file the replacement
// would take whose folder takes no temporary file, or over which the rename
// is refused (another owner's file in a folder with the sticky bit), is
// truncated and written in place. Only a regular file takes the bytes in
// place: a pipe or a device is never waited on or fed, and what the
// replacement refuses (a read-only file, a folder) stays refused. With
// RTL_REPLACE_KEEP_BACKUP a file that exists is never written in place,
// where no backup could be kept; with RTL_REPLACE_NEW_ONLY it is never
// written at all; with RTL_REPLACE_AT_NAME only the name itself is written
// (rtl_replace_file alone). *step names the step that failed: the
// replacement's, or kCreate (not opened) or kWrite (not all written) of
// the write in place.
bool rtl_publish_file(const char *path, const void *data, size_t size, std::string *why = nullptr,
                      unsigned flags = 0, RtlReplaceStep *step = nullptr);

// rtl_publish_file with the bytes of the regular file `from`, read a piece at
// a time, as rtl_replace_file_copying reads them.
bool rtl_publish_file_copying(const char *path, const char *from, std::string *why = nullptr,
                              unsigned flags = 0, RtlReplaceStep *step = nullptr);

// rtl_replace_file for a file the program keeps in a folder of its own (a
// catalog's state): the same, except that a target outside `folder` (a link
// at the name, or a linked folder, leading elsewhere) is refused with the
// reason and errno EACCES, and nothing is written.
bool rtl_replace_file_within(const char *folder, const char *path, const void *data, size_t size,
                             std::string *why = nullptr, unsigned flags = 0,
                             RtlReplaceStep *step = nullptr);

// Makes the folders a file at `path` goes into, for a file the program keeps
// in `folder` (its saves, say) that a fresh install has no folders for yet:
// `folder` itself when missing (its parent must exist), then each folder
// between it and the file's name. Nothing is made outside `folder`: a path
// that does not start with it or climbs out ("..") is refused, and so is a
// folder on the way that leads elsewhere (a link). False with the reason and
// errno (EACCES for a refusal); folders that exist are fine.
bool rtl_make_folders_for(const char *folder, const char *path, std::string *why = nullptr);

// Removes what replacements killed mid-write left of the files `published`
// names (shell patterns, as fnmatch reads them: "save[0-9].sav") in the
// folder `sub` below `base`: regular files of this user whose name is a
// temporary name (below) of one of them and that no writer holds. A writer
// keeps an advisory lock on its temporary file until the file is published,
// so another instance writing at this moment keeps its file. Any other name,
// a link and everything else are left alone. `sub` ("" for `base` itself) is
// opened a folder at a time without following a link: a linked folder leads
// to a folder that is not the caller's, and nothing is removed there.
// Returns the number removed.
int rtl_remove_stale_temps(const char *base, const char *sub, const char *const *published,
                           size_t count);

// The temporary name a replacement of `target` uses: the target's name with
// ".tmp." and six random letters appended (the name cut to fit the file
// system's limit), in the target's folder. Exposed for tests.
std::string rtl_replace_temp_name(const std::string &target);

// Whether the regular file `path` (not a link: what a link leads to can
// change) holds exactly these bytes.
bool rtl_file_holds_bytes(const char *path, const void *data, size_t size);

// Numbered copies of a file that is about to be replaced or cleared:
// "<path>.1.bak" up to "<path>.<RTL_NUMBERED_COPIES>.bak".
constexpr int RTL_NUMBERED_COPIES = 99;
// Keeps `size` bytes (the file at `path` as it is now) under the first free
// numbered name, never over an earlier copy, so that each earlier version
// stays; bytes already kept under one of the names are not copied again.
// The name that holds them goes to *kept. False with the reason when no name
// is free or the copy cannot be written.
bool rtl_keep_numbered_copy(const char *path, const void *data, size_t size, std::string *kept,
                            std::string *why = nullptr);
// The same for the file at `path` as it is now, compared and copied a piece
// at a time.
bool rtl_keep_numbered_copy_of(const char *path, std::string *kept, std::string *why = nullptr);

// Opens a file that a store reads (and may later replace) for reading: a
// regular file only, opened without waiting, so that a pipe or a device
// under a settings file's name cannot stall the program. Null otherwise,
// with errno EINVAL for something that is not a regular file.
FILE *rtl_open_regular(const char *path);
// Why rtl_open_regular gave null, from its errno: "not a regular file", or
// the system's reason.
const char *rtl_open_regular_failure(int error);
// Whether the file at `path` opens with rtl_open_regular now, or nothing is
// at the name (a link to nothing included): for a file with a reader of its
// own (not settings_file_read), the rule that a file that could not be read
// is never written. False, with errno set, for one that is there but cannot
// be read.
bool rtl_readable_or_missing(const char *path);
// Opens a file for writing as fopen does with `mode` ("w", "r+" or "w+",
// with or without "b"), but a regular file only, opened without waiting: a
// pipe or a device at the name (or where a link there leads) is never fed,
// emptied or waited on. Null otherwise, with errno EINVAL for something that
// is not a regular file (rtl_open_regular_failure words it).
FILE *rtl_open_regular_for_writing(const char *path, const char *mode);
// The same as a descriptor (-1 with errno otherwise), for a writer that may
// not allocate, a signal handler: it only opens, looks, empties and closes.
// A file it creates gets create_mode less the umask.
int rtl_open_regular_fd_for_writing(const char *path, const char *mode, mode_t create_mode = 0666);

// The folder of a path: "." for a bare name, "/" for a name in the root.
std::string rtl_folder_of(const std::string &path);

// Whether anything stands at the name, a dangling link included (nothing is
// opened: a pipe would wait).
bool rtl_name_taken(const char *path);

// Test seam: called after every chunk written to the temporary file, and
// once more (written = total) just before the new file takes the name.
using RtlWriteProgressHook = void (*)(u64 written, u64 total);
void rtl_set_write_progress_hook(RtlWriteProgressHook hook);

// Save files that outlive a run: numbered snapshot slots and the quick slot
// under a save root, and the battery save "save.srm" (the cartridge RAM).
#pragma once

#include "base/types.h"

constexpr int RTL_QUICK_SLOT = 12;

void RtlSetSaveRoot(const char *root);
void RtlSetQuickSaveRoot(const char *root);
const char *RtlSaveRoot();
i32 RtlEnsureSaveDir();
i32 RtlSaveSlotPath(i32 slot, char *buffer, size_t size);
// Command 1 saves the slot, any other value loads it; true on success.
bool RtlSaveLoad(i32 command, i32 slot);
i32 RtlSramFilePath(char *buffer, size_t size);

void RtlReadSram();
bool RtlWriteSram();
bool RtlTryWriteSram();
bool RtlWriteSramImage(const char *path, const u8 *bytes, u64 length);

// Writes a whole file through "<path>.tmp": write, flush, sync to disk, then
// rename over the target. With keep_backup the previous file is kept as
// "<path>.bak". The target holds either the old or the new content at every
// moment. Messages go to the error stream.
bool rtl_write_file_replacing(const char *path, const u8 *bytes, u64 length, bool keep_backup);
// Test seam: called after every chunk written to a temporary file, and once
// more (written = total) after the backup is made, just before the new file
// replaces the target.
using RtlWriteProgressHook = void (*)(u64 written, u64 total);
void rtl_set_write_progress_hook(RtlWriteProgressHook hook);

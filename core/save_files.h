// Save files that outlive a run: numbered snapshot slots and the quick slot
// under a save root, and the battery save "save.srm" (the cartridge RAM).
#pragma once

#include "base/file_replace.h"
#include "base/types.h"

constexpr int RTL_QUICK_SLOT = 12;
// The save root a run starts with, in the configuration folder; the game's
// own saves live there, and every other save root lies inside it.
constexpr const char *RTL_DEFAULT_SAVE_ROOT = "saves";

// The longest save root kept.
constexpr size_t RTL_SAVE_ROOT_MAX = 95;

// Sets the save root: null or empty restores "saves"; trailing '/' and '\'
// go, never the first character. A root longer than RTL_SAVE_ROOT_MAX
// characters is refused whole (false) and the root stays as it was: cut, it
// would name another folder.
bool RtlSetSaveRoot(const char *root);
// The same for the quick slot's root, null or empty meaning none.
bool RtlSetQuickSaveRoot(const char *root);
const char *RtlSaveRoot();
i32 RtlEnsureSaveDir();
i32 RtlSaveSlotPath(i32 slot, char *buffer, size_t size);
// Command 1 saves the slot, any other value loads it; true on success.
bool RtlSaveLoad(i32 command, i32 slot);
// The battery save under the current save root; RtlSramFilePathIn names it
// under another root ("<root>/save.srm").
i32 RtlSramFilePath(char *buffer, size_t size);
i32 RtlSramFilePathIn(const char *root, char *buffer, size_t size);

void RtlReadSram();
bool RtlWriteSram();
bool RtlTryWriteSram();
bool RtlWriteSramImage(const char *path, const u8 *bytes, u64 length);

// Writes a whole file through rtl_replace_file (base/file_replace.h): a
// fresh temporary file beside the target, synced, then renamed over it. With
// keep_backup the previous file is kept as "<path>.bak". The target holds
// either the old or the new content at every moment. A failure is said on
// the error stream with its reason.
bool rtl_write_file_replacing(const char *path, const u8 *bytes, u64 length, bool keep_backup);

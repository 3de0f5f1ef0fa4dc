// The player's settings: the Config record filled from "config.ini" and the
// overlay "config.local.ini", the key and gamepad command maps of their
// [KeyMap] and [GamepadMap] sections, and the write-back that keeps the rest
// of the file as it was.
#pragma once

#include <cstddef>
#include <string>

#include "base/key_map.h"
#include "base/types.h"

// The [KeyMap] shortcuts every default config.ini starts with (the slot keys
// Load and Save follow in each text), one line each.
#define RUK_DEFAULT_KEYMAP_SHORTCUTS \
  "Fullscreen = Alt+Return\n"        \
  "Reset = Ctrl+r\n"                 \
  "Pause = Shift+p\n"                \
  "PauseDimmed = p\n"                \
  "Turbo = Tab\n"                    \
  "WindowBigger = Ctrl+Up\n"         \
  "WindowSmaller = Ctrl+Down\n"      \
  "VolumeUp = Keypad +\n"            \
  "VolumeDown = Keypad -\n"          \
  "DisplayPerf = f\n"                \
  "ToggleRenderer = r\n"             \
  "SaveStateMenu = F11\n"            \
  "Rewind = F12\n"

struct Config {
  i32 WindowWidth, WindowHeight;  // both 0 = Auto
  u8 NewRenderer;
  u8 IgnoreAspectRatio;
  u8 DisplayAspect;  // 0 4:3, 1 8:7, 2 1:1
  u8 Fullscreen;
  u8 WindowScale;
  u8 EnableAudio;
  u8 LinearFiltering;
  u8 OutputMethod;  // 0 SDL, 1 SDL software, 2 OpenGL
  u16 AudioFreq;
  u8 AudioChannels;
  u16 AudioSamples;
  u8 Autosave;
  u8 NoSpriteLimits;
  u8 Widescreen;
  u8 DisplayPerfInTitle;
  u8 DisableFrameDelay;
  u8 SkipLauncher;
  u8 ExposeCoverageMod;
  i32 CoverageCapture;  // -1 not configured, 0 off, 1 on
  char PlayerName[64];
  char RewindGesture[64];
  char LauncherGesture[64];
  u8 FrameBlend;
  u8 VSync;  // 0 off, 1 on, 2 adaptive
  u8 RewindEnabled;
  i32 RewindDepth;
  i32 RewindInterval;
  i32 RunAhead;
  char Renderer[32];
  i32 Volume;
  const char *Shader;  // points into the file text; null when empty
  u8 EnableGamepad[8];
  i32 SourceP[8];  // 0 none, 1 keyboard, 2 gamepad
  i32 GamepadDeadzone;
};

extern Config g_config;

// The largest WindowScale, and the scale a WindowScale of 0 means: the
// window opens at it, the launcher shows it and a write-back names it.
constexpr int kMaxWindowScale = 10;
constexpr int kDefaultWindowScale = 2;

// Section numbers handed to HandleIniConfig.
enum ConfigSection {
  kSectionKeyMap = 0,
  kSectionGraphics = 1,
  kSectionSound = 2,
  kSectionGeneral = 3,
  kSectionFeatures = 4,
  kSectionGamepadMap = 5,
  kSectionNetplay = 6,
  kSectionController = 7,
  kSectionControllerProfile = 8,
  kSectionVideo = 9,
  kSectionRewind = 10,
  kSectionDiagnostics = 11,
};

// Defaults, the main file (null = "config.ini"), "config.local.ini" when it
// exists, then the default key and pad bindings nobody named.
void ParseConfigFile(const char *path);
bool ParseOneConfigFile(const char *path, int depth);
bool HandleIniConfig(int section, const char *key, char *value);
void ReloadSection(const char *path, const char *header, int section, bool keep_pad_settings);
void ConfigSetPadSeats(int n);
int ConfigPadSeats();
bool ConfigHasPlayerSource(int seat);
// Sets a seat's source as a "SourceP" line of the file would.
void ConfigSetPlayerSource(int seat, int source);
void ConfigUseStateMenuDefaults();
void ConfigUseInGameLauncherDefaults();
void ConfigEnableRewindKeys();
bool ConfigKeyMapMigrated();
bool ConfigDeadzoneMigrated();

// Write-back of the 38 known keys into the file (null = "config.ini"). A
// file that could not be read is never written: false, with the reason on
// the error stream and in *why, which the change that wanted to save shows.
bool WriteConfigFile(const char *path, std::string *why = nullptr);
// The text WriteConfigFile would write over the given file contents (null or
// empty = no file); the caller frees it.
char *ConfigBuildWriteBack(const char *existing, size_t length, size_t *out_length);

// ---- Key and gamepad command maps ----
// The command numbers, the [KeyMap] names and the folding of a key are the
// game's key map's (base/key_map.h); the run keeps one map of each kind.

bool KeyMapHash_Add(u16 folded, u16 cmd);
void AddDefaultGamepadControls();
void ConfigReloadKeyMap(const char *path);
void ConfigReloadGamepadMap(const char *path);
// SDL keycode and SDL modifier state (KMOD_* bits).
int FindCmdForSdlKey(i32 keycode, u32 mod_state);
// The key bound to a command as a player reads it ("Shift+P"); false with ""
// when no key is bound.
bool ConfigKeyNameForCmd(int cmd, char *out, size_t size);
int FindCmdForGamepadButton(int index, u32 held_mask);

// The default configuration text written when "config.ini" is missing.
extern const char kDefaultConfigIniContent[];
// The built-in text with the save-state browser's keys (2,112-byte buffer).
void ConfigStateMenuDefaultText(char *out, size_t size);

// Test access: everything back to the process-start state.
void ConfigResetForTest();

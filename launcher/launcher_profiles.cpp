// The eleven console profiles. The host's platform name picks one; only the
// SNES profile's paths run in this program, the others serve the sibling
// programs for other consoles that share the launcher.
#include "launcher/launcher_model.h"

namespace {

// Holds the constant data that describes each console to the launcher: button rows, panel lists,
// file patterns and screen names, followed by one profile per console that points at them. The
// profiles do not own or copy the tables, and several profiles share one, so an edit to a table
// reaches each profile that names it. Table lengths travel beside the pointers as separate counts.
// Each profile is written as a braced list and passed through with_pages, which switches on its
// pages and returns the finished record. Fields a profile does not name keep their defaults.
constexpr LauncherButtonRow kSnesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
// As in the other button tables, the number equals the row's position. It means something only
// within its own table: Start is 14 here, 10 for the SNES and 3 for the N64. Rows 16 to 23 treat
// each stick direction as a button.
constexpr LauncherButtonRow kPsxButtons[] = {
    {"Up", 0},
    {"Down", 1},
    {"Left", 2},
    {"Right", 3},
    {"Triangle", 4},
    {"Circle", 5},
    {"Cross", 6},
    {"Square", 7},
    {"L1", 8},
    {"L2", 9},
    {"R1", 10},
    {"R2", 11},
    {"L3", 12},
    {"R3", 13},
    {"Start", 14},
    {"Select", 15},
    {"L-Stick Up", 16},
    {"L-Stick Down", 17},
    {"L-Stick Left", 18},
    {"L-Stick Right", 19},
    {"R-Stick Up", 20},
    {"R-Stick Down", 21},
    {"R-Stick Left", 22},
    {"R-Stick Right", 23},
};
// The face buttons come first here and the D-pad sits at 4 to 7, unlike the other tables, which
// open with directions. kN64Groups and kN64Layout put the order right for display, so moving a row
// here means renumbering both.
constexpr LauncherButtonRow kN64Buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},
    {"Start", 3},       {"D-Pad Up", 4},    {"D-Pad Down", 5},
    {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},
    {"R", 9},           {"C-Up", 10},       {"C-Down", 11},
    {"C-Left", 12},     {"C-Right", 13},    {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17},
};
constexpr LauncherButtonRow kGbaButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};
// Shared by the NES, Game Boy and Game Boy Color profiles, so a change shows up in all three.
constexpr LauncherButtonRow kEightButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
    {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7},
};
// The first eight rows are the buttons of the 3-button pad, and X, Y, Z and Mode follow. The 8 and
// 12 in kGenesisPadKinds match those two lengths, so new rows must not be put in between.
constexpr LauncherButtonRow kGenesisButtons[] = {
    {"Up", 0}, {"Down", 1},  {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
// This pad has two D-pads, so "Left Right" is the right direction of the left one.
constexpr LauncherButtonRow kVbButtons[] = {
    {"Left Up", 0},    {"Left Down", 1},  {"Left Left", 2},   {"Left Right", 3}, {"Right Up", 4},
    {"Right Down", 5}, {"Right Left", 6}, {"Right Right", 7}, {"A", 8},          {"B", 9},
    {"L", 10},         {"R", 11},         {"Start", 12},      {"Select", 13},
};

constexpr LauncherPadKind kGenesisPadKinds[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// The entries are button numbers from the console's own table. The SNES list runs in table order,
// from Up to Y.
constexpr i32 kSnesGroups[] = {0, 1, 2, 3, 4, 5, 6, 7};
// Puts the D-pad (4 to 7) ahead of A, B, Z and Start (0 to 3).
constexpr i32 kN64Groups[] = {4, 5, 6, 7, 0, 1, 2, 3};
constexpr i32 kSnesLayout[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Names each of the 18 N64 buttons once: D-pad, then A, B, Z and Start, then the stick, the C
// buttons, and last L and R. The length equals layout_cols times layout_rows in the profile, 3 x
// 6, as 3 x 4 covers the 12 SNES entries. Adding a button means changing those figures too.
constexpr i32 kN64Layout[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// Eight of the eleven profiles use this list. PlayStation, N64 and DS each have their own, which
// adds one panel.
constexpr LauncherPanel kDashboardPlain[] = {{"game", 1}, {"controller", 1}};
constexpr LauncherPanel kDashboardPsx[] = {{"game", 1}, {"controller", 1}, {"save", 1}};
constexpr LauncherPanel kDashboardN64[] = {{"game", 1}, {"controller", 1}, {"tpak", 1}};
constexpr LauncherPanel kDashboardNds[] = {{"game", 1}, {"controller", 1}, {"identity", 1}};

// The profiles whose settings list has "hotkeys" are the same ones that set hotkey_mask. Keep the
// two together when moving a profile to another list.
constexpr LauncherPanel kSettingsVah[] = {{"video", 1}, {"audio", 1}, {"hotkeys", 1}};
constexpr LauncherPanel kSettingsPsx[] = {
    {"video", 1}, {"audio", 1}, {"input", 1}, {"system", 1}, {"hotkeys", 1}};
constexpr LauncherPanel kSettingsVa[] = {{"video", 1}, {"audio", 1}};
constexpr LauncherPanel kSettingsGba[] = {
    {"video", 1}, {"audio", 1}, {"system", 1}, {"solar", 1}, {"hotkeys", 1}};
constexpr LauncherPanel kSettingsVas[] = {{"video", 1}, {"audio", 1}, {"system", 1}};
constexpr LauncherPanel kSettingsVai[] = {{"video", 1}, {"audio", 1}, {"input", 1}};

// The profiles write this list's count as a plain 1, so a second panel here needs the count raised
// in each of them.
constexpr LauncherPanel kControllerPanels[] = {{"controller_config", 1}};

// The patterns fill file_patterns, while picker_description spells out extensions by hand, so an
// added extension has to be entered in both.
constexpr const char *kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
constexpr const char *kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
constexpr const char *kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
// "*.bin" also appears for the PlayStation, Genesis and Virtual Boy, so an extension alone does
// not tell which console a file belongs to.
constexpr const char *kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char *kNesPatterns[] = {"*.nes"};
constexpr const char *kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char *kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char *kNdsPatterns[] = {"*.nds", "*.srl"};
constexpr const char *kVbPatterns[] = {"*.vb", "*.vboy", "*.bin"};

constexpr const char *kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// Used by both the Game Boy and the Game Boy Color profile.
constexpr const char *kGbScreens[] = {"DMG",
                                      "Game Boy Pocket",
                                      "Game Boy Light",
                                      "Black & White",
                                      "Amber (Phosphor)",
                                      "Super Game Boy",
                                      "Super Game Boy (No Border)"};

// The profile passes these names without a count, so a reader has to know by itself that there are
// two.
constexpr const char *kNesRendererNames[] = {"Accelerated", "Software"};

// Works on real arrays only. Given a pointer, it would divide the pointer's size by the element's
// and yield a wrong count without an error.
#define LP_COUNT(a) i32(sizeof(a) / sizeof((a)[0]))

// Page switches are numbered 1..21; the listed ones are on.
template <int... N>
struct Pages {
  // The fold runs one assignment per listed number, shifting from 1-based pages to 0-based slots:
  // Pages<3, 5> sets out[2] and out[4]. A number outside 1 to 21 would index past the array.
  static constexpr void fill(i32 (&out)[21]) { ((out[N - 1] = 1), ...); }
};

// The profile arrives by value, so the braced list at the call builds a temporary that is changed
// and returned. Switches are only set here, never cleared: one already on in p stays on.
template <int... N>
constexpr LauncherSystemProfile with_pages(LauncherSystemProfile p) {
  Pages<N...>::fill(p.page_switches);
  return p;
}

}  // namespace

// alt_id is null here, as for "vb" and "smsgg", so code comparing names must test it first.
// hotkey_mask is a bit set written in decimal: 51199 has bits 0 to 10, 14 and 15 set, and clearing
// bit 14 would give 34815.
const LauncherSystemProfile kSystemProfileSnes = with_pages<3, 4, 5, 6>({
    .id = "snes",
    .platform_name = "SUPER NINTENDO",
    .alt_id = nullptr,
    .media_noun = "ROM",
    .buttons = kSnesButtons,
    .button_count = LP_COUNT(kSnesButtons),
    .pad_image = "pad.tga",
    .max_players = 2,
    .pad_style = 1,
    .pad_kind_flag = 1,
    .button_groups = kSnesGroups,
    .group_count = 3,
    .group_size = 4,
    .save_panel = 1,
    .save_variant = 1,
    .hotkey_mask = 51199,
    .dashboard_panels = kDashboardPlain,
    .dashboard_panel_count = LP_COUNT(kDashboardPlain),
    .settings_panels = kSettingsVah,
    .settings_panel_count = LP_COUNT(kSettingsVah),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
    .file_patterns = kSnesPatterns,
    .file_pattern_count = LP_COUNT(kSnesPatterns),
    .picker_description = "SNES ROM (.sfc .smc .fig .swc)",
    .has_pad_table = 1,
    .layout_order = kSnesLayout,
    .layout_cols = 3,
    .layout_rows = 4,
});

// The only profile with separate analog and digital pad pictures and with disc_media set. It sets
// fixed_sample_rate together with audio_switch, as the NES and DS profiles do, and no other
// profile sets either. Pages 10, 11, 15, 16 and 18 are on only here, and page 3 is off.
const LauncherSystemProfile kSystemProfilePsx = with_pages<4, 7, 10, 11, 15, 16, 17, 18>({
    .id = "psx",
    .platform_name = "PLAYSTATION",
    .alt_id = "ps1",
    .media_noun = "Disc",
    .buttons = kPsxButtons,
    .button_count = LP_COUNT(kPsxButtons),
    .pad_image = "pad.tga",
    .pad_image_analog = "pad_analog.tga",
    .pad_image_digital = "pad_digital.tga",
    .max_players = 8,
    .pad_flag = 1,
    .pad_style = 2,
    .save_panel = 2,
    .save_variant = 2,
    .disc_media = 1,
    .hotkey_mask = 181137,
    .fixed_sample_rate = 44100,
    .dashboard_panels = kDashboardPsx,
    .dashboard_panel_count = LP_COUNT(kDashboardPsx),
    .settings_panels = kSettingsPsx,
    .settings_panel_count = LP_COUNT(kSettingsPsx),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
    .file_patterns = kPsxPatterns,
    .file_pattern_count = LP_COUNT(kPsxPatterns),
    .picker_description = "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)",
    .audio_switch = 1,
    .brand_image = "brand_psx.tga",
    .bind_slots = 2,
});

// The tpak flag goes with the "tpak" panel in kDashboardN64. alt_id repeats id, as for the GBA and
// DS, so looking up either name gives the same profile.
const LauncherSystemProfile kSystemProfileN64 = with_pages<4, 6, 7, 8, 13>({
    .id = "n64",
    .platform_name = "NINTENDO 64",
    .alt_id = "n64",
    .media_noun = "ROM",
    .buttons = kN64Buttons,
    .button_count = LP_COUNT(kN64Buttons),
    .pad_image = "pad_n64.tga",
    .max_players = 4,
    .pad_style = 1,
    .pad_kind_flag = 1,
    .button_groups = kN64Groups,
    .group_count = 3,
    .group_size = 6,
    .tpak = 1,
    .save_panel = 1,
    .save_variant = 1,
    .dashboard_panels = kDashboardN64,
    .dashboard_panel_count = LP_COUNT(kDashboardN64),
    .settings_panels = kSettingsVa,
    .settings_panel_count = LP_COUNT(kSettingsVa),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
    .file_patterns = kN64Patterns,
    .file_pattern_count = LP_COUNT(kN64Patterns),
    .picker_description = "N64 ROM (.z64 .n64 .v64)",
    .wordmark_image = "wordmark_n64.tga",
    .has_pad_table = 1,
    .layout_order = kN64Layout,
    .layout_cols = 3,
    .layout_rows = 6,
});

// Page 9 is on only here, and only this profile's settings list has the "solar" panel. Its mask,
// 1013, has bits 0, 2 and 4 to 9 set, so it has gaps and is not a plain range.
const LauncherSystemProfile kSystemProfileGba = with_pages<3, 4, 5, 6, 9, 17>({
    .id = "gba",
    .platform_name = "GAME BOY ADVANCE",
    .alt_id = "gba",
    .media_noun = "ROM",
    .buttons = kGbaButtons,
    .button_count = LP_COUNT(kGbaButtons),
    .pad_image = "pad_gba.tga",
    .max_players = 1,
    .save_panel = 1,
    .save_variant = 1,
    .hotkey_mask = 1013,
    .dashboard_panels = kDashboardPlain,
    .dashboard_panel_count = LP_COUNT(kDashboardPlain),
    .settings_panels = kSettingsGba,
    .settings_panel_count = LP_COUNT(kSettingsGba),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
    .screen_kinds = kGbaScreens,
    .screen_kind_count = LP_COUNT(kGbaScreens),
    .file_patterns = kGbaPatterns,
    .file_pattern_count = LP_COUNT(kGbaPatterns),
    .picker_description = "Game Boy Advance ROM (.gba)",
});

// The only profile that sets renderer_names, so readers must expect null there for the other
// consoles.
const LauncherSystemProfile kSystemProfileNes = with_pages<3, 4, 5, 6>({
    .id = "nes",
    .platform_name = "NINTENDO ENTERTAINMENT SYSTEM",
    .alt_id = "famicom",
    .media_noun = "ROM",
    .buttons = kEightButtons,
    .button_count = LP_COUNT(kEightButtons),
    .pad_image = "pad_nes.tga",
    .max_players = 4,
    .save_panel = 1,
    .save_variant = 1,
    .fixed_sample_rate = 48000,
    .dashboard_panels = kDashboardPlain,
    .dashboard_panel_count = LP_COUNT(kDashboardPlain),
    .settings_panels = kSettingsVas,
    .settings_panel_count = LP_COUNT(kSettingsVas),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
    .file_patterns = kNesPatterns,
    .file_pattern_count = LP_COUNT(kNesPatterns),
    .picker_description = "NES ROM (.nes)",
    .renderer_names = kNesRendererNames,
    .audio_switch = 1,
    .brand_image = "brand_nes.tga",
});

// The only profile with a pad_kinds list. It sets has_pad_table but names no layout_order, as does
// the Virtual Boy, so that flag must not be taken to mean a layout exists.
const LauncherSystemProfile kSystemProfileGenesis = with_pages<3, 4, 5, 6>({
    .id = "genesis",
    .platform_name = "SEGA GENESIS",
    .alt_id = "megadrive",
    .media_noun = "ROM",
    .buttons = kGenesisButtons,
    .button_count = LP_COUNT(kGenesisButtons),
    .pad_image = "pad_genesis.tga",
    .max_players = 4,
    .pad_flag = 1,
    .pad_style = 1,
    .pad_kinds = kGenesisPadKinds,
    .pad_kind_count = LP_COUNT(kGenesisPadKinds),
    .pad_kind_flag = 1,
    .save_panel = 1,
    .save_variant = 1,
    .has_ws_cells = 1,
    .dashboard_panels = kDashboardPlain,
    .dashboard_panel_count = LP_COUNT(kDashboardPlain),
    .settings_panels = kSettingsVa,
    .settings_panel_count = LP_COUNT(kSettingsVa),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
    .file_patterns = kGenesisPatterns,
    .file_pattern_count = LP_COUNT(kGenesisPatterns),
    .picker_description = "Sega Genesis ROM (.bin/.md/.gen/.smd)",
    .brand_image = "brand_genesis.tga",
    .has_pad_table = 1,
});

const LauncherSystemProfile kSystemProfileGb = with_pages<3, 4, 5, 17>({
    .id = "gb",
    .platform_name = "GAME BOY",
    .alt_id = "dmg",
    .media_noun = "ROM",
    .buttons = kEightButtons,
    .button_count = LP_COUNT(kEightButtons),
    .pad_image = "pad_gb.tga",
    .max_players = 1,
    .pad_style = 2,
    .save_panel = 1,
    .save_variant = 1,
    .dashboard_panels = kDashboardPlain,
    .dashboard_panel_count = LP_COUNT(kDashboardPlain),
    .settings_panels = kSettingsVas,
    .settings_panel_count = LP_COUNT(kSettingsVas),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
    .screen_kinds = kGbScreens,
    .screen_kind_count = LP_COUNT(kGbScreens),
    .file_patterns = kGbPatterns,
    .file_pattern_count = LP_COUNT(kGbPatterns),
    .picker_description = "Game Boy ROM (.gb/.gbc)",
    .brand_image = "brand_gb.tga",
    .bind_slots = 2,
});

// Differs from the Game Boy profile only in its names, pictures and picker text. A change to the
// pages, panels or limits of one usually belongs in the other as well.
const LauncherSystemProfile kSystemProfileGbc = with_pages<3, 4, 5, 17>({
    .id = "gbc",
    .platform_name = "GAME BOY COLOR",
    .alt_id = "cgb",
    .media_noun = "ROM",
    .buttons = kEightButtons,
    .button_count = LP_COUNT(kEightButtons),
    .pad_image = "pad_gbc.tga",
    .max_players = 1,
    .pad_style = 2,
    .save_panel = 1,
    .save_variant = 1,
    .dashboard_panels = kDashboardPlain,
    .dashboard_panel_count = LP_COUNT(kDashboardPlain),
    .settings_panels = kSettingsVas,
    .settings_panel_count = LP_COUNT(kSettingsVas),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
    .screen_kinds = kGbScreens,
    .screen_kind_count = LP_COUNT(kGbScreens),
    .file_patterns = kGbPatterns,
    .file_pattern_count = LP_COUNT(kGbPatterns),
    .picker_description = "Game Boy Color ROM (.gbc/.gb)",
    .brand_image = "brand_gbc.tga",
    .bind_slots = 2,
});

// Borrows the SNES button table, since both pads have the same twelve buttons. It names no
// save_panel or save_variant, and its dashboard has "identity" as the extra panel.
const LauncherSystemProfile kSystemProfileNds = with_pages<3, 4, 8, 13, 17>({
    .id = "nds",
    .platform_name = "NINTENDO DS",
    .alt_id = "nds",
    .media_noun = "ROM",
    .buttons = kSnesButtons,
    .button_count = LP_COUNT(kSnesButtons),
    .pad_image = "pad_nds.tga",
    .max_players = 1,
    .fixed_sample_rate = 32768,
    .dashboard_panels = kDashboardNds,
    .dashboard_panel_count = LP_COUNT(kDashboardNds),
    .settings_panels = kSettingsVai,
    .settings_panel_count = LP_COUNT(kSettingsVai),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
    .file_patterns = kNdsPatterns,
    .file_pattern_count = LP_COUNT(kNdsPatterns),
    .picker_description = "Nintendo DS ROM (.nds .srl)",
    .audio_switch = 1,
    .brand_image = "brand_nds.tga",
});

// Its 14 buttons have no layout_order, so the rows and columns used by the SNES and N64 profiles
// are left unset too.
const LauncherSystemProfile kSystemProfile_vb = with_pages<3, 4, 5>({
    .id = "vb",
    .platform_name = "VIRTUAL BOY",
    .alt_id = nullptr,
    .media_noun = "ROM",
    .buttons = kVbButtons,
    .button_count = LP_COUNT(kVbButtons),
    .pad_image = "pad.tga",
    .max_players = 4,
    .pad_style = 1,
    .pad_kind_flag = 1,
    .save_panel = 1,
    .save_variant = 1,
    .hotkey_mask = 2047,
    .dashboard_panels = kDashboardPlain,
    .dashboard_panel_count = LP_COUNT(kDashboardPlain),
    .settings_panels = kSettingsVah,
    .settings_panel_count = LP_COUNT(kSettingsVah),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
    .file_patterns = kVbPatterns,
    .file_pattern_count = LP_COUNT(kVbPatterns),
    .picker_description = "Virtual Boy ROM (.vb .vboy .bin)",
    .has_pad_table = 1,
});

// The shortest profile, with only pages 3 and 5 on. It names no file patterns, picker text, save
// panel or layout, so code reading a profile has to cope with defaults in those fields. The SNES
// button table serves here too, which means an edit made for the SNES also changes this console
// and the DS.
const LauncherSystemProfile kSystemProfile_smsgg = with_pages<3, 5>({
    .id = "smsgg",
    .platform_name = "MASTER SYSTEM",
    .alt_id = nullptr,
    .media_noun = "ROM",
    .buttons = kSnesButtons,
    .button_count = LP_COUNT(kSnesButtons),
    .pad_image = "pad.tga",
    .max_players = 2,
    .hotkey_mask = 2047,
    .dashboard_panels = kDashboardPlain,
    .dashboard_panel_count = LP_COUNT(kDashboardPlain),
    .settings_panels = kSettingsVah,
    .settings_panel_count = LP_COUNT(kSettingsVah),
    .controller_panels = kControllerPanels,
    .controller_panel_count = 1,
});

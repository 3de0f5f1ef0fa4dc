/*
 * Works out what the launcher's pages show and allow, without drawing: asset and shader paths,
 * fitted sizes, available panels, the reason PLAY is refused, cover pictures, file picks and the
 * header's name. The pages hand in the model and get plain values back, while picks and a few
 * caches keep state in statics. A pick starts in ui_pick and runs a desktop dialog, or fills
 * g_picker through open_builtin_picker when no dialog can answer. Either way it ends in the
 * request's on_pick, with a path or with null for a cancel. The built-in browser's functions share
 * g_picker, so one browser is open at a time. These statics take no lock, so the calls belong on
 * one thread.
 */
#include "launcher_ui/launcher_screens_logic.h"

#include "base/rom_identity.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_replace.h"
#include "base/hex.h"
#include "base/picked_path.h"
#include "base/text.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_util.h"

namespace fs = std::filesystem;

namespace {

// Changes the letters A to Z alone, so the bytes of UTF-8 names pass through untouched and the
// result does not depend on the locale.
std::string lower_ascii(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The error code overload turns a missing or unreadable path into false instead of an exception. A
// link counts as what it points to, here and in is_dir.
bool is_regular(const std::string &p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}
bool is_dir(const std::string &p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

}  // namespace

// ---- Asset paths ----

std::string launcher_asset_path(const char *exe_dir, const char *path) {
  // Joins a path to the program's folder with forward slashes: "C:\game" and "img\a.tga" give
  // "C:/game/img/a.tga". A null path counts as empty.
  std::string p = path ? path : "";
  std::replace(p.begin(), p.end(), '\\', '/');
  // Absolute paths, from the root or from a drive letter as in "C:/x", are returned without the
  // base.
  if (!p.empty() && p[0] == '/') return p;
  if (p.size() >= 3 && std::isalpha(u8(p[0])) && p[1] == ':' && p[2] == '/') return p;
  std::string base = exe_dir ? exe_dir : "";
  // Without a base the path stays relative, so it is then resolved against the working folder.
  if (base.empty()) return p;
  std::replace(base.begin(), base.end(), '\\', '/');
  // An empty path adds no slash, so asking for "" gives the base folder just as it was passed.
  if (base.back() != '/' && !p.empty()) base += '/';
  return base + p;
}

std::string asset(const char *path) {
  return launcher_asset_path(lm_exe_dir().c_str(), path);
}

// ---- Pictures the frame loop loads ----

LauncherPictureFiles launcher_picture_files(const LauncherModel *m) {
  // Accepts a null model, which gets the default pictures. Fields left empty mean there is no such
  // picture: the analog and digital pads and the wordmark have no default.
  LauncherPictureFiles f;
  f.boxart = asset(m && m->boxart_path[0] ? m->boxart_path : "assets/img/boxart.tga");
  const LauncherSystemProfile *p = m ? m->system_profile : nullptr;
  auto img = [](const char *name) { return asset((std::string("assets/img/") + name).c_str()); };
  f.pad = img(p && p->pad_image ? p->pad_image : "pad.tga");
  if (p && p->pad_image_analog && *p->pad_image_analog) f.pad_analog = img(p->pad_image_analog);
  if (p && p->pad_image_digital && *p->pad_image_digital) f.pad_digital = img(p->pad_image_digital);
  // A null brand falls back to the default mark, while an empty string is a profile's way to have
  // no mark at all.
  const char *brand = p && p->brand_image ? p->brand_image : "brand_mark.tga";
  if (*brand) f.brand = img(brand);
  if (p && p->wordmark_image && *p->wordmark_image) f.wordmark = img(p->wordmark_image);
  f.paks = launcher_model_pak_ports(m) > 0;
  return f;
}

// Looks at the header alone, without decoding the picture. A file shorter than the 18 byte TGA
// header counts as having no alpha.
bool launcher_tga_has_alpha(const char *path) {
  if (!path || !*path) return false;
  FILE *f = rtl_open_regular(path);
  if (!f) return false;
  u8 header[18];
  bool whole = fread(header, 1, sizeof header, f) == sizeof header;
  fclose(f);
  // Byte 16 of a TGA header is the bits per pixel; 32 leaves eight bits for alpha beside the 24 of
  // colour.
  return whole && header[16] == 32;
}

// ---- Display size ----

LauncherDisplayOverride launcher_display_override(float pixel_ratio, int logical_w, int logical_h,
                                                  float ui_scale, bool minimised) {
  // The neutral answer, with apply false, tells the caller to keep its own size. It is returned at
  // a pixel ratio of exactly 1 or when the logical size is not yet usable.
  LauncherDisplayOverride o = {false, 0, 0, 1};
  if (pixel_ratio == 1.0f || logical_w <= 0 || logical_h <= 0) return o;
  o.apply = true;
  // The scale is set before the minimised check, so a minimised window still gets a valid scale
  // together with its zero size.
  o.framebuffer_scale = ui_scale > 0 ? ui_scale : 1.0f;
  // A minimised window has nothing to draw into: ImGui then skips the frame.
  if (minimised) return o;
  o.width = float(logical_w);
  o.height = float(logical_h);
  return o;
}

// Derives the pointer's place in the window from its desktop position. With a ratio of 2, a
// pointer at x 500 and a window at x 100 give (500 - 100) / 2 = 200.
LauncherLogicalPointer launcher_logical_pointer(float pixel_ratio, const char *video_driver,
                                                bool focused, int global_x, int global_y,
                                                int window_x, int window_y) {
  static const char *const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
  LauncherLogicalPointer p = {false, 0, 0};
  if (pixel_ratio == 1.0f || pixel_ratio <= 0 || !focused || !video_driver) return p;
  bool listed = false;
  // Compares just the length of the listed name, so a driver whose name begins with a listed one
  // passes too.
  for (const char *name : kWhitelist) listed |= !strncmp(video_driver, name, strlen(name));
  if (!listed) return p;
  p.apply = true;
  p.x = float(global_x - window_x) / pixel_ratio;
  p.y = float(global_y - window_y) / pixel_ratio;
  return p;
}

// ---- Text and picture fitting ----

void elide_left_measured(const char *text, float width, const LauncherMeasure &measure, char *out,
                         size_t out_size) {
  // Spelled as UTF-8 bytes, so the text does not depend on the encoding the compiler assumes for
  // the source.
  static const char kEllipsis[] = "\xE2\x80\xA6";
  if (!out || !out_size) return;
  const char *t = text ? text : "";
  if (measure(t) <= width) {
    safe_copy(out, out_size, t);
    return;
  }
  // Drops characters from the left, one more on each turn, so the first candidate that fits keeps
  // the longest possible end. For a path that end is the file name, the part worth reading.
  size_t n = strlen(t);
  char candidate[320];
  for (size_t skip = 1; skip < n; skip++) {
    if ((u8(t[skip]) & 0xC0) == 0x80) continue;  // inside a UTF-8 sequence
    snprintf(candidate, sizeof candidate, "%s%s", kEllipsis, t + skip);
    if (measure(candidate) <= width) {
      safe_copy(out, out_size, candidate);
      return;
    }
  }
  // Not even the last character fitted beside the ellipsis, so it stands alone, whether or not it
  // fits the width itself.
  safe_copy(out, out_size, kEllipsis);
}

// Scales to fit the box with the picture's proportions kept, enlarging small pictures too. A 200
// by 100 picture in a 100 by 100 box gets the scale min(0.5, 1) and becomes 100 by 50. Empty sizes
// return false with both outputs at zero.
bool image_fit_size(int tw, int th, float w, float h, float *out_w, float *out_h) {
  *out_w = *out_h = 0;
  if (tw <= 0 || th <= 0 || w <= 0 || h <= 0) return false;
  float s = std::min(w / float(tw), h / float(th));
  *out_w = float(tw) * s;
  *out_h = float(th) * s;
  return true;
}

// ---- Panel registry ----

bool avail_save(const LauncherModel *m) {
  // A null model gives a null profile, so the return below reads m only when it exists. A
  // save_panel of 2 shows the panel unconditionally, 1 leaves it to the model, and other values
  // hide it.
  const LauncherSystemProfile *p = m ? m->system_profile : nullptr;
  if (!p) return false;
  return p->save_panel == 2 || (p->save_panel == 1 && m->offers_save);
}
bool avail_tpak(const LauncherModel *m) {
  // Besides the host's offer, at least one port must have its transfer pak switched on; otherwise
  // the panel would have no card to show.
  if (!m || !m->desc.offers_tpak) return false;
  for (int port = 0; port < launcher_model_pak_ports(m); port++)
    if (launcher_model_tpak_enabled(m, port)) return true;
  return false;
}
bool avail_input(const LauncherModel *m) {
  // One applicable option is enough to show the panel.
  return m &&
         (launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
          launcher_model_virtual_stylus_available(m));
}
bool avail_system(const LauncherModel *m) {
  return m && launcher_model_bios_applies(m);
}
bool avail_solar(const LauncherModel *m) {
  return m && m->desc.offers_solar;
}
bool avail_identity(const LauncherModel *m) {
  return m && m->desc.offers_identity;
}

namespace {

// Loops over this table stop at the row with the null id, so that row must stay last. A null
// function in the fourth column means the panel has no condition. Ids are compared exactly, case
// included.
const LauncherPanelRow kPanelRegistry[] = {
    {"game", 0, 0, nullptr, kPanelDrawGame},
    {"controller", 0, 1, nullptr, kPanelDrawController},
    {"identity", 0, 1, avail_identity, kPanelDrawIdentity},
    {"save", 0, 2, avail_save, kPanelDrawSave},
    {"tpak", 0, 1, avail_tpak, kPanelDrawTpak},
    {"video", 1, 0, nullptr, kPanelDrawVideo},
    {"audio", 1, 1, nullptr, kPanelDrawAudio},
    {"input", 1, 1, avail_input, kPanelDrawInput},
    {"system", 1, 1, avail_system, kPanelDrawSystem},
    {"solar", 1, 1, avail_solar, kPanelDrawSolar},
    {"hotkeys", 1, 2, nullptr, kPanelDrawHotkeys},
    {"controller_config", 2, 2, nullptr, kPanelDrawControllerConfig},
    {nullptr, 0, 0, nullptr, kPanelDrawGame},
};

}  // namespace

// Hands out the table without a count: the caller walks it until a row's id is null.
const LauncherPanelRow *launcher_panels_all() {
  return kPanelRegistry;
}

const LauncherPanelRow *launcher_panel_find(const char *id) {
  if (!id) return nullptr;
  for (const LauncherPanelRow *r = kPanelRegistry; r->id; r++)
    if (!strcmp(r->id, id)) return r;
  return nullptr;
}

// A null row counts as unavailable, which lets callers pass the result of launcher_panel_find
// without checking it first.
int launcher_panel_available(const LauncherPanelRow *row, const LauncherModel *m) {
  if (!row) return 0;
  if (!row->available) return 1;
  return row->available(m) ? 1 : 0;
}

// Finds a panel that the given list shows and the model supports. Both must hold: a listed id
// missing from the registry, or one whose condition fails, gives null.
const LauncherPanelRow *find_composed(const LauncherPanel *list, int count, const char *id,
                                      const LauncherModel *m) {
  if (!list || !id) return nullptr;
  for (int i = 0; i < count; i++) {
    // Hidden entries are passed over, so a hidden duplicate does not mask a shown one further
    // down. The first shown match then settles the answer.
    if (!list[i].name || strcmp(list[i].name, id) || !list[i].shown) continue;
    const LauncherPanelRow *row = launcher_panel_find(id);
    return launcher_panel_available(row, m) ? row : nullptr;
  }
  return nullptr;
}

// ---- Footer ----

DashboardLayout launcher_dashboard_layout(float width, float avail_h, bool save, int players,
                                          float gap, float save_h) {
  // Below 820 the layout is narrow and the other fields stay off, with a player height of 0.
  DashboardLayout d = {width < 820, false, false, 0};
  if (d.narrow) return d;
  d.game_fill = !save;
  d.scrolling_players = save && players >= 3;
  // The saves panel keeps at least 300 and the players get the rest, but no less than 100. With
  // avail_h 700, save_h 250 and gap 16 that is 700 - 300 - 16 = 384; with avail_h 300 the
  // remainder is negative and the floor of 100 applies.
  float keep = std::max(300.0f, save_h);
  if (d.scrolling_players) d.players_h = std::max(100.0f, std::max(80.0f, avail_h) - keep - gap);
  return d;
}

// Gives the first reason that applies, so the order of the checks decides what the player is told.
// An empty result does not prove that the game can start: it is also returned when the BIOS blocks
// play, and at the end when a verification note exists.
std::string launcher_play_refusal(const LauncherModel *m) {
  if (launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m)) return "";
  char buf[256];
  const char *noun = m->media_noun[0] ? m->media_noun : "ROM";
  const LauncherSystemProfile *p = m->system_profile;
  if (m->desc.required_bios_name && *m->desc.required_bios_name && launcher_model_bios_missing(m)) {
    snprintf(buf, sizeof buf, "Select the %s first", m->desc.required_bios_name);
    return buf;
  }
  if (m->desc.uses_bios && launcher_model_bios_applies(m) && !m->bios_ok)
    return "Select a valid BIOS first (or Use OpenBIOS when this build allows it).";
  // A size text of "--" is treated like no selection, even with rom_selected set.
  if (!m->rom_selected || !strcmp(m->rom_size_text, "--")) {
    snprintf(buf, sizeof buf, "Select a valid %s first", noun);
    return buf;
  }
  // For disc systems, disc_status 0 and 3 both count as not verified here.
  if (p && p->disc_media && (m->disc_status == 0 || m->disc_status == 3)) {
    snprintf(buf, sizeof buf, "Select a verified %s first", noun);
    return buf;
  }
  if (m->job_running) return "Wait for the current setup job to finish";
  // Past these the tooltip shows the headline and the verification note;
  // without a note there is nothing to explain the refusal with.
  if (!m->rom_detail[0]) {
    snprintf(buf, sizeof buf, "Select a valid %s first", noun);
    return buf;
  }
  return "";
}

// ---- Settings page ----

float launcher_body_height(float available) {
  // Keeps 92 back from the available height: 600 leaves 508. The floor of 80 keeps the result
  // positive in a very low window.
  return std::max(80.0f, available - 92);
}

bool settings_two_columns(float body_width) {
  // Two columns of 380 and a gap of 16 need 776; a narrower body gets one column.
  return body_width >= 2 * 380.0f + 16.0f;
}

int hotkey_columns(float width) {
  // One column per full 280 of width, held between 1 and 3: 600 gives 2, and 1200 would give 4 but
  // is cut to 3.
  int n = int(width / 280.0f);
  return n < 1 ? 1 : n > 3 ? 3 : n;
}

std::vector<int> launcher_hotkeys_shown(const LauncherModel *m) {
  std::vector<int> out;
  // Each bit stands for the hotkey with that index. Without a profile bits 0 to 10 are on; the
  // solar offer adds bits 11 to 13 and the in-game launcher bit 16.
  u32 mask = m->system_profile ? m->system_profile->hotkey_mask : 0x7FF;
  if (m->desc.offers_solar) mask |= 0x3800;
  if (m->desc.offers_in_game_launcher) mask |= 1u << 16;
  // The limit of 32 keeps the shift below within the width of the mask, however many hotkeys there
  // are.
  for (int i = 0; i < kLauncherHotkeys && i < 32; i++)
    if (mask & (1u << i)) out.push_back(i);
  return out;
}

// ---- Shader presets ----

std::vector<ShaderPresetEntry> scan_shader_presets(const std::string &root) {
  // Walks the folder tree below root. A missing root gives an empty list, and an error during the
  // walk ends it with the presets found so far.
  std::vector<ShaderPresetEntry> out;
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return out;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!fs::is_regular_file(it->path(), e2)) continue;
    std::string ext = lower_ascii(it->path().extension().string());
    if (ext != ".glsl" && ext != ".glslp") continue;
    // Named by the entry's own path: a link is not followed to its target.
    fs::path rel = it->path().lexically_relative(root);
    if (rel.empty()) continue;
    // One part of the relative path starting with '_' or '.' hides the preset, so marking a folder
    // that way hides everything below it. The root's own name is not looked at.
    bool hidden = false;
    for (const fs::path &c : rel) {
      std::string s = c.string();
      if (!s.empty() && (s[0] == '_' || s[0] == '.')) hidden = true;
    }
    if (hidden) continue;
    // The shown name comes from the relative path without its extension. "crt/soft_glow.glslp"
    // becomes "crt/soft_glow", then "crt soft glow", then "Crt Soft Glow".
    std::string name = rel.parent_path().empty()
                           ? rel.stem().string()
                           : (rel.parent_path() / rel.stem()).generic_string();
    for (char &c : name)
      if (c == '-' || c == '/' || c == '_') c = ' ';
    bool start = true;
    for (char &c : name) {
      if (std::isspace(u8(c))) {
        start = true;
      } else if (start) {
        c = char(std::toupper(u8(c)));
        start = false;
      }
    }
    out.push_back({name, it->path().generic_string()});
  }
  std::sort(out.begin(), out.end(),
            [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.name < b.name; });
  return out;
}

// Scans the disk on each call, so presets added while the launcher runs appear. The returned
// reference is to one shared list that the next call replaces: do not keep pointers into it across
// calls.
const std::vector<ShaderPresetEntry> &refresh_shader_presets() {
  static std::vector<ShaderPresetEntry> g_shader_presets;
  static const std::string root = asset("assets/shaders");
  g_shader_presets = scan_shader_presets(root);
  return g_shader_presets;
}

// Compares the files themselves, not their spelling, so a relative path, an absolute one and a
// link to the same file all match. The stored value is tried against the working folder first and
// against base_dir second.
bool shader_path_matches(const std::string &preset, const char *stored, const char *base_dir) {
  if (!stored || !*stored) return false;
  std::error_code ec;
  if (fs::equivalent(preset, stored, ec) && !ec) return true;
  std::string resolved = launcher_asset_path(base_dir, stored);
  ec.clear();
  return fs::equivalent(preset, resolved, ec) && !ec;
}

// The preset's own path taken relative by its text alone, so a link keeps
// its name.
std::string shader_value_for(const ShaderPresetEntry &e, const std::string &root, bool snes) {
  std::error_code ec;
  // Here the value is written below "assets/shaders", whatever folder root is, so it does not
  // depend on the working folder. The other branch writes it relative to the working folder.
  if (snes) {
    fs::path rel = fs::path(e.path).lexically_relative(root);
    if (!rel.empty()) return (fs::path("assets/shaders") / rel).generic_string();
    return e.path;
  }
  const fs::path here = fs::current_path(ec);
  const fs::path path = fs::absolute(e.path, ec);
  // The relative path is empty when the two have no common root, such as different drives; the
  // entry's own path is then returned.
  fs::path rel = ec ? fs::path() : path.lexically_normal().lexically_relative(here);
  if (!rel.empty()) return rel.generic_string();
  return e.path;
}

// ---- Cover artwork ----

namespace launcher_artwork {

// The name becomes a single folder level in scan, so path separators are refused, and so is a
// leading dot, which covers "." and "..". The length must be 1 to 64.
bool valid_name(const char *name) {
  if (!name) return false;
  size_t n = strlen(name);
  if (n < 1 || n > 64 || name[0] == '.') return false;
  for (size_t i = 0; i < n; i++) {
    char c = name[i];
    if (!(c == '-' || c == '.' || c == '_' || std::isdigit(u8(c)) || (c >= 'A' && c <= 'Z') ||
          (c >= 'a' && c <= 'z')))
      return false;
  }
  return true;
}

// Orders covers by words in the file name, the folder playing no part. The tests run in order, so
// "disc_front.png" ranks 0 as a front, not 2 as a disc.
int rank(const std::string &path) {
  std::string name = lower_ascii(fs::path(path).filename().string());
  if (name.find("front") != std::string::npos) return 0;
  if (name.find("back") != std::string::npos) return 1;
  if (name.find("disc") != std::string::npos) return 2;
  return 3;
}

// Lists the pictures directly inside the folder called name, without going into subfolders. A bad
// name, a missing folder or a thrown filesystem error gives an empty list.
std::vector<std::string> scan(const std::string &folder, const char *name) {
  std::vector<std::string> out;
  if (!valid_name(name)) return out;
  try {
    std::error_code ec;
    fs::path dir = (fs::absolute(folder, ec) / name).lexically_normal();
    if (ec) return {};
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) return {};
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      // Tested before the regular file check, which follows links and would let a linked picture
      // through.
      if (it->is_symlink(e2) || e2) continue;
      if (!it->is_regular_file(e2) || e2) continue;
      std::string ext = lower_ascii(it->path().extension().string());
      if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".tga") continue;
      // The size is checked before a file enters the list, so oversized files are never handed on
      // for decoding.
      uintmax_t size = it->file_size(e2);
      if (e2 || size > kMaxFileBytes) continue;
      out.push_back(it->path().string());
    }
    // Directories are read in no fixed order, so equal ranks are settled by path to keep the
    // gallery in the same order from run to run.
    std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) {
      int ra = rank(a), rb = rank(b);
      return ra != rb ? ra < rb : a < b;
    });
  } catch (const fs::filesystem_error &) {
    return {};
  }
  return out;
}

// Loads pictures in list order within a shared budget of kMaxPixels. The textures returned belong
// to the caller, who must release them; those not kept are released here.
std::vector<LauncherTexture> load(const std::vector<std::string> &files, TextureLoad load_one,
                                  TextureRelease release) {
  std::vector<LauncherTexture> kept;
  u64 total = 0;
  for (const std::string &f : files) {
    // A full budget takes no other picture: none is read.
    if (total >= kMaxPixels) break;
    LauncherTexture tx = {};
    load_one(&tx, f.c_str(), kMaxPixels - total);
    // A texture name of 0 means the picture did not load; it costs nothing from the budget and the
    // next file is tried.
    if (!tx.name) continue;
    const u64 px = u64(tx.width > 0 ? tx.width : 0) * u64(tx.height > 0 ? tx.height : 0);
    // Checked again with the real size, since load_one gets the remainder as an argument but its
    // result decides. This keeps total from passing kMaxPixels, so the subtraction above cannot
    // wrap. A picture that is too big is dropped, and a smaller one after it may still fit.
    if (total + px <= kMaxPixels) {
      total += px;
      kept.push_back(tx);
    } else {
      release(&tx);
    }
  }
  return kept;
}

}  // namespace launcher_artwork

std::string launcher_artwork_dir(const LauncherModel *m) {
  return m && m->artwork_dir[0] ? std::string(m->artwork_dir) : asset("artwork");
}

std::string launcher_artwork_key(const LauncherModel *m) {
  return m ? m->media_id : "";
}

// ---- File pick requests ----

bool g_native_picker_failed;

namespace {

const LauncherNativePicker kRealPicker = {launcher_native_file_picker_available,
                                          launcher_try_pick_file, launcher_try_pick_save_file,
                                          launcher_try_pick_folder_in, launcher_dialog_refusal};
// The set of dialog functions in use. The pointer is kept and the table is not copied, so one
// passed to launcher_set_native_picker must outlive its use.
const LauncherNativePicker *s_native = &kRealPicker;
// One buffer serves every desktop pick, with room for the longest allowed path and its terminator.
// A callback that needs the path later must copy it, as the next pick overwrites it.
char g_pick_buf[kLauncherPickedPathMax + 1];
// A desktop dialog ran (and held the frame) since the frame loop last asked.
bool s_dialog_ran;

// The refusal last put on the model's status line by a pick: the next pick
// takes it away again, whatever its page.
char s_refusal_shown[256];

// A picked path refused by the rule for picked paths: the model's status
// line says why, on the page the pick was made from (the dialog has closed,
// and a player started from a desktop icon sees no terminal).
void show_pick_refusal(LauncherModel *m, const char *why) {
  if (!m || !why || !*why) return;
  safe_copy(m->status_text, sizeof m->status_text, why);
  // Remembers the text as the status line holds it, perhaps cut to that field's size, so that the
  // comparison in forget_pick_refusal can match.
  safe_copy(s_refusal_shown, sizeof s_refusal_shown, m->status_text);
}

void forget_pick_refusal(LauncherModel *m) {
  // Clears the line only while it still shows the refusal; a status written since then by
  // something else stays.
  if (m && s_refusal_shown[0] && !strcmp(m->status_text, s_refusal_shown)) m->status_text[0] = 0;
  s_refusal_shown[0] = 0;
}

// Hands a dialog's answer to the request: 1 and 0 are the player's (a 0 the
// picker refused says why), anything else sends the request to the built-in
// browser.
void finish_pick(LauncherModel *m, const LauncherNativePicker *picker, PickRequest request,
                 int rc) {
  if (rc == 1 || rc == 0) {
    if (rc == 0 && picker->refusal) show_pick_refusal(m, picker->refusal());
    // The callback runs after the refusal is shown, so a status it sets itself is the one that
    // remains.
    if (request.on_pick) request.on_pick(rc == 1 ? g_pick_buf : nullptr);
    return;
  }
  // Records that a dialog failed, so that code outside this function can tell. Nothing here sets
  // it back.
  g_native_picker_failed = true;
  open_builtin_picker(m, std::move(request));
}

}  // namespace

void launcher_set_native_picker(const LauncherNativePicker *p) {
  s_native = p ? p : &kRealPicker;
}

// Sends a request down one of two routes. With a desktop dialog on_pick has run by the time this
// returns, unless the dialog failed; with the built-in browser it runs in a later call, so callers
// must not count on an answer on return.
void ui_pick(LauncherModel *m, PickRequest request) {
  if (s_native->available()) {
    forget_pick_refusal(m);
    // Only the three kinds of dialog exist: another kind is a dialog that
    // failed, and the built-in browser takes the request.
    if (request.kind < 0 || request.kind > 2) {
      finish_pick(m, s_native, std::move(request), -1);
      return;
    }
    // These pointers refer to the strings inside request, so request may be moved on only after
    // the dialog has returned.
    std::vector<const char *> pats;
    for (const std::string &p : request.patterns) pats.push_back(p.c_str());
    const char *const *pp = pats.empty() ? nullptr : pats.data();
    int count = int(pats.size());
    const char *title = request.title.empty() ? nullptr : request.title.c_str();
    const char *desc = request.description.empty() ? nullptr : request.description.c_str();
    // The dialog is modal: this frame waits for it, and the answer is the
    // request's within the same frame.
    s_dialog_ran = true;
    int rc = -1;
    // Emptied first, so a path left by an earlier pick cannot be mistaken for this one's answer.
    g_pick_buf[0] = 0;
    if (request.kind == 1)
      rc = s_native->pick_save(title, pp, count, desc, g_pick_buf, sizeof g_pick_buf);
    else if (request.kind == 2)
      rc = s_native->pick_folder_in(title, request.start.empty() ? nullptr : request.start.c_str(),
                                    g_pick_buf, sizeof g_pick_buf);
    else
      rc = s_native->pick_file(title, pp, count, desc, g_pick_buf, sizeof g_pick_buf);
    finish_pick(m, s_native, std::move(request), rc);
    return;
  }
  forget_pick_refusal(m);
  open_builtin_picker(m, std::move(request));
}

// Reading the flag clears it, so each dialog, or run of dialogs, is reported to one caller once.
bool launcher_native_pick_ran() {
  bool ran = s_dialog_ran;
  s_dialog_ran = false;
  return ran;
}

void ui_pick_file(LauncherModel *m, const char *title, std::vector<std::string> patterns,
                  const char *description, std::function<void(const char *)> on_pick) {
  PickRequest r;
  r.kind = 0;
  if (title) r.title = title;
  r.patterns = std::move(patterns);
  if (description) r.description = description;
  r.on_pick = std::move(on_pick);
  ui_pick(m, std::move(r));
}

void ui_pick_folder(LauncherModel *m, const char *title,
                    std::function<void(const char *)> on_pick) {
  PickRequest r;
  r.kind = 2;
  r.title = title ? title : "";
  r.on_pick = std::move(on_pick);
  ui_pick(m, std::move(r));
}

// Builds the request without its on_pick; the game and disc slot pickers share it and add their
// own.
PickRequest rom_pick_request(LauncherModel *m, const char *title, const char *const *patterns,
                             int count, const char *description, bool embedded) {
  PickRequest r;
  r.kind = 0;
  r.title = title && *title ? title : "Select game file";
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i]) r.patterns.push_back(patterns[i]);
  if (description) r.description = description;
  // Opens at the current game if its file exists, else at the file named by the environment. For
  // files this start reaches only the built-in browser, since ui_pick passes it on to the folder
  // dialog alone.
  if (m && is_regular(m->rom_path)) {
    r.start = m->rom_path;
  } else {
    const char *hint = getenv("VEZODO_DISC_HINT");
    if (hint && is_regular(hint)) r.start = hint;
  }
  r.embedded = embedded;
  return r;
}

// A cancelled pick arrives as a null path and leaves the selected game as it was.
void launcher_select_picked_game(LauncherModel *m, const char *path) {
  if (!m || !path) return;
  launcher_model_set_rom(m, path);
}

void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *description, bool embedded) {
  PickRequest r = rom_pick_request(m, title, patterns, count, description, embedded);
  // The callback holds the bare model pointer and may run frames later, so the model must outlive
  // an open browser.
  r.on_pick = [m](const char *path) { launcher_select_picked_game(m, path); };
  ui_pick(m, std::move(r));
}

void request_disc_slot_picker(LauncherModel *m, int slot, const char *title,
                              const char *const *patterns, int count, const char *description,
                              bool embedded) {
  PickRequest r = rom_pick_request(m, title, patterns, count, description, embedded);
  // The slot is copied into the callback, so the answer goes to the slot that was asked for,
  // whatever is selected by then.
  r.on_pick = [m, slot](const char *path) {
    if (path && m) launcher_model_set_disc_path(m, slot, path);
  };
  ui_pick(m, std::move(r));
}

PickRequest bios_pick_request(LauncherModel *m, const char *title, bool embedded) {
  PickRequest r;
  r.kind = 0;
  r.title = title && *title ? title : "Select BIOS file";
  // The host's BIOS list holds the picker's patterns and its extra the
  // description of them.
  if (m && m->desc.bios_list && m->desc.bios_count > 0) {
    for (int i = 0; i < m->desc.bios_count; i++)
      if (m->desc.bios_list[i]) r.patterns.push_back(m->desc.bios_list[i]);
    const char *desc = static_cast<const char *>(m->desc.bios_picker_extra);
    r.description = desc ? desc : "BIOS image";
  } else {
    r.patterns = {"*.bin", "*.rom"};
    r.description = "BIOS image (.bin .rom)";
  }
  // Not checked for existence here: open_builtin_picker passes over a start that is neither a file
  // nor a folder.
  if (m && m->settings.bios_path[0]) r.start = m->settings.bios_path;
  r.embedded = embedded;
  return r;
}

void request_bios_picker(LauncherModel *m, const char *title, bool embedded) {
  PickRequest r = bios_pick_request(m, title, embedded);
  r.on_pick = [m](const char *path) {
    if (path && m) launcher_model_request_bios_path(m, path);
  };
  ui_pick(m, std::move(r));
}

// ---- Built-in file browser ----

BuiltinPickerState g_picker;

// Starts from a fresh state, so no message, name or overwrite question carries over from an
// earlier browser. An earlier request still open is dropped without its callback being called.
void open_builtin_picker(LauncherModel *m, PickRequest request) {
  g_picker = BuiltinPickerState();
  g_picker.open = true;
  g_picker.embedded = request.embedded;
  // A kind of request the browser does not know opens a file.
  g_picker.kind = request.kind == 1 || request.kind == 2 ? request.kind : 0;
  g_picker.patterns = std::move(request.patterns);
  g_picker.description = std::move(request.description);
  g_picker.on_pick = std::move(request.on_pick);
  const char *title = !request.title.empty() ? request.title.c_str()
                      : request.kind == 2    ? "Select folder"
                      : request.kind == 1    ? "Save file"
                                             : "Select file";
  safe_copy(g_picker.title, sizeof g_picker.title, title);
  std::string start;
  std::error_code ec;
  // The first usable place wins: the request's start, the current game, the folder of the
  // AppImage, then the home folder.
  if (!request.start.empty() && (is_regular(request.start) || is_dir(request.start))) {
    start = request.start;
  } else if (m && is_regular(m->rom_path)) {
    start = m->rom_path;
  } else if (const char *img = getenv("VEZODO_APPIMAGE_PATH");
             img && is_dir(fs::path(img).parent_path().string())) {
    start = fs::path(img).parent_path().string();
  } else if (const char *home = getenv("HOME")) {
    start = home;
  }
  // A name or a folder the fields cannot hold whole is left out: cut, it
  // would name another.
  if (is_regular(start)) {
    // A starting file fills the name field with its full path and the browser shows its parent
    // folder. When a folder is being picked the name stays empty.
    const std::string file = fs::absolute(start, ec).string();
    if (g_picker.kind != 2 && file.size() < sizeof g_picker.name)
      safe_copy(g_picker.name, sizeof g_picker.name, file.c_str());
    start = fs::absolute(start, ec).parent_path().string();
  }
  if (!is_dir(start) || start.size() >= sizeof g_picker.folder)
    start = fs::current_path(ec).string();
  if (start.size() < sizeof g_picker.folder)
    safe_copy(g_picker.folder, sizeof g_picker.folder, start.c_str());
  g_picker.focus_name = true;
}

namespace {

// A path too long for the field of `size` bytes that would hold it is
// refused, the browser's line saying why: cut, it would name another.
bool picker_path_refused(const std::string &path, size_t size) {
  // The size counts the terminator, so the longest path that fits is size - 1, which is also the
  // limit the message is given.
  if (path.size() < size) return false;
  safe_copy(g_picker.message, sizeof g_picker.message, picked_path_refusal(path, size - 1).c_str());
  return true;
}

}  // namespace

// Moves to another folder and clears the name and message, which belonged to the old one. On
// refusal the folder and name stay and false is returned. Whether the folder exists shows when it
// is listed.
bool builtin_picker_enter(const std::string &folder) {
  if (picker_path_refused(folder, sizeof g_picker.folder)) return false;
  safe_copy(g_picker.folder, sizeof g_picker.folder, folder.c_str());
  g_picker.name[0] = g_picker.message[0] = 0;
  return true;
}

bool builtin_picker_choose(const std::string &file) {
  if (picker_path_refused(file, sizeof g_picker.name)) return false;
  safe_copy(g_picker.name, sizeof g_picker.name, file.c_str());
  g_picker.message[0] = 0;
  // Another name is another target, so consent to overwrite must be given again.
  g_picker.confirm_overwrite = false;
  return true;
}

// Compares file names with ASCII case ignored; no patterns at all means every file matches. A
// leading '*' means the name ends with the rest, so "*.bin" accepts "GAME.BIN". A '*' elsewhere is
// an ordinary character, and other patterns must equal the whole name.
bool builtin_picker_matches(const char *path) {
  if (g_picker.patterns.empty()) return true;
  std::string name = lower_ascii(fs::path(path ? path : "").filename().string());
  for (const std::string &raw : g_picker.patterns) {
    std::string p = lower_ascii(raw);
    if (p.empty() || p == "*" || p == "*.*") return true;
    if (p[0] == '*') {
      std::string rest = p.substr(1);
      if (rest.size() <= name.size() &&
          name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
        return true;
    }
    if (p == name) return true;
  }
  return false;
}

void builtin_picker_sort(std::vector<PickerEntry> &entries) {
  // Keys are made once per entry, not once per comparison: the list is
  // rebuilt every frame and may hold thousands of files.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    size_t slash = entries[i].path.find_last_of('/');
    std::string name =
        slash == std::string::npos ? entries[i].path : entries[i].path.substr(slash + 1);
    // The leading digit sorts folders before files: a folder "Roms" gets "0roms" and a file
    // "A.bin" gets "1a.bin". The index settles equal names in the order they were read.
    keys.emplace_back(std::string(1, entries[i].is_dir ? '0' : '1') + lower_ascii(name), i);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<PickerEntry> sorted;
  sorted.reserve(entries.size());
  // Each index occurs once among the keys, so no entry is moved from twice.
  for (const auto &k : keys) sorted.push_back(std::move(entries[k.second]));
  entries = std::move(sorted);
}

std::vector<PickerEntry> builtin_picker_list() {
  std::vector<PickerEntry> out;
  std::error_code ec;
  fs::directory_iterator it(g_picker.folder, fs::directory_options::skip_permission_denied, ec),
      end;
  if (ec) {
    // A message already standing, such as a refused path, is kept, as it tells the player more
    // than this general one.
    if (!g_picker.message[0])
      safe_copy(g_picker.message, sizeof g_picker.message, "Unable to open this folder.");
    return out;
  }
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    // The directory read already tells the type; only links and unknown
    // types cost a status call (which follows the link).
    fs::file_status st = it->symlink_status(e2);
    if (e2) continue;
    if (fs::is_symlink(st) || st.type() == fs::file_type::unknown) {
      st = it->status(e2);
      if (e2) continue;
    }
    bool dir = fs::is_directory(st);
    // Picking a folder lists no files. In the other kinds folders skip the patterns, as they are
    // needed to move around.
    if (g_picker.kind == 2 && !dir) continue;
    if (!dir && !builtin_picker_matches(it->path().string().c_str())) continue;
    out.push_back({it->path().string(), dir});
  }
  builtin_picker_sort(out);
  return out;
}

// At the root the parent is the root itself, so going up stays there.
void builtin_picker_up() {
  // A parent is never longer than its folder, so entering it is never refused.
  std::string parent = fs::path(g_picker.folder).parent_path().string();
  if (!parent.empty()) builtin_picker_enter(parent);
}

void builtin_picker_home() {
  const char *home = getenv("HOME");
  if (home) builtin_picker_enter(home);
}

void builtin_picker_check_folder() {
  if (is_dir(g_picker.folder))
    g_picker.message[0] = 0;
  else
    safe_copy(g_picker.message, sizeof g_picker.message,
              "That folder does not exist or cannot be opened.");
}

void builtin_picker_finish(const char *path) {
  // The callback and the path are taken out before the state is reset: the reset destroys the
  // callback, and path may point into g_picker. The callback runs last because it may open another
  // browser, which a later reset would close.
  std::function<void(const char *)> cb = std::move(g_picker.on_pick);
  std::string answer = path ? path : "";
  g_picker = BuiltinPickerState();
  if (cb) cb(path ? answer.c_str() : nullptr);
}

const char *builtin_picker_accept_label() {
  if (g_picker.kind == 2) return "Use this folder";
  if (g_picker.kind == 1) return g_picker.confirm_overwrite ? "Overwrite" : "Save here";
  return "Use selected file";
}

std::string builtin_picker_entry_label(const PickerEntry &entry) {
  const std::string name = fs::path(entry.path).filename().string();
  return entry.is_dir ? "[Folder] " + name : name;
}

namespace {

// Finishes with the answer unless the rule for picked paths refuses it, as
// the desktop dialogs do: then the browser stays open with the reason, and
// the player picks again or cancels.
bool builtin_picker_take(const std::string &path) {
  const std::string why = picked_path_refusal(path, kLauncherPickedPathMax);
  if (why.empty()) {
    builtin_picker_finish(path.c_str());
    return true;
  }
  safe_copy(g_picker.message, sizeof g_picker.message, why.c_str());
  g_picker.confirm_overwrite = false;
  return false;
}

}  // namespace

// Returns true when the browser has closed with an answer. False means it stays open with a
// message that says what is needed, or that asks about overwriting.
bool builtin_picker_accept() {
  std::error_code ec;
  if (g_picker.kind == 2) {
    if (is_dir(g_picker.folder)) return builtin_picker_take(g_picker.folder);
    safe_copy(g_picker.message, sizeof g_picker.message, "Open an existing folder first.");
    return false;
  }
  if (g_picker.kind == 0) {
    // The name is taken as typed: a relative one names a file of the working
    // folder. A click in the list puts the full path there.
    const std::string t = g_picker.name;
    if (!t.empty() && is_regular(t) && builtin_picker_matches(t.c_str()))
      return builtin_picker_take(t);
    if (g_picker.description.empty())
      safe_copy(g_picker.message, sizeof g_picker.message,
                "Select an existing file of the right type.");
    else
      snprintf(g_picker.message, sizeof g_picker.message, "Select an existing file matching: %s",
               g_picker.description.c_str());
    return false;
  }
  fs::path target(g_picker.name);
  // A name ending in a slash has no file name part and is refused like an empty one.
  if (!g_picker.name[0] || target.filename().empty()) {
    safe_copy(g_picker.message, sizeof g_picker.message, "Type a file name to save as.");
    return false;
  }
  // A bare name saves into the folder shown.
  if (!target.has_root_name() || !target.has_root_directory())
    target = fs::path(g_picker.folder) / target;
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = g_picker.folder;
  if (!is_dir(parent.string())) {
    safe_copy(g_picker.message, sizeof g_picker.message, "That folder does not exist.");
    return false;
  }
  bool exists = fs::exists(target, ec);
  if (ec || !exists || g_picker.confirm_overwrite)
    return builtin_picker_take(fs::absolute(target, ec).string());
  // The first accept on an existing file only asks; the flag lets the second one through and turns
  // the button's label into "Overwrite". Choosing a file in the list withdraws it.
  g_picker.confirm_overwrite = true;
  safe_copy(g_picker.message, sizeof g_picker.message,
            "That file already exists. Press Overwrite to replace it.");
  return false;
}

std::string launcher_directory_path_url(const std::string &path) {
  // Noted before normalising, which may fold the two leading slashes into one; the lost slash is
  // put back below.
  bool network = path.size() >= 2 && (path[0] == '/' || path[0] == '\\') &&
                 (path[1] == '/' || path[1] == '\\');
  std::string text = fs::path(path).lexically_normal().generic_string();
  std::replace(text.begin(), text.end(), '\\', '/');
  if (network) {
    if (text.rfind("//", 0) != 0) text = (text.rfind("/", 0) == 0 ? "/" : "//") + text;
  }
  std::string url;
  // The prefix supplies the slashes the text lacks, so the path part follows the right number of
  // them: none for a network path, two for a rooted one, three for a drive.
  if (text.rfind("//", 0) == 0)
    url = "file:";
  else if (text.rfind("/", 0) == 0)
    url = "file://";
  else
    url = "file:///";
  for (size_t i = 0; i < text.size(); i++) {
    u8 c = u8(text[i]);
    bool keep = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    // The colon of a drive letter stays readable; a colon elsewhere is escaped.
    if (c == ':' && i == 1 && text.size() > 2 && text[2] == '/') keep = true;
    if (keep) {
      url += char(c);
    } else {
      // Works byte by byte, high four bits first: a space, 0x20, becomes "%20", and a UTF-8
      // character becomes one escape for each of its bytes.
      url += '%';
      url += HEX_DIGITS_UPPER[c >> 4];
      url += HEX_DIGITS_UPPER[c & 15];
    }
  }
  return url;
}

// Both outputs must be non-null and are cleared first, so afterwards url is filled on true and
// error on false, not both.
bool launcher_directory_url(const char *text, std::string *url, std::string *error) {
  url->clear();
  error->clear();
  if (!text || !*text) {
    *error = "No folder selected.";
    return false;
  }
  std::error_code ec;
  fs::path abs = fs::absolute(text, ec);
  if (!ec) {
    fs::file_status st = fs::status(abs, ec);
    if (!ec && fs::is_directory(st)) {
      *url = launcher_directory_path_url(abs.string());
      return true;
    }
    if (!ec) {
      *error = "The selected folder does not exist.";
      return false;
    }
  }
  *error = ec.message();
  return false;
}

bool launcher_url_openable(const char *url) {
  if (!url) return false;
  std::string u = lower_ascii(url);
  auto ok_scheme = [&](const char *s) {
    size_t n = strlen(s);
    return u.size() > n && u.compare(0, n, s) == 0;
  };
  if (!ok_scheme("http://") && !ok_scheme("https://")) return false;
  for (char c : u)
    if (u8(c) < 0x20 || c == ' ') return false;
  return true;
}

bool launcher_rom_plays_plain(const LauncherModel *m) {
  return m && m->rom_selected && m->rom_verdict == LM_VERDICT_PLAIN;
}

LauncherHeaderName launcher_header_name(const LauncherModel *m) {
  LauncherHeaderName n;
  if (!m) return n;
  // The model's own title and region are the answer unless the game plays plain, in which case
  // both are replaced below.
  n.title = m->title;
  n.region = m->region_label;
  if (!launcher_rom_plays_plain(m)) return n;
  // The file is read once per path: the header is drawn every frame.
  static std::string s_path, s_title, s_region;
  static bool s_found;
  if (s_path != m->rom_path) {
    // Stored before the file is opened, so a file that cannot be read is not tried again each
    // frame. A file changed under the same path is read again only after another path has been
    // shown.
    s_path = m->rom_path;
    s_found = false;
    std::vector<u8> head;
    // A regular file only, opened without waiting: a pipe would hold the
    // frame.
    if (FILE *f = rtl_open_regular(m->rom_path)) {
      // Enough for every header place (up to $40FFFF past a copier header).
      head.resize(0x410200);
      // Shrinks the buffer to the bytes really read, so the header search does not take the zero
      // filling for file content.
      head.resize(fread(head.data(), 1, head.size(), f));
      fclose(f);
    }
    char title[32];
    const char *region = nullptr;
    s_found = snes_rom_header_name(head.data(), head.size(), title, sizeof title, &region);
    s_title = s_found ? title : "";
    s_region = region ? "(" + std::string(region) + ")" : "";
  }
  // Without a usable title in the header, the file's display name stands in. The region is then
  // shown only if the header search gave one.
  n.title = s_found && !s_title.empty() ? s_title : std::string(m->rom_display_name);
  n.region = s_region;
  return n;
}

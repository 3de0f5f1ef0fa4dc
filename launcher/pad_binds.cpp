/*
 * Keeps controller mappings in INI files, one store in memory per spec, each with a shared mapping
 * and a fixed table of profiles keyed by guid. The public calls get their store from ensure_init,
 * which loads the file when the spec is new, the path differs or a reload is forced. Changes are
 * made in the profile first, and then write_ini replaces the store's own sections and carries
 * other sections over. Pointers to profiles lead into the store's table, so a reload or a delete
 * changes what they show.
 */
#include "launcher/pad_binds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "launcher/launcher_keys.h"
#include "launcher/launcher_util.h"

namespace {

// A store belongs to the spec whose address it holds, and a null spec marks a free place. Specs
// must therefore outlive their use here, and two specs with equal contents still take two stores.
PadBindsStore s_stores[PRV_PAD_MAX_STORES];

// The loops over inputs and the index checks go through this bound, so a spec with a count that is
// negative or too large cannot lead past the mapping rows.
int inputs(const PadBindsSpec *spec) {
  return spec->count < 0 ? 0 : spec->count > PRV_PAD_MAX_INPUTS ? PRV_PAD_MAX_INPUTS : spec->count;
}

bool has(const char *s) {
  return s && *s;
}

void lower(char *s) {
  for (; *s; s++) *s = char(tolower((unsigned char)*s));
}

// A name a device or a player gives: one that would break its line in the
// file is not taken (as if none were given); any other byte is kept.
bool usable_name(const char *name) {
  return has(name) && !text_breaks_line(name);
}

// A null default becomes an empty row, since safe_copy takes null as empty. Rows hold at most 47
// characters, here and wherever a mapping is copied.
void set_defaults(const PadBindsSpec *spec, char mapping[][48]) {
  for (int i = 0; i < inputs(spec); i++) safe_copy(mapping[i], 48, spec->defaults[i]);
}

// The guid is compared with case, and load_ini lower-cases the guids it reads, so callers need to
// pass lower-case guids to meet the profiles from the file.
PadBindsProfile *find_profile(PadBindsStore *s, const char *guid) {
  if (!has(guid)) return nullptr;
  for (PadBindsProfile &p : s->profiles)
    if (p.in_use && !strcmp(p.guid, guid)) return &p;
  return nullptr;
}

// Looks for an existing profile first, so a guid never gets two. A new one takes the spec
// defaults, then the non-empty rows of the shared mapping; this is a copy, and later changes to
// the shared mapping do not reach it. Returns null when every place is taken, which callers must
// check. The guid must not be empty, because find_profile would not find it again.
PadBindsProfile *alloc_map(PadBindsStore *s, const char *guid) {
  if (PadBindsProfile *p = find_profile(s, guid)) return p;
  for (PadBindsProfile &p : s->profiles) {
    if (p.in_use) continue;
    memset(&p, 0, sizeof p);
    p.in_use = 1;
    p.deadzone = s->spec->default_deadzone;
    safe_copy(p.guid, sizeof p.guid, guid);
    set_defaults(s->spec, p.mapping);
    for (int i = 0; i < inputs(s->spec); i++)
      if (s->mapping[i][0]) safe_copy(p.mapping[i], 48, s->mapping[i]);
    return &p;
  }
  return nullptr;
}

// The caller has lower-cased the key, so a name in spec->key_names with capitals would never
// match.
int key_index(const PadBindsSpec *spec, const char *key) {
  for (int i = 0; i < inputs(spec); i++)
    if (!strcmp(spec->key_names[i], key)) return i;
  return -1;
}

// Only the first of several comma-separated values is kept: " Back , a" becomes "back". "none" and
// "disabled" become an empty row, which means no binding, and an unknown key changes nothing.
void parse_mapping_line(const PadBindsSpec *spec, char mapping[][48], const char *key_in,
                        const char *value_in) {
  char key[32], value[48];
  safe_copy(key, sizeof key, key_in);
  lower(key);
  int index = key_index(spec, key);
  if (index < 0) return;
  safe_copy(value, sizeof value, value_in);
  char *comma = strchr(value, ',');
  if (comma) *comma = 0;
  char *v = value;
  text_trim_in_place(v);
  lower(v);
  if (!strcmp(v, "none") || !strcmp(v, "disabled")) v[0] = 0;
  safe_copy(mapping[index], 48, v);
}

// Puts an input of the cardinal range back to its default when it repeats the default of another
// one that still holds it. With defaults dpup and dpdown, a mapping where both are dpdown gets
// dpup back for the first. A full swap stays, because neither input then holds its own default.
// Returns whether anything changed, so the caller knows to rewrite the file.
bool heal_cardinals(const PadBindsSpec *spec, char mapping[][48]) {
  int first = spec->cardinal_first < 0 ? 0 : spec->cardinal_first;
  int end = first + spec->cardinal_count;
  if (end > inputs(spec)) end = inputs(spec);
  bool healed = false;
  for (int i = first; i < end; i++) {
    if (!mapping[i][0] || !strcmp(mapping[i], spec->defaults[i])) continue;
    for (int j = first; j < end; j++) {
      if (j == i) continue;
      if (!strcmp(spec->defaults[j], mapping[i]) && !strcmp(mapping[j], spec->defaults[j])) {
        safe_copy(mapping[i], 48, spec->defaults[i]);
        healed = true;
        break;
      }
    }
  }
  return healed;
}

// Whether a line of the file (leading blanks skipped) begins with one of the
// console's legacy_probe prefixes; true without any.
bool probe_found(const PadBindsSpec *spec, const IniText &ini) {
  if (!spec->legacy_probe || !spec->legacy_probe[0]) return true;
  for (const IniLine &line : ini.lines) {
    const size_t start = line.text.find_first_not_of(" \t\v\f\r");
    if (start == std::string::npos) continue;
    // The prefix list ends with a null pointer, and the comparison respects case.
    for (const char *const *prefix = spec->legacy_probe; *prefix; prefix++)
      if (line.text.compare(start, strlen(*prefix), *prefix) == 0) return true;
  }
  return false;
}

enum class FileRead { kRead, kMissing, kRefused };

// *current: the file read has a line legacy_probe looks for.
FileRead load_ini(PadBindsStore *s, const char *path, bool *current) {
  const PadBindsSpec *spec = s->spec;
  // Everything is reset before the read, so a missing or refused file leaves the spec defaults and
  // no profiles, not the contents of an earlier path.
  set_defaults(spec, s->mapping);
  memset(s->profiles, 0, sizeof s->profiles);
  *current = false;
  bool missing = false;
  IniText ini;
  if (!lm_read_store_ini(path, &missing, &ini))
    return missing ? FileRead::kMissing : FileRead::kRefused;
  *current = probe_found(spec, ini);
  char section[96] = "";
  PadBindsProfile *profile = nullptr;
  for (const IniLine &line : ini.lines) {
    if (line.kind == IniLineKind::kSection) {
      safe_copy(section, sizeof section, line.name.c_str());
      lower(section);
      // Each header drops the current profile, so entries of a later section cannot land in it. It
      // also stays null when the table is full, and that section's entries are then skipped.
      profile = nullptr;
      if (!strncmp(section, "mapping.", 8) && section[8]) {
        char guid[40];
        safe_copy(guid, sizeof guid, section + 8);
        profile = alloc_map(s, guid);
      }
      continue;
    }
    // Entries ahead of the first header belong to no section and are passed over; write_ini still
    // keeps their lines.
    if (line.kind != IniLineKind::kEntry || line.section.empty()) continue;
    const char *key = line.name.c_str(), *value = line.value.c_str();
    if (!strcmp(section, "mapping")) {
      parse_mapping_line(spec, s->mapping, key, value);
    } else if (!strncmp(section, "mapping.", 8) && section[8]) {
      if (!profile) continue;
      // Numbers are read whole, however far past the int range: a deadzone
      // is held within 0..100, and a flag is set by any number but 0.
      if (lps_streq_ci(key, "deadzone")) {
        profile->deadzone = text_int_clamped(value, 0, 100);
      } else if (lps_streq_ci(key, "name_custom")) {
        profile->name_custom = text_int_clamped(value, -1, 1) != 0;
      } else if (lps_streq_ci(key, "name")) {
        // A name from here is taken only when there is none yet, while [gamepads] below
        // overwrites. The name in [gamepads] thus wins whichever section comes first.
        if (!profile->name[0]) safe_copy(profile->name, sizeof profile->name, value);
      } else {
        parse_mapping_line(spec, profile->mapping, key, value);
      }
    } else if (!strcmp(section, "gamepads")) {
      char guid[40];
      safe_copy(guid, sizeof guid, key);
      lower(guid);
      if (PadBindsProfile *p = alloc_map(s, guid)) safe_copy(p->name, sizeof p->name, value);
    }
  }
  return FileRead::kRead;
}

// The column the '=' signs line up on. The least width, 11, is the length of "name_custom", the
// longest key that write_ini adds to each profile itself.
int key_width(const PadBindsSpec *spec) {
  if (spec->key_width > 0) return spec->key_width;
  int w = 11;
  for (int i = 0; i < inputs(spec); i++) {
    int n = int(strlen(spec->key_names[i]));
    if (n > w) w = n;
  }
  return w;
}

// The sections this store writes whole: [mapping], [mapping.<guid>] and
// [gamepads], in any case.
bool own_section(const std::string &name) {
  std::string lowered = name;
  for (char &c : lowered) c = char(tolower((unsigned char)c));
  return lowered == "mapping" || lowered.rfind("mapping.", 0) == 0 || lowered == "gamepads";
}

// Rereads the file before each write, so changes made elsewhere to other sections survive. The
// store's own sections are dropped and written anew from memory, which means comments inside them
// are lost.
void write_ini(PadBindsStore *s, const char *path) {
  const PadBindsSpec *spec = s->spec;
  int w = key_width(spec);
  std::string old, out;
  std::vector<std::string> kept;
  if (!lm_read_for_edit(path, &old)) return;  // left as it is
  bool dropping = false;
  for (const IniLine &line : ini_text_parse(old).lines) {
    if (line.text.empty()) continue;
    // The choice holds from one header to the next, so the entries and comments of a section share
    // its fate. Lines before the first header are kept, as dropping starts out false.
    if (line.kind == IniLineKind::kSection) dropping = own_section(line.name);
    if (!dropping) kept.push_back(line.text);
  }
  // The seed is used for a new file, or for one that held nothing but this store's sections.
  // Otherwise the kept lines go out first, which leaves those that stood before any header outside
  // the sections added below.
  if (kept.empty()) {
    if (spec->seed) out = spec->seed;
  } else {
    for (const std::string &line : kept) out += line + "\n";
  }
  char buf[256];
  bool any_named = false;
  for (const PadBindsProfile &p : s->profiles) any_named |= p.in_use && p.name[0];
  if (any_named) {
    out += "[gamepads]\n";
    for (const PadBindsProfile &p : s->profiles)
      if (p.in_use && p.name[0]) {
        snprintf(buf, sizeof buf, "%s = %s\n", p.guid, p.name);
        out += buf;
      }
    out += "\n";
  }
  out += "[mapping]\n";
  for (int i = 0; i < inputs(spec); i++) {
    // An empty row is written as "none" instead of being left out: parse_mapping_line reads that
    // back as empty, while a missing line would bring the default back.
    snprintf(buf, sizeof buf, "%-*s = %s\n", w, spec->key_names[i],
             s->mapping[i][0] ? s->mapping[i] : "none");
    out += buf;
  }
  out += "\n";
  // Every input is listed for every profile, and this matters on reading. A profile named in
  // [gamepads] is created before [mapping] has been read and so starts from the defaults; these
  // lines then replace all its rows.
  for (const PadBindsProfile &p : s->profiles) {
    if (!p.in_use) continue;
    out += std::string("[mapping.") + p.guid + "]\n";
    int dz = p.deadzone < 0 ? 0 : p.deadzone > 100 ? 100 : p.deadzone;
    snprintf(buf, sizeof buf, "%-*s = %d\n", w, "deadzone", dz);
    out += buf;
    snprintf(buf, sizeof buf, "%-*s = %d\n", w, "name_custom", p.name_custom ? 1 : 0);
    out += buf;
    for (int i = 0; i < inputs(spec); i++) {
      snprintf(buf, sizeof buf, "%-*s = %s\n", w, spec->key_names[i],
               p.mapping[i][0] ? p.mapping[i] : "none");
      out += buf;
    }
    out += "\n";
  }
  lm_write_store(path, out);
}

// Finds or claims the store of a spec and makes sure it holds the file at path. Returns null for a
// null spec, an unusable path or a full pool, so each caller checks the result or passes it on
// only after a test.
PadBindsStore *ensure_init(const PadBindsSpec *spec, const char *path, bool force) {
  if (!spec) return nullptr;
  // A path the store cannot keep whole names no store: cut, its writes would
  // go to another file.
  if (path && (!*path || strlen(path) >= sizeof(PadBindsStore::path))) return nullptr;
  PadBindsStore *s = nullptr;
  for (PadBindsStore &c : s_stores)
    if (c.spec == spec) s = &c;
  if (!s) {
    for (PadBindsStore &c : s_stores)
      if (!c.spec) {
        s = &c;
        break;
      }
    if (!s) {
      fprintf(stderr, "[pad_binds] no free store for spec %p \u2014 raise PRV_PAD_MAX_STORES\n",
              (const void *)spec);
      return nullptr;
    }
    memset(s, 0, sizeof *s);
    s->spec = spec;
    // A newly claimed store has nothing loaded, so it must go through the read below.
    force = true;
  }
  // The loaded store is reused only for the same path. Another path reloads it in place, dropping
  // what it held for the earlier one. A null path stands for "input.ini" and is read again on each
  // call.
  if (!force && s->loaded && path && s->path[0] && !strcmp(path, s->path)) return s;
  const char *file = path ? path : "input.ini";
  safe_copy(s->path, sizeof s->path, file);
  bool current = false;
  const FileRead read = load_ini(s, file, &current);
  bool healed = heal_cardinals(spec, s->mapping);
  for (PadBindsProfile &p : s->profiles)
    if (p.in_use) healed |= heal_cardinals(spec, p.mapping);
  // A missing file is created, and a healed one or one in the older layout
  // rewritten; a file that could not be read is left as it is.
  if (read == FileRead::kMissing || (read == FileRead::kRead && (healed || !current)))
    write_ini(s, file);
  // Set after a refused read as well: the defaults then serve further calls with this path until
  // prv_pad_binds_init forces a new read.
  s->loaded = 1;
  return s;
}

// Tells nameless controllers apart by the last eight characters of the guid; a shorter guid gives
// just "Controller". The text lives in the caller's buffer.
const char *fallback_name(const char *guid, char *buf, size_t size) {
  size_t n = guid ? strlen(guid) : 0;
  if (n >= 8)
    snprintf(buf, size, "Controller \u2026%s", guid + n - 8);
  else
    snprintf(buf, size, "Controller");
  return buf;
}

}  // namespace

// Rereads even when the path is already loaded, so it picks up changes made to the file by others
// and discards what is only in memory.
void prv_pad_binds_init(const PadBindsSpec *spec, const char *path) {
  ensure_init(spec, path, true);
}

void prv_pad_binds_remember(const PadBindsSpec *spec, const char *path, const char *guid,
                            const char *name, int deadzone) {
  PadBindsStore *s = ensure_init(spec, path, false);
  if (!s || !has(guid)) return;
  PadBindsProfile *p = alloc_map(s, guid);
  if (!p) return;
  // A name the player chose stays. Otherwise the device's name replaces the old one, except the
  // general "Gamepad", which would hide a better name already stored.
  if ((!p->name_custom || !p->name[0]) && usable_name(name) && strcmp(name, "Gamepad") != 0)
    safe_copy(p->name, sizeof p->name, name);
  // A negative deadzone means no new value here and keeps the stored one, unlike in
  // prv_pad_binds_save_profile, where it asks for the spec's default.
  if (deadzone >= 0) p->deadzone = deadzone > 100 ? 100 : deadzone;
  write_ini(s, s->path);
}

void prv_pad_binds_save_profile(const PadBindsSpec *spec, const char *path, const char *guid,
                                const char *name, int name_custom, int deadzone) {
  PadBindsStore *s = ensure_init(spec, path, false);
  if (!s || !has(guid)) return;
  PadBindsProfile *p = alloc_map(s, guid);
  if (!p) return;
  // An unusable name leaves the old one in place, yet the custom flag and the deadzone are still
  // updated.
  if (usable_name(name)) safe_copy(p->name, sizeof p->name, name);
  p->name_custom = name_custom ? 1 : 0;
  if (deadzone < 0) deadzone = spec->default_deadzone;
  p->deadzone = deadzone < 0 ? 0 : deadzone > 100 ? 100 : deadzone;
  write_ini(s, s->path);
}

void prv_pad_binds_rename(const PadBindsSpec *spec, const char *path, const char *guid,
                          const char *name) {
  PadBindsStore *s = ensure_init(spec, path, false);
  if (!s || !has(guid) || !usable_name(name)) return;
  PadBindsProfile *p = alloc_map(s, guid);
  if (!p) return;
  safe_copy(p->name, sizeof p->name, name);
  // Marks the name as chosen, so prv_pad_binds_remember does not replace it when the device is
  // seen again. An unknown guid gets a profile here.
  p->name_custom = 1;
  write_ini(s, s->path);
}

void prv_pad_binds_delete(const PadBindsSpec *spec, const char *path, const char *guid) {
  PadBindsStore *s = ensure_init(spec, path, false);
  if (!s) return;
  PadBindsProfile *p = find_profile(s, guid);
  if (!p) return;
  // Zeroing clears in_use and the guid, which frees the place for alloc_map. The profile's section
  // disappears from the file because write_ini writes only profiles in use.
  memset(p, 0, sizeof *p);
  write_ini(s, s->path);
}

void prv_pad_binds_set(const PadBindsSpec *spec, const char *path, const char *guid, int index,
                       int kind, int code, int direction) {
  PadBindsStore *s = ensure_init(spec, path, false);
  if (!s || !has(guid) || index < 0 || index >= inputs(spec)) return;
  PadBindsProfile *p = alloc_map(s, guid);
  if (!p) return;
  // The row is emptied first, so a kind other than 1 or 2 unbinds the input.
  p->mapping[index][0] = 0;
  if (kind == 1) {
    safe_copy(p->mapping[index], 48, launcher_pad_button_string(code));
  } else if (kind == 2) {
    const char *axis = launcher_pad_axis_string(code);
    char token[32];
    // An axis called "leftx" with direction -1 is stored as "leftx-"; direction 0 counts as
    // positive. An axis without a name is stored as "axis" with the sign.
    snprintf(token, sizeof token, "%s%c", *axis ? axis : "axis", direction < 0 ? '-' : '+');
    safe_copy(p->mapping[index], 48, token);
  }
  write_ini(s, s->path);
}

void prv_pad_binds_reset(const PadBindsSpec *spec, const char *path, const char *guid) {
  PadBindsStore *s = ensure_init(spec, path, false);
  if (!s || !has(guid)) return;
  PadBindsProfile *p = alloc_map(s, guid);
  if (!p) return;
  // Returns to the spec's defaults, not to the shared mapping a new profile would start from. Name
  // and deadzone are kept.
  set_defaults(spec, p->mapping);
  write_ini(s, s->path);
}

void prv_pad_binds_label(const PadBindsSpec *spec, const char *path, const char *guid, int index,
                         char *out, int out_len) {
  if (!out || out_len <= 0) return;
  PadBindsStore *s = ensure_init(spec, path, false);
  const char *text = "";
  if (s && index >= 0 && index < inputs(spec)) {
    // Takes the first non-empty text among the profile, the shared mapping and the spec default,
    // and only looks the guid up, so asking for a label never creates a profile.
    PadBindsProfile *p = has(guid) ? find_profile(s, guid) : nullptr;
    if (p && p->mapping[index][0])
      text = p->mapping[index];
    else if (s->mapping[index][0])
      text = s->mapping[index];
    else if (spec->defaults[index])
      text = spec->defaults[index];
  }
  safe_copy(out, size_t(out_len), *text ? text : "(unbound)");
}

int prv_pad_binds_known_count(const PadBindsSpec *spec, const char *path) {
  PadBindsStore *s = ensure_init(spec, path, false);
  if (!s) return 0;
  int n = 0;
  // in_use is 0 or 1, so the sum is the count, and n for prv_pad_binds_known_at runs below it.
  for (const PadBindsProfile &p : s->profiles) n += p.in_use;
  return n;
}

int prv_pad_binds_known_at(const PadBindsSpec *spec, const char *path, int n, char *guid_out,
                           int guid_len, char *name_out, int name_len) {
  PadBindsStore *s = ensure_init(spec, path, false);
  if (!s || n < 0) return 0;
  for (const PadBindsProfile &p : s->profiles) {
    // Free places are skipped without using up n. With places 0 and 2 in use, n = 1 passes place
    // 0, ignores place 1 and reports place 2. The order is that of the table, so a new profile can
    // appear in the middle after a delete.
    if (!p.in_use || n-- > 0) continue;
    if (guid_out && guid_len > 0) safe_copy(guid_out, size_t(guid_len), p.guid);
    if (name_out && name_len > 0) {
      char fallback[64];
      const char *name = (p.name[0] && strcmp(p.name, "Gamepad") != 0)
                             ? p.name
                             : fallback_name(p.guid, fallback, sizeof fallback);
      safe_copy(name_out, size_t(name_len), name);
    }
    return 1;
  }
  return 0;
}

void prv_pad_binds_name(const PadBindsSpec *spec, const char *path, const char *guid, char *out,
                        int out_len) {
  if (!out || out_len <= 0) return;
  out[0] = 0;
  PadBindsStore *s = ensure_init(spec, path, false);
  PadBindsProfile *p = s ? find_profile(s, guid) : nullptr;
  // An unknown guid or store leaves the text empty; unlike the listing above, no name is made up.
  if (p) safe_copy(out, size_t(out_len), p->name);
}

int prv_pad_binds_name_is_custom(const PadBindsSpec *spec, const char *path, const char *guid) {
  PadBindsStore *s = ensure_init(spec, path, false);
  PadBindsProfile *p = s ? find_profile(s, guid) : nullptr;
  return p && p->name_custom ? 1 : 0;
}

int prv_pad_binds_deadzone(const PadBindsSpec *spec, const char *path, const char *guid) {
  PadBindsStore *s = ensure_init(spec, path, false);
  PadBindsProfile *p = s ? find_profile(s, guid) : nullptr;
  // A controller without a profile gets the spec's default as it stands; only the value of a
  // profile is held to 0..100.
  if (!p) return spec ? spec->default_deadzone : 0;
  return p->deadzone < 0 ? 0 : p->deadzone > 100 ? 100 : p->deadzone;
}

// Puts name in the folder of base: "saves/input.ini" with "pads.ini" gives "saves/pads.ini". The
// last separator of either kind counts, and a base that is null or has none leaves the name on its
// own.
void prv_pad_binds_sibling_path(const char *base, const char *name, char *out, int out_len) {
  if (!out || out_len <= 0) return;
  out[0] = 0;
  if (!has(name)) return;
  const char *sep = nullptr;
  if (base)
    for (const char *p = base; *p; p++)
      if (*p == '/' || *p == '\\') sep = p;
  if (!sep) {
    safe_copy(out, size_t(out_len), name);
    return;
  }
  std::string path = std::string(base, size_t(sep - base + 1)) + name;
  // Whole or not at all (left empty): cut, it would name another file.
  if (path.size() < size_t(out_len)) safe_copy(out, size_t(out_len), path.c_str());
}

void prv_pad_binds_reset_pool_for_test() {
  // Zeroing makes every place free again, so the next call with any spec claims a store and reads
  // its file.
  memset(s_stores, 0, sizeof s_stores);
}

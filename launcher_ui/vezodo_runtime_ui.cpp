/*
 * Keeps the menu's state and rules without drawing anything. Sections and folders are not stored
 * as a tree: vezodo_runtime_ui_create collects the section names from the item paths, and
 * walk_page works out the current page again from the section and folder whenever rows are counted
 * or looked up. Events enter through vezodo_runtime_ui_handle_input and either move the selection
 * or reach vezodo_runtime_ui_adjust_current, which reads and writes values through the
 * descriptor's callbacks. The status line and the pending confirmation share one frame counter, so
 * a new status also drops the confirmation.
 */
#include "launcher_ui/vezodo_runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Section of items without a path. An item whose path spells out this name lands in the same
// section.
const char kDefaultSection[] = "Settings";

// Cuts the text to size - 1 bytes and terminates it; a null source counts as an empty string.
void copy_text(char *dst, size_t size, const char *src) {
  if (!dst || size == 0) return;
  if (!src) src = "";
  size_t n = strlen(src);
  if (n > size - 1) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

// A path that starts or ends with "/" or holds "//" names no page.
bool path_valid(const char *path) {
  // A missing or empty path is valid because effective_path sends it to the default section. This
  // test also keeps path[n - 1] below from reading in front of an empty string.
  if (!path || !path[0]) return true;
  size_t n = strlen(path);
  return path[0] != '/' && path[n - 1] != '/' && !strstr(path, "//");
}

// Expects a path that path_valid accepted; the callers test that first.
const char *effective_path(const VezodoRuntimeUiItem &item) {
  return item.path && item.path[0] ? item.path : kDefaultSection;
}

bool section_valid(const VezodoRuntimeUi *ui) {
  return ui->section >= 0 && (size_t)ui->section < ui->section_count;
}

// The current page's prefix ("Section" or "Section/folder"), whole: cut, it
// would be another page's.
std::string page_prefix(const VezodoRuntimeUi *ui) {
  // Needs a valid section index, so callers check section_valid before they come here.
  std::string prefix = ui->sections[ui->section];
  if (ui->folder[0]) prefix += std::string("/") + ui->folder;
  return prefix;
}

// How an item relates to the page with this prefix: 0 none, 1 an item row,
// 2 it leads into a folder (name = `*comp`, `*comp_len` bytes).
int classify(const VezodoRuntimeUiItem &item, const char *prefix, size_t prefix_len,
             const char **comp, size_t *comp_len) {
  // With the prefix "Audio", the path "Audio" gives 1, "Audio/Mixer/Bus" gives 2 with the name
  // "Mixer" and length 5, and "AudioExtra" gives 0 because the byte after the prefix is neither
  // the end nor a slash.
  if (!path_valid(item.path)) return 0;
  const char *p = effective_path(item);
  // A path shorter than the prefix already differs at its terminator, so the read of p[prefix_len]
  // after this line stays inside the string.
  if (strncmp(p, prefix, prefix_len) != 0) return 0;
  if (p[prefix_len] == 0) return 1;
  if (p[prefix_len] != '/' || p[prefix_len + 1] == 0) return 0;
  // The name is a slice of the item's own path and is not terminated; it has to be used together
  // with its length and only while the items exist.
  const char *c = p + prefix_len + 1;
  const char *end = strchr(c, '/');
  *comp = c;
  *comp_len = end ? (size_t)(end - c) : strlen(c);
  return 2;
}

// Result of a walk_page lookup. `name` points into an item's path without a terminator, so
// `name_len` has to go with it.
struct PageRow {
  const VezodoRuntimeUiItem *item;  // null for a folder row
  const char *name;                 // folder rows
  size_t name_len;
};

// Walks the current page; returns the number of rows and fills `want` when
// that row exists. Folder rows sit where the first item leading into them is.
int walk_page(const VezodoRuntimeUi *ui, int want, PageRow *found) {
  if (!section_valid(ui)) return 0;
  const std::string page = page_prefix(ui);
  const char *prefix = page.c_str();
  size_t plen = page.size();
  int rows = 0;
  const VezodoRuntimeUiItem *items = ui->desc.items;
  // The walk goes on after the wanted row is found, because callers compare their row with the
  // full count to learn whether `found` was filled. A `want` of -1 matches no row and only counts.
  for (u64 i = 0; i < ui->desc.item_count; i++) {
    const char *comp = nullptr;
    size_t clen = 0;
    int kind = classify(items[i], prefix, plen, &comp, &clen);
    if (kind == 0) continue;
    if (kind == 2) {
      bool seen = false;
      // A folder gets one row however many items lie in it, so an item is skipped when an earlier
      // one led into the same folder. Lengths are compared before the bytes, which keeps "Mix" and
      // "Mixer" apart. Looking back over the items needs no stored list, but the work grows with
      // the square of the item count.
      for (u64 j = 0; j < i && !seen; j++) {
        const char *c2 = nullptr;
        size_t l2 = 0;
        seen = classify(items[j], prefix, plen, &c2, &l2) == 2 && l2 == clen &&
               memcmp(c2, comp, clen) == 0;
      }
      if (seen) continue;
    }
    if (rows == want && found) {
      found->item = kind == 1 ? &items[i] : nullptr;
      found->name = kind == 2 ? comp : nullptr;
      found->name_len = kind == 2 ? clen : 0;
    }
    rows++;
  }
  return rows;
}

// Expects a row that is not negative. Folder rows count as enabled, since is_enabled is asked
// about items only.
bool row_enabled(const VezodoRuntimeUi *ui, int row) {
  PageRow r = {};
  if (row >= walk_page(ui, row, &r)) return false;
  return !r.item || vezodo_runtime_ui_item_enabled(ui, r.item);
}

void clear_folder(VezodoRuntimeUi *ui) {
  ui->folder[0] = 0;
  ui->folder_depth = 0;
}

void select_first_row(VezodoRuntimeUi *ui) {
  // Row 0 stays selected when skipping is off, when the page is empty or when all its rows are
  // disabled.
  ui->row = 0;
  if (!(ui->desc.nav_flags & VEZODO_RUNTIME_UI_NAV_SKIP_DISABLED)) return;
  int n = vezodo_runtime_ui_page_entry_count(ui);
  for (int r = 0; r < n; r++) {
    if (row_enabled(ui, r)) {
      ui->row = r;
      return;
    }
  }
}

void show_status(VezodoRuntimeUi *ui, const char *text, int frames) {
  copy_text(ui->status_text, sizeof ui->status_text, text);
  // An empty text gets no frames, so it clears the status at once.
  ui->status_frames = ui->status_text[0] ? frames : 0;
  ui->status_accum = 0.0f;
  // A pending confirmation must not outlive its prompt, so each new status cancels it. That is why
  // ask_confirmation sets confirm_pending only after calling this.
  ui->confirm_pending = nullptr;
}

// A confirmation prompt lasts its frames even when empty: the second press
// within them confirms.
void ask_confirmation(VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item, const char *prompt) {
  show_status(ui, prompt, VEZODO_RUNTIME_UI_STATUS_FRAMES);
  ui->status_frames = VEZODO_RUNTIME_UI_STATUS_FRAMES;
  ui->confirm_pending = item;
}

bool keys_equal(const VezodoRuntimeUiItem *a, const VezodoRuntimeUiItem *b) {
  // A null key and an empty one count as equal.
  if (!a->key && !b->key) return true;
  return strcmp(a->key ? a->key : "", b->key ? b->key : "") == 0;
}

bool confirmation_pending_for(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item) {
  // Compares keys and not addresses, so another item object with the same key also confirms. Once
  // status_frames has run out, the confirmation is void even if the pointer is still set.
  return ui->confirm_pending && ui->status_frames > 0 && keys_equal(ui->confirm_pending, item);
}

const char *confirm_text_of(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item) {
  // confirm_texts runs parallel to desc.items, so only an item inside that array has an index into
  // it. Any other item gets no prompt text.
  if (!ui->confirm_texts || item < ui->desc.items || item >= ui->desc.items + ui->desc.item_count)
    return nullptr;
  return ui->confirm_texts[item - ui->desc.items];
}

void set_open(VezodoRuntimeUi *ui) {
  // The host hears about changes only; opening an open menu calls nothing. The flag is set before
  // the callback, which therefore already sees the menu open.
  if (ui->open) return;
  ui->open = 1;
  if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user, 1);
}

// Closing ends editing and drops a pending confirmation with its prompt.
void close_menu(VezodoRuntimeUi *ui) {
  ui->editing_text = 0;
  if (ui->confirm_pending) show_status(ui, nullptr, 0);
  // The steps above also run for a closed menu; the ones below belong to a real change from open
  // to closed. `section` is left alone, so the section list comes back with the same entry
  // selected.
  if (!ui->open) return;
  ui->open = 0;
  ui->in_section = 0;
  clear_folder(ui);
  if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user, 0);
}

// Index arithmetic in 64 bits so that values far outside the range cannot
// overflow; the result is always in 0..n-1.
i64 wrap(i64 v, i64 n) {
  // The remainder takes the sign of v in C++, so a negative one is moved up: wrap(-1, 5) has m =
  // -1 and gives 4. n must be at least 1.
  i64 m = v % n;
  return m < 0 ? m + n : m;
}

int step_choice(const VezodoRuntimeUiItem &item, int v, int direction) {
  // Without a count the choices are the whole numbers from min to max. The cast makes the
  // subtraction 64-bit, so a very wide range does not overflow.
  i64 n = item.choice_count ? (i64)item.choice_count : (i64)item.max - item.min + 1;
  // No choices at all: returning v unchanged makes the caller store nothing.
  if (n < 1) return v;
  // Values are read only within choice_count: a value table without a count
  // has no known length.
  if (item.choice_values && item.choice_count) {
    // A current value missing from the table counts as entry 0, so a step right goes to entry 1
    // and a step left to the last one.
    i64 index = 0;
    for (i64 i = 0; i < n; i++) {
      if (item.choice_values[i] == v) {
        index = i;
        break;
      }
    }
    return item.choice_values[wrap(index + direction, n)];
  }
  // Works on the offset from min and wraps at both ends. With min 2, max 5 and v 5, a step right
  // gives 4 + 5 - 2 + 1 = 8, which wraps to 0 and so to the value 2.
  return (int)(item.min + wrap(n + (i64)v - item.min + direction, n));
}

int step_integer(const VezodoRuntimeUiItem &item, int v, int direction) {
  // Steps of 0, 1 or less all move by 1.
  i64 step = item.step > 1 ? item.step : 1;
  i64 next = (i64)v + direction * step;
  // Stops at the ends instead of wrapping: with max 100 and step 30, 90 goes to 100, and the next
  // step down gives 70. A value that was outside the range is pulled back into it.
  if (next > item.max) next = item.max;
  if (next < item.min) next = item.min;
  return (int)next;
}

}  // namespace

VezodoRuntimeUi *vezodo_runtime_ui_create(const VezodoRuntimeUiDesc *desc) {
  if (!desc || !desc->items || desc->item_count == 0) return nullptr;
  // Zeroed memory is the starting state: closed, no status, no toast, first section. No
  // constructor or destructor runs, so the struct has to stay plain data.
  auto *ui = (VezodoRuntimeUi *)calloc(1, sizeof(VezodoRuntimeUi));
  if (!ui) return nullptr;
  // Copies the descriptor but not the item array it points to; the items are read on every walk
  // and must live as long as the model.
  ui->desc = *desc;
  ui->backdrop_dim = 150.0f / 255.0f;
  ui->backdrop_opacity = 1.0f;
  // Each item adds at most one section, so item_count slots are enough.
  ui->sections = (char **)calloc(desc->item_count, sizeof(char *));
  if (!ui->sections) {
    free(ui);
    return nullptr;
  }
  for (u64 i = 0; i < desc->item_count; i++) {
    const VezodoRuntimeUiItem &item = desc->items[i];
    if (!path_valid(item.path)) continue;
    const char *p = effective_path(item);
    // Sections are the first path components in order of first appearance: "Video/Window",
    // "Audio", "Video" give Video and Audio. An item deep in a folder is enough to create its
    // section.
    const char *slash = strchr(p, '/');
    size_t len = slash ? (size_t)(slash - p) : strlen(p);
    bool known = false;
    for (size_t s = 0; s < ui->section_count && !known; s++)
      known = strlen(ui->sections[s]) == len && memcmp(ui->sections[s], p, len) == 0;
    if (known) continue;
    char *name = (char *)malloc(len + 1);
    if (!name) continue;
    memcpy(name, p, len);
    name[len] = 0;
    ui->sections[ui->section_count++] = name;
  }
  return ui;
}

void vezodo_runtime_ui_destroy(VezodoRuntimeUi *ui) {
  if (!ui) return;
  // Reports the closing before anything is freed, so the callback still finds a valid model.
  if (ui->open && ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user, 0);
  for (size_t s = 0; s < ui->section_count; s++) free(ui->sections[s]);
  free(ui->sections);
  free(ui->owned_items);
  free(ui->owned_choice_labels);
  free(ui->owned_choice_values);
  free(ui->confirm_texts);
  free(ui);
}

bool vezodo_runtime_ui_is_open(const VezodoRuntimeUi *ui) {
  return ui && ui->open;
}

bool vezodo_runtime_ui_wants_text_input(const VezodoRuntimeUi *ui) {
  return ui && ui->open && ui->editing_text;
}

bool vezodo_runtime_ui_toast_visible(const VezodoRuntimeUi *ui) {
  return ui && (ui->toast_title[0] || ui->toast_body[0]);
}

// Also takes an open menu back to the section list, in which case the host gets no callback.
void vezodo_runtime_ui_open(VezodoRuntimeUi *ui) {
  if (!ui) return;
  clear_folder(ui);
  ui->in_section = 0;
  ui->row = 0;
  set_open(ui);
}

void vezodo_runtime_ui_close(VezodoRuntimeUi *ui) {
  if (ui) close_menu(ui);
}

void vezodo_runtime_ui_enter_section(VezodoRuntimeUi *ui, int index) {
  if (!ui || index < 0 || (size_t)index >= ui->section_count) return;
  ui->section = index;
  ui->in_section = 1;
  clear_folder(ui);
  // Comes last because the rows depend on the section and the empty folder set above.
  select_first_row(ui);
}

bool vezodo_runtime_ui_open_section(VezodoRuntimeUi *ui, const char *name) {
  if (!ui || !name) return false;
  for (size_t s = 0; s < ui->section_count; s++) {
    // The name must match exactly; an unknown one leaves the menu as it was.
    if (strcmp(ui->sections[s], name) != 0) continue;
    clear_folder(ui);
    ui->in_section = 0;
    ui->row = 0;
    // Runs before the section is entered, so the host's callback still finds the section list as
    // the current view.
    set_open(ui);
    vezodo_runtime_ui_enter_section(ui, (int)s);
    return true;
  }
  return false;
}

void vezodo_runtime_ui_leave_section(VezodoRuntimeUi *ui) {
  if (!ui) return;
  ui->in_section = 0;
  ui->row = 0;
  clear_folder(ui);
}

bool vezodo_runtime_ui_enter_folder(VezodoRuntimeUi *ui, int row) {
  if (!ui || ui->folder_depth >= VEZODO_RUNTIME_UI_MAX_FOLDER_DEPTH || !section_valid(ui))
    return false;
  PageRow r = {};
  // A row with an item is no folder and is refused, as is one past the end of the page.
  if (row < 0 || row >= walk_page(ui, row, &r) || r.item) return false;
  size_t len = strlen(ui->folder);
  // Counts the joining slash, which only a nested folder needs: "Mixer" plus "Bus" is 5 + 4 = 9
  // bytes. The limit leaves out the terminator, so `folder` needs one byte more than
  // VEZODO_RUNTIME_UI_FOLDER_MAX.
  size_t add = (len ? 1 : 0) + r.name_len;
  if (len + add > VEZODO_RUNTIME_UI_FOLDER_MAX) return false;
  // The name points into an item's path, never into `folder` itself.
  if (len) ui->folder[len++] = '/';
  memcpy(ui->folder + len, r.name, r.name_len);
  ui->folder[len + r.name_len] = 0;
  // Remembers the row on the parent page for vezodo_runtime_ui_leave_folder. The depth check at
  // the top keeps this index within bounds.
  ui->folder_rows[ui->folder_depth++] = row;
  select_first_row(ui);
  return true;
}

bool vezodo_runtime_ui_leave_folder(VezodoRuntimeUi *ui) {
  if (!ui || !ui->folder[0]) return false;
  // Cuts the last component, "Mixer/Bus" to "Mixer"; without a slash the section's own page is
  // next.
  char *slash = strrchr(ui->folder, '/');
  if (slash)
    *slash = 0;
  else
    ui->folder[0] = 0;
  // Selects the folder row through which the user came in.
  ui->row = ui->folder_depth > 0 ? ui->folder_rows[--ui->folder_depth] : 0;
  return true;
}

void vezodo_runtime_ui_page_title(const VezodoRuntimeUi *ui, char *out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!ui || !section_valid(ui)) return;
  char raw[256];
  snprintf(raw, sizeof raw, "%s", page_prefix(ui).c_str());
  size_t pos = 0;
  for (const char *c = raw; *c; c++) {
    size_t need = *c == '/' ? 3 : 1;
    // A piece is written only if four bytes stay free after it, and a separator is never split.
    // With size 16, "Audio/Mixer" becomes "Audio > Mixe"; with size 10 it ends at "Audio", as the
    // separator would need 5 + 3 + 4 bytes.
    if (pos + need + 4 > size) break;
    if (*c == '/') {
      memcpy(out + pos, " > ", 3);
    } else {
      out[pos] = *c;
    }
    pos += need;
  }
  out[pos] = 0;
}

int vezodo_runtime_ui_page_entry_count(const VezodoRuntimeUi *ui) {
  return ui ? walk_page(ui, -1, nullptr) : 0;
}

const VezodoRuntimeUiItem *vezodo_runtime_ui_page_entry(const VezodoRuntimeUi *ui, int row,
                                                        char *name, size_t size) {
  // Null is returned both for a folder row and for a row that does not exist. The name tells them
  // apart: it stays empty unless the row is a folder, and valid paths have no empty folder names.
  if (name && size) name[0] = 0;
  if (!ui || row < 0) return nullptr;
  PageRow r = {};
  if (row >= walk_page(ui, row, &r)) return nullptr;
  if (!r.item && name && size) {
    size_t n = r.name_len < size - 1 ? r.name_len : size - 1;
    memcpy(name, r.name, n);
    name[n] = 0;
  }
  return r.item;
}

int vezodo_runtime_ui_section_item_count(const VezodoRuntimeUi *ui, int index) {
  if (!ui || index < 0 || (size_t)index >= ui->section_count) return 0;
  int count = 0;
  // Counts the items directly on the section's page; those inside folders are left out.
  for (u64 i = 0; i < ui->desc.item_count; i++)
    if (path_valid(ui->desc.items[i].path) &&
        strcmp(effective_path(ui->desc.items[i]), ui->sections[index]) == 0)
      count++;
  return count;
}

const VezodoRuntimeUiItem *vezodo_runtime_ui_section_item(const VezodoRuntimeUi *ui, int index,
                                                          int n) {
  if (!ui || index < 0 || (size_t)index >= ui->section_count || n < 0) return nullptr;
  for (u64 i = 0; i < ui->desc.item_count; i++) {
    if (!path_valid(ui->desc.items[i].path) ||
        strcmp(effective_path(ui->desc.items[i]), ui->sections[index]) != 0)
      continue;
    // n counts down over the matching items only, in the order
    // vezodo_runtime_ui_section_item_count sees them.
    if (n-- == 0) return &ui->desc.items[i];
  }
  return nullptr;
}

bool vezodo_runtime_ui_item_enabled(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item) {
  if (!ui || !item) return false;
  // Without an is_enabled callback every item is enabled.
  return !ui->desc.is_enabled || ui->desc.is_enabled(ui->desc.user, item) != 0;
}

bool vezodo_runtime_ui_current_value(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item,
                                     int *out) {
  if (!ui || !item || !out || !ui->desc.get_value) return false;
  return ui->desc.get_value(ui->desc.user, item, out) != 0;
}

void vezodo_runtime_ui_current_text(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item,
                                    char *buffer, size_t size) {
  if (!ui || !item || !buffer || size == 0) return;
  buffer[0] = 0;
  // Whatever a failing callback wrote is discarded, and the last byte is set to zero below in case
  // the callback filled the whole buffer.
  if (ui->desc.get_text && !ui->desc.get_text(ui->desc.user, item, buffer, size)) buffer[0] = 0;
  buffer[size - 1] = 0;
}

bool vezodo_runtime_ui_commit_text(VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item,
                                   const char *text) {
  if (!ui || !item || !text || !ui->desc.commit_text) return false;
  if (!ui->desc.commit_text(ui->desc.user, item, text)) return false;
  // The status is set before on_saved runs, so a status the host sets in that callback stays
  // visible. A refused text changes neither.
  show_status(ui, "Saved", VEZODO_RUNTIME_UI_SAVED_FRAMES);
  if (ui->desc.on_saved) ui->desc.on_saved(ui->desc.user);
  return true;
}

void vezodo_runtime_ui_item_value_text(const VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item,
                                       char *out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!ui || !item) return;
  if (item->kind == VEZODO_RUNTIME_UI_ACTION) {
    copy_text(out, size, ">");
    return;
  }
  int v = 0;
  if (!vezodo_runtime_ui_current_value(ui, item, &v)) {
    copy_text(out, size, "?");
    return;
  }
  if (item->kind == VEZODO_RUNTIME_UI_TOGGLE) {
    copy_text(out, size, v ? "On" : "Off");
    return;
  }
  if (item->kind == VEZODO_RUNTIME_UI_CHOICE && item->choice_labels) {
    const char *label = nullptr;
    // With a value table the label is the one at the matching entry. Without it the label index is
    // v - min, so min 1 and v 3 give label 2. A value without a label shows as "?".
    if (item->choice_values) {
      for (u64 i = 0; i < item->choice_count && !label; i++)
        if (item->choice_values[i] == v) label = item->choice_labels[i];
    } else if (v >= item->min && (u64)((i64)v - item->min) < item->choice_count) {
      label = item->choice_labels[(i64)v - item->min];
    }
    copy_text(out, size, label ? label : "?");
    return;
  }
  snprintf(out, size, "%d", v);
}

void vezodo_runtime_ui_adjust_current(VezodoRuntimeUi *ui, int direction, bool accept,
                                      bool repeat) {
  if (!ui || !section_valid(ui)) return;
  PageRow r = {};
  if (ui->row < 0 || ui->row >= walk_page(ui, ui->row, &r)) return;
  if (!r.item) {
    // Folders open on a fresh accept only; left and right do nothing on them.
    if (accept && !repeat && ui->folder_depth < VEZODO_RUNTIME_UI_MAX_FOLDER_DEPTH)
      vezodo_runtime_ui_enter_folder(ui, ui->row);
    return;
  }
  const VezodoRuntimeUiItem *item = r.item;
  const VezodoRuntimeUiDesc &d = ui->desc;
  if (!vezodo_runtime_ui_item_enabled(ui, item)) return;
  // Only the sign counts, and 0 steps forward.
  direction = direction < 0 ? -1 : 1;
  switch (item->kind) {
    case VEZODO_RUNTIME_UI_ACTION: {
      // A held key must not get through, or it would answer its own confirmation prompt.
      if (!accept || repeat || !d.run_action) return;
      const char *confirm = confirm_text_of(ui, item);
      if (confirm && !confirmation_pending_for(ui, item)) {
        ask_confirmation(ui, item, confirm);
        return;
      }
      ui->confirm_pending = nullptr;
      if (d.run_action(d.user, item)) show_status(ui, "Done", VEZODO_RUNTIME_UI_SAVED_FRAMES);
      return;
    }
    case VEZODO_RUNTIME_UI_TEXT:
      if (!accept || repeat) return;
      // Starts editing with the stored text, or with an empty buffer if it can't be read. Nothing
      // is saved here; that is the job of vezodo_runtime_ui_commit_text.
      ui->edit_buffer[0] = 0;
      if (d.get_text && !d.get_text(d.user, item, ui->edit_buffer, sizeof ui->edit_buffer))
        ui->edit_buffer[0] = 0;
      ui->edit_buffer[sizeof ui->edit_buffer - 1] = 0;
      ui->editing_text = 1;
      return;
    case VEZODO_RUNTIME_UI_TOGGLE:
    case VEZODO_RUNTIME_UI_INTEGER:
    case VEZODO_RUNTIME_UI_CHOICE: {
      int v = 0;
      if (!d.set_value || !d.get_value || !d.get_value(d.user, item, &v)) return;
      int next = v;
      if (item->kind == VEZODO_RUNTIME_UI_TOGGLE) {
        // A held key would flip the toggle back and forth, while integers and choices may run on
        // with it.
        if (repeat) return;
        next = !v;
      } else if (item->kind == VEZODO_RUNTIME_UI_CHOICE) {
        next = step_choice(*item, v, direction);
      } else {
        next = step_integer(*item, v, direction);
      }
      // At the end of an integer's range the value does not change, so nothing is written and no
      // "Saved" appears.
      if (next == v || !d.set_value(d.user, item, next)) return;
      show_status(ui, "Saved", VEZODO_RUNTIME_UI_SAVED_FRAMES);
      if (d.on_saved) d.on_saved(d.user);
      return;
    }
    default:
      return;
  }
}

void vezodo_runtime_ui_set_status(VezodoRuntimeUi *ui, const char *text) {
  if (ui) show_status(ui, text, VEZODO_RUNTIME_UI_STATUS_FRAMES);
}

// The first call shows the prompt and returns false; a call for the same key while the prompt
// lasts returns true and uses the confirmation up. The item's address is kept until then, so the
// item must stay alive.
bool vezodo_runtime_ui_confirm(VezodoRuntimeUi *ui, const VezodoRuntimeUiItem *item,
                               const char *prompt) {
  if (!ui || !item) return false;
  if (confirmation_pending_for(ui, item)) {
    ui->confirm_pending = nullptr;
    return true;
  }
  ask_confirmation(ui, item, prompt ? prompt : "Press again to confirm");
  return false;
}

void vezodo_runtime_ui_set_toast(VezodoRuntimeUi *ui, const char *title, const char *body) {
  if (!ui) return;
  copy_text(ui->toast_title, sizeof ui->toast_title, title);
  copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

void vezodo_runtime_ui_set_backdrop(VezodoRuntimeUi *ui, float dim, float opacity) {
  if (!ui) return;
  // Written so that NaN ends at 0.
  ui->backdrop_dim = dim > 1.0f ? 1.0f : (dim >= 0.0f ? dim : 0.0f);
  ui->backdrop_opacity = opacity > 1.0f ? 1.0f : (opacity >= 0.0f ? opacity : 0.0f);
}

bool vezodo_runtime_ui_handle_input(VezodoRuntimeUi *ui, int event, bool pressed, bool repeat) {
  if (!ui) return false;
  if (!ui->open) {
    // A closed menu takes nothing but a fresh menu press and leaves all other input to the host.
    // Refusing repeats keeps a held key from reopening the menu it has just closed.
    if (event != VEZODO_RUNTIME_UI_EVENT_MENU || !pressed || repeat) return false;
    ui->row = 0;
    clear_folder(ui);
    ui->in_section = 0;
    set_open(ui);
    return true;
  }
  // An open menu swallows releases and unknown events too, so they do not reach the host's own
  // handling. The check relies on ACCEPT having the highest event number.
  if (!pressed || event < 0 || event > VEZODO_RUNTIME_UI_EVENT_ACCEPT) return true;
  switch (event) {
    case VEZODO_RUNTIME_UI_EVENT_MENU:
      if (!repeat) close_menu(ui);
      break;
    case VEZODO_RUNTIME_UI_EVENT_BACK:
      if (repeat) break;
      // Back goes up one level at a time: folder, section page, section list, closed.
      if (!ui->in_section) {
        close_menu(ui);
      } else if (ui->folder[0]) {
        vezodo_runtime_ui_leave_folder(ui);
      } else {
        vezodo_runtime_ui_leave_section(ui);
      }
      break;
    case VEZODO_RUNTIME_UI_EVENT_UP:
    case VEZODO_RUNTIME_UI_EVENT_DOWN: {
      int delta = event == VEZODO_RUNTIME_UI_EVENT_UP ? -1 : 1;
      if (!ui->in_section) {
        i64 n = (i64)ui->section_count;
        ui->section = n ? (int)wrap((i64)ui->section + delta, n) : 0;
        break;
      }
      int n = vezodo_runtime_ui_page_entry_count(ui);
      if (n <= 0) break;
      bool skip = ui->desc.nav_flags & VEZODO_RUNTIME_UI_NAV_SKIP_DISABLED;
      // Tries each row once, ending with the current one, so the selection stays put if no row is
      // enabled. With 4 rows, row 3 selected and row 0 disabled, down tries 0, then wrap(3 + 2, 4)
      // = 1.
      for (int step = 1; step <= n; step++) {
        int candidate = (int)wrap((i64)ui->row + (i64)delta * step, n);
        if (!skip || row_enabled(ui, candidate)) {
          ui->row = candidate;
          break;
        }
      }
      break;
    }
    case VEZODO_RUNTIME_UI_EVENT_ACCEPT:
      if (ui->in_section) {
        // Accept counts as a step forward, so it also raises integers and moves choices on.
        vezodo_runtime_ui_adjust_current(ui, 1, true, repeat);
      } else if (!repeat && section_valid(ui)) {
        vezodo_runtime_ui_enter_section(ui, ui->section);
      }
      break;
    case VEZODO_RUNTIME_UI_EVENT_LEFT:
    case VEZODO_RUNTIME_UI_EVENT_RIGHT:
      if (ui->in_section)
        vezodo_runtime_ui_adjust_current(ui, event == VEZODO_RUNTIME_UI_EVENT_LEFT ? -1 : 1, false,
                                         repeat);
      break;
  }
  return true;
}

int vezodo_runtime_ui_view_row_count(const VezodoRuntimeUi *ui) {
  if (!ui) return 0;
  return ui->in_section ? vezodo_runtime_ui_page_entry_count(ui) : (int)ui->section_count;
}

int vezodo_runtime_ui_view_selected_row(const VezodoRuntimeUi *ui) {
  if (!ui) return 0;
  return ui->in_section ? ui->row : ui->section;
}

bool vezodo_runtime_ui_view_row(const VezodoRuntimeUi *ui, int index, VezodoRuntimeUiViewRow *out) {
  if (!ui || !out || index < 0 || index >= vezodo_runtime_ui_view_row_count(ui)) return false;
  memset(out, 0, sizeof *out);
  // Section and folder rows are always enabled and carry no item, which is how a caller tells them
  // from item rows.
  out->enabled = 1;
  if (!ui->in_section) {
    copy_text(out->label, sizeof out->label, ui->sections[index]);
    return true;
  }
  const VezodoRuntimeUiItem *item =
      vezodo_runtime_ui_page_entry(ui, index, out->label, sizeof out->label);
  // A folder row is finished here: vezodo_runtime_ui_page_entry has already written its name into
  // the label.
  if (!item) return true;
  out->item = item;
  copy_text(out->label, sizeof out->label, item->label);
  out->enabled = vezodo_runtime_ui_item_enabled(ui, item) ? 1 : 0;
  if (item->kind == VEZODO_RUNTIME_UI_TEXT) {
    vezodo_runtime_ui_current_text(ui, item, out->value, sizeof out->value);
  } else {
    vezodo_runtime_ui_item_value_text(ui, item, out->value, sizeof out->value);
  }
  return true;
}

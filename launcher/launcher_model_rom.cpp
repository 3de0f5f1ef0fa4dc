// Choosing the game file, identifying it against the known dumps, the ROM
// sidecar files and the hand-back of the settings on launch.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "base/hex.h"
#include "base/picked_path.h"
#include "base/file_replace.h"
#include "base/settings_file.h"
#include "base/text.h"
#include "launcher/launcher_hash.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_util.h"

namespace {

// Choosing a path clears all that was known of the last file, hashes the new one and turns the
// digests into a verdict, which the host's callback may then overrule. Verdict, route, detail text
// and size text stay in the model, and the play test, headline and report read them from there.
// The order is fixed: digests before the judgement, the host's word after it, the rejection note
// once the disc status is known. On launch the settings are handed back and a playable cartridge
// path is written to sidecar files, which a later lookup reads back by first line.
bool has(const char *s) {
  return s && *s;
}

const char *noun(const LauncherModel *m) {
  return m->media_noun[0] ? m->media_noun : "ROM";
}

const char *title_or_default(const LauncherModel *m) {
  return m->title[0] ? m->title : "This game";
}

// An archive picked by mistake, by its first bytes.
const char *archive_kind(const u8 *p, size_t n) {
  // The length is tested before the bytes in each check, so a file of one byte falls through to
  // null. The three ZIP marks are an ordinary entry, an archive with no entries and a spanned one.
  if (n >= 4 && p[0] == 'P' && p[1] == 'K' &&
      ((p[2] == 3 && p[3] == 4) || (p[2] == 5 && p[3] == 6) || (p[2] == 7 && p[3] == 8)))
    return "ZIP";
  static const u8 k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  if (n >= 6 && !memcmp(p, k7z, 6)) return "7-Zip";
  static const u8 kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
  if (n >= 6 && !memcmp(p, kRar, 6)) return "RAR";
  if (n >= 2 && p[0] == 0x1F && p[1] == 0x8B) return "gzip";
  return nullptr;
}

bool digest_text_matches(const char *row, const char *ours) {
  return has(row) && lps_streq_ci(row, ours);
}

// Index of the best known-dump row, or -1.
int best_known_dump(const LauncherModel *m) {
  int best = -1;
  for (int i = 0; i < m->desc.known_dump_count; i++) {
    const VezodoLauncherCRomDump &row = m->desc.known_dumps[i];
    // A row without any digest would pass all three tests below and so match every file.
    bool carries = has(row.sha256) || has(row.sha1) || has(row.crc32);
    if (!carries) continue;
    // Each digest the row carries must match, and those it leaves out do not count. A row with a
    // SHA-1 and a CRC32 is passed over when only the CRC32 agrees.
    if (has(row.sha256) && !digest_text_matches(row.sha256, m->rom_sha256_hex)) continue;
    if (has(row.sha1) && !digest_text_matches(row.sha1, m->rom_sha1_hex)) continue;
    if (has(row.crc32) && !digest_text_matches(row.crc32, m->rom_crc32_hex)) continue;
    // The first match stands unless a later one is expected and it is not: with matches at rows 2
    // (not expected), 5 and 7 (both expected) the result is 5.
    if (best < 0 || (row.expected && !m->desc.known_dumps[best].expected)) best = i;
  }
  return best;
}

bool any_expected_row(const LauncherModel *m) {
  for (int i = 0; i < m->desc.known_dump_count; i++)
    if (m->desc.known_dumps[i].expected) return true;
  return false;
}

// Needs the digest texts already in the model and the match flags cleared, since the SHA flags are
// only ever raised here. `whole` is the file as read and `image` the part after any header; the
// archive marks are sought in `whole`, because they stand at the very start of a file.
void judge(LauncherModel *m, const u8 *whole, size_t whole_size, const u8 *image,
           size_t image_size) {
  m->crc32_matched = m->desc.has_expected_crc32 &&
                     strtoul(m->rom_crc32_hex, nullptr, 16) == m->desc.expected_crc32;
  // The host's SHA-256 values are held as raw bytes, so the digest is taken again in binary
  // instead of comparing the hex text.
  u8 digest[32];
  pravik_sha256_compute(image, image_size, digest);
  for (int i = 0; i < m->expected_sha256_count; i++)
    if (!memcmp(m->expected_sha256[i], digest, 32)) m->sha256_matched = 1;
  for (int i = 0; i < m->accepted_sha1_count; i++)
    if (has(m->accepted_sha1[i]) && lps_streq_ci(m->accepted_sha1[i], m->rom_sha1_hex))
      m->sha1_matched = 1;

  int best = best_known_dump(m);
  const VezodoLauncherCRomDump *row = best >= 0 ? &m->desc.known_dumps[best] : nullptr;
  if (row && has(row->label))
    safe_copy(m->rom_identified_as, sizeof m->rom_identified_as, row->label);

  // Each kind of digest the host declares must agree, but within a kind one entry is enough. With
  // a CRC32 and two SHA-256 values declared, a file matching the CRC32 and the second SHA-256
  // agrees; one matching the CRC32 alone does not.
  bool declared =
      m->desc.has_expected_crc32 || m->expected_sha256_count > 0 || m->accepted_sha1_count > 0;
  bool agree = declared && (!m->desc.has_expected_crc32 || m->crc32_matched) &&
               (m->expected_sha256_count <= 0 || m->sha256_matched) &&
               (m->accepted_sha1_count <= 0 || m->sha1_matched);
  bool expected_rows = any_expected_row(m);
  char requirement[640];
  lm_rom_requirement(m, requirement, sizeof requirement);
  const char *hint = has(m->desc.rom_hint) ? m->desc.rom_hint : nullptr;

  // Either way is enough: an expected row verifies the file even where the declared digests do not
  // agree.
  if (agree || (row && row->expected)) {
    m->rom_verdict = LM_VERDICT_VERIFIED;
  } else if (row && (declared || expected_rows)) {
    // A known dump is wrong only when the host also says what it wants; without that the next
    // branch leaves it unverified.
    m->rom_verdict = LM_VERDICT_WRONG;
    snprintf(m->rom_detail, sizeof m->rom_detail, "This is %s. %s needs %s.",
             has(row->label) ? row->label : "a different ROM", title_or_default(m), requirement);
    if (has(row->note)) lm_appendf(m->rom_detail, sizeof m->rom_detail, " %s", row->note);
    if (hint) lm_appendf(m->rom_detail, sizeof m->rom_detail, " %s", hint);
  } else if (row) {
    // The dump is known but nothing says which one is wanted. Its label, if any, is already in
    // rom_identified_as, so the report can still name it.
    m->rom_verdict = LM_VERDICT_UNVERIFIED;
  } else if (const char *kind = archive_kind(whole, whole_size)) {
    // Tested after the digests, so a file they recognise is never called an archive, and before
    // the last two branches, so an archive is named even when the host declares nothing.
    m->rom_verdict = LM_VERDICT_ARCHIVE;
    snprintf(m->rom_detail, sizeof m->rom_detail,
             "This is a %s archive, not a %s. Extract it first, then select the %s file that was "
             "inside.",
             kind, noun(m), noun(m));
  } else if (declared || expected_rows) {
    m->rom_verdict = LM_VERDICT_UNRECOGNIZED;
    char description[256] = "";
    int described = 0;
    if (m->desc.describe_rom)
      described = m->desc.describe_rom(m->desc.describe_rom_user, image, image_size, description,
                                       sizeof description);
    // Ends the text whatever the callback wrote, so a filled buffer cannot run on into the
    // message.
    description[sizeof description - 1] = 0;
    if (described && description[0])
      snprintf(m->rom_detail, sizeof m->rom_detail,
               "This file matches no known dump. %s %s needs %s.", description, title_or_default(m),
               requirement);
    else
      snprintf(m->rom_detail, sizeof m->rom_detail,
               "This file matches no known dump: it may be another revision or region, a hack, a "
               "translation or a bad dump. %s needs %s.",
               title_or_default(m), requirement);
    if (hint) lm_appendf(m->rom_detail, sizeof m->rom_detail, " %s", hint);
  } else {
    m->rom_verdict = LM_VERDICT_UNVERIFIED;
  }
}

// For a cartridge this fills the size text, the digests and the verdict; for a disc only the size
// text, as its status comes from lm_disc_after_select. A file that cannot be opened or sized
// leaves the size text empty, which launcher_model_set_rom turns into "--".
void identify(LauncherModel *m) {
  bool disc = lm_is_disc_profile(m);
  // Opened once, a regular file only and without waiting: a pipe or a device
  // (a pipe would wait for a writer) is a file that does not open, in every
  // profile; a folder is no game file and says so.
  FILE *f = rtl_open_regular(m->rom_path);
  if (!f) {
    // Taken at once, because the stat call below may change errno.
    const bool not_regular = errno == EINVAL;
    if (!disc) {
      struct stat st;
      const bool folder = not_regular && stat(m->rom_path, &st) == 0 && S_ISDIR(st.st_mode);
      m->rom_verdict = LM_VERDICT_UNREADABLE;
      safe_copy(m->rom_detail, sizeof m->rom_detail,
                folder ? "This is a folder, not a file."
                       : "This file could not be opened. It may have been moved or deleted.");
    }
    return;
  }
  // -1 stands for an unknown size, whether the seek or ftell failed; 0 is a file that is really
  // empty, and the two get different messages.
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  // The size is a signed 32-bit count; a larger file cannot be a game image
  // here and is treated as unreadable rather than allocated.
  if (size > INT_MAX) size = -1;
  // The size of the whole file, header included. 1,048,576 bytes give "1.00 MB (8 Mbit)", and 512
  // bytes more give the same text, since the division drops the remainder.
  if (size > 0)
    snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%ld Mbit)", size / 1048576.0,
             size / 131072);
  if (disc) {
    fclose(f);
    return;
  }
  if (size <= 0) {
    fclose(f);
    m->rom_verdict = LM_VERDICT_UNREADABLE;
    safe_copy(m->rom_detail, sizeof m->rom_detail,
              size == 0 ? "This file is empty." : "This file could not be read.");
    return;
  }
  u8 *data = (u8 *)malloc(size_t(size));
  // A failed allocation takes the same way out as a short read; free accepts the null pointer.
  bool ok = data && fseek(f, 0, SEEK_SET) == 0 && fread(data, 1, size_t(size), f) == size_t(size);
  fclose(f);
  if (!ok) {
    free(data);
    m->rom_verdict = LM_VERDICT_UNREADABLE;
    safe_copy(m->rom_detail, sizeof m->rom_detail, "This file could not be read.");
    return;
  }
  size_t n = size_t(size);
  // A size 512 bytes over a multiple of 1,024 is taken to mean a copier header in front: of
  // 524,800 bytes the last 524,288 are the image.
  size_t skip = n % 1024 == 512 ? 512 : 0;
  // The NES mark is sought at the start of the file and replaces the 512-byte guess. A file of
  // 40,976 bytes with the mark loses 16 and leaves 40,960. The size test keeps the four reads
  // inside the data.
  if ((n > 16 || skip) && data[0] == 'N' && data[1] == 'E' && data[2] == 'S' && data[3] == 0x1A)
    skip = 16;
  const u8 *image = data + skip;
  size_t image_size = n - skip;
  // All digests cover the image without its header, so a copy with a header and one without give
  // the same values.
  u32 crc = pravik_crc32_compute(image, image_size);
  u8 sha256[32], sha1[20];
  pravik_sha256_compute(image, image_size, sha256);
  pravik_sha1_compute(image, image_size, sha1);
  hex_lower(sha256, 32, m->rom_sha256_hex);
  snprintf(m->rom_crc32_hex, sizeof m->rom_crc32_hex, "%08X", crc);
  pravik_sha1_hex(sha1, m->rom_sha1_hex);
  // Runs after the three digest texts are stored, which it compares, and before the data is freed,
  // which the archive test and the host's description still read.
  judge(m, data, n, image, image_size);
  free(data);
}

// The host's word on how it will run the file. The launcher's own verdict
// stands unless the host plays the file (the game's image, recognised
// without digests too; another ROM played plain) or refuses what the
// digests alone would take or could not judge (a copy with a copier header;
// any file of a build without digests).
void apply_host_route(LauncherModel *m) {
  m->rom_route = VEZODO_ROM_ROUTE_DEFAULT;
  // Without a callback, or for a disc, the route stays at the default and the verdict stands as it
  // is.
  if (!m->desc.judge_rom || lm_is_disc_profile(m)) return;
  char reason[sizeof m->rom_detail] = "";
  i32 route = m->desc.judge_rom(m->desc.judge_rom_user, m->rom_path, reason, sizeof reason);
  reason[sizeof reason - 1] = 0;
  // The only verdicts a refusal replaces. A wrong dump or an archive already has a detail text
  // that says more, and keeps it.
  const bool taken =
      m->rom_verdict == LM_VERDICT_VERIFIED || m->rom_verdict == LM_VERDICT_UNVERIFIED;
  switch (route) {
    // Overrides whatever the digests said, so the detail text that explained the old verdict has
    // to go too.
    case VEZODO_ROM_ROUTE_GAME:
      m->rom_verdict = LM_VERDICT_VERIFIED;
      m->rom_detail[0] = 0;
      break;
    case VEZODO_ROM_ROUTE_PLAIN:
      m->rom_verdict = LM_VERDICT_PLAIN;
      safe_copy(m->rom_detail, sizeof m->rom_detail, reason);
      break;
    case VEZODO_ROM_ROUTE_REFUSED:
      if (taken) {
        m->rom_verdict = LM_VERDICT_UNRECOGNIZED;
        safe_copy(m->rom_detail, sizeof m->rom_detail, reason);
      }
      break;
    case VEZODO_ROM_ROUTE_NOT_ROM:
      // These two already tell the player what is the matter with the file, so their verdict and
      // text are kept.
      if (m->rom_verdict != LM_VERDICT_ARCHIVE && m->rom_verdict != LM_VERDICT_UNREADABLE) {
        m->rom_verdict = LM_VERDICT_NOT_ROM;
        safe_copy(m->rom_detail, sizeof m->rom_detail, reason);
      }
      break;
    default:
      // A route not handled above is not recorded, so rom_route stays at the default.
      return;
  }
  // Recorded even where the verdict was left alone, because launcher_model_rom_playable tests the
  // route as well.
  m->rom_route = route;
}

// Whether the chosen file failed its check: a disc the host rejected, or a
// file that is the wrong dump, unrecognised or no game image at all. A file
// with nothing to check it against has not failed.
void note_rejection(LauncherModel *m) {
  bool failed = false;
  if (m->rom_selected) {
    if (lm_is_disc_profile(m)) {
      // Set while the disc is examined, so this must run after lm_disc_after_select.
      failed = m->disc_status == 3;
    } else {
      switch (m->rom_verdict) {
        case LM_VERDICT_WRONG:
        case LM_VERDICT_UNRECOGNIZED:
        case LM_VERDICT_ARCHIVE:
        case LM_VERDICT_UNREADABLE:
        case LM_VERDICT_NOT_ROM:
          failed = true;
          break;
        default:
          break;
      }
    }
  }
  m->rom_rejected = failed;
  // Emptied when nothing failed, so the name of an earlier rejected file does not linger.
  safe_copy(m->rom_rejected_name, sizeof m->rom_rejected_name, failed ? m->rom_display_name : "");
}

}  // namespace

bool launcher_model_rom_playable(const LauncherModel *m) {
  // A file that could not be sized never starts.
  if (!m || !m->rom_selected || !m->rom_size_text[0] || !strcmp(m->rom_size_text, "--"))
    return false;
  // Comes before the fingerprint test, which would turn a plain file away for not being verified.
  if (m->rom_verdict == LM_VERDICT_PLAIN) return true;
  // Needed for a build without fingerprints: the last line would let any sized file through, even
  // one the host refused.
  if (m->rom_route == VEZODO_ROM_ROUTE_REFUSED || m->rom_route == VEZODO_ROM_ROUTE_NOT_ROM)
    return false;
  return !launcher_model_rom_has_fingerprint(m) || m->rom_verdict == LM_VERDICT_VERIFIED;
}

// `size` counts the terminator: an array of 512 bytes takes 511 characters and refuses 512. A null
// path is never refused.
bool lm_path_refused(LauncherModel *m, const char *path, size_t size) {
  if (!path || strlen(path) < size) return false;
  safe_copy(m->status_text, sizeof m->status_text, picked_path_refusal(path, size - 1).c_str());
  return true;
}

bool lm_is_disc_profile(const LauncherModel *m) {
  return m->system_profile && m->system_profile->disc_media;
}

// Joins the expected rows with " or ", or falls back to a digest the host declared; the text stays
// empty when there is neither. `out` needs room for at least one byte, since it is emptied first
// for the appends that follow.
void lm_rom_requirement(const LauncherModel *m, char *out, size_t size) {
  out[0] = 0;
  int listed = 0;
  for (int i = 0; i < m->desc.known_dump_count; i++) {
    const VezodoLauncherCRomDump &row = m->desc.known_dumps[i];
    if (!row.expected) continue;
    lm_appendf(out, size, "%s%s", listed ? " or " : "",
               has(row.label) ? row.label : "the supported ROM");
    // One digest a row, the strongest it carries, which keeps the text short when several dumps
    // are accepted.
    if (has(row.sha256))
      lm_appendf(out, size, " (SHA-256 %s)", row.sha256);
    else if (has(row.sha1))
      lm_appendf(out, size, " (SHA-1 %s)", row.sha1);
    else if (has(row.crc32))
      lm_appendf(out, size, " (CRC32 %s)", row.crc32);
    listed++;
  }
  if (listed) return;
  // Only the first value is shown, even when several are accepted.
  if (m->expected_sha256_count > 0) {
    char hex[65];
    hex_lower(m->expected_sha256[0], 32, hex);
    lm_appendf(out, size, "the ROM it was built from (SHA-256 %s)", hex);
  } else if (m->accepted_sha1_count > 0 && m->accepted_sha1[0]) {
    lm_appendf(out, size, "the ROM it was built from (SHA-1 %s)", m->accepted_sha1[0]);
  } else if (m->desc.has_expected_crc32) {
    lm_appendf(out, size, "the ROM it was built from (CRC32 %08X)", m->desc.expected_crc32);
  }
}

// Every choice of a file passes through here, also the one made after the MSU-1 patch is written.
// A null path clears the selection, a refused path leaves it as it was, and the chosen path may be
// given again to repeat the checks.
void launcher_model_set_rom(LauncherModel *m, const char *path) {
  if (!m) return;
  // While the media is locked only the path already chosen is let through, so the file can be
  // checked again but not changed.
  if (m->media_locked) {
    if (!path || strcmp(path, m->rom_path) != 0) return;
  }
  if (!path) path = "";
  size_t len = strlen(path);
  // The length test keeps the pointer inside the string: with four characters it starts at the
  // first. An .sbi file is handed on, and the selection is not touched here.
  if (len > 3 && !strcasecmp(path + len - 4, ".sbi")) {
    lm_handle_sbi_select(m, path);
    return;
  }
  // A path longer than the selection keeps is refused whole, as the pickers
  // refuse it: its first 511 characters would name another file.
  if (lm_path_refused(m, path, sizeof m->rom_path)) return;
  // Cleared only once the path is accepted, as a refusal puts its message in this same text.
  m->status_text[0] = 0;
  if (!*path) {
    m->rom_selected = 0;
    m->rom_path[0] = 0;
  } else {
    m->rom_selected = 1;
    // The caller may pass the model's own array, which must not be copied onto itself.
    if (path != m->rom_path) safe_copy(m->rom_path, sizeof m->rom_path, path);
  }
  // The prepared copy was made from the earlier selection; left in place,
  // launcher_model_effective_rom_path would go on returning it for the new file.
  m->prepared_rom_path[0] = 0;
  m->prepared_sha1[0] = 0;
  m->rom_sha1_hex[0] = 0;
  safe_copy(m->rom_display_name, sizeof m->rom_display_name,
            m->rom_selected ? lm_basename(m->rom_path) : "(none)");
  m->rom_size_text[0] = 0;
  // judge only raises the two SHA flags, so a match of the last file would otherwise count for
  // this one.
  m->crc32_matched = m->sha256_matched = m->sha1_matched = 0;
  m->rom_sha256_hex[0] = 0;
  m->rom_crc32_hex[0] = 0;
  m->rom_identified_as[0] = 0;
  m->rom_detail[0] = 0;
  m->rom_verdict = LM_VERDICT_NONE;
  m->rom_route = VEZODO_ROM_ROUTE_DEFAULT;
  // The host's route comes second because it adjusts the verdict that identify leaves.
  if (m->rom_selected) {
    identify(m);
    apply_host_route(m);
  }
  if (!m->rom_size_text[0]) safe_copy(m->rom_size_text, sizeof m->rom_size_text, "--");
  // Waits for the verdict and the route, since a file that does not play gets no battery save.
  lm_follow_battery_save(m);
  lm_disc_after_select(m);
  note_rejection(m);
  // Offered on the CRC32 match alone, whatever the verdict, and not again once the player has
  // applied or skipped it.
  m->msu1_offer_pending = m->desc.offers_msu1 && m->msu1_patch_path[0] && m->rom_selected &&
                          m->crc32_matched && !m->msu1_offer_answered;
  if (m->desc.uses_bios && m->desc.verify_bios) launcher_model_refresh_bios_status(m);
}

// Returns what snprintf does, the length of the full text, which can be more than the buffer
// holds; the text itself is cut to fit.
int launcher_model_rom_headline(const LauncherModel *m, char *buf, size_t size) {
  if (!m || !buf || size == 0) return 0;
  const char *n = noun(m);
  switch (m->rom_verdict) {
    case LM_VERDICT_VERIFIED:
      return snprintf(buf, size, "%s verified", n);
    case LM_VERDICT_PLAIN:
      return snprintf(buf, size, "Plays as a plain %s", n);
    case LM_VERDICT_NOT_ROM:
      return snprintf(buf, size, "Not a %s", n);
    case LM_VERDICT_UNVERIFIED:
      return snprintf(buf, size, "%s not verified", n);
    case LM_VERDICT_WRONG:
      return snprintf(buf, size, "Wrong %s", n);
    case LM_VERDICT_UNRECOGNIZED:
      return snprintf(buf, size, "%s not recognized", n);
    case LM_VERDICT_ARCHIVE:
      return snprintf(buf, size, "Archive, not a %s", n);
    case LM_VERDICT_UNREADABLE:
      return snprintf(buf, size, "%s unreadable", n);
    default:
      // No verdict was reached, either because nothing is selected or because a disc is, which is
      // not hashed. Both formats take the same single argument.
      return snprintf(buf, size, m->rom_selected ? "%s not recognized" : "No %s loaded", n);
  }
}

// Built by appending, so lines with nothing to say are left out. Unlike the headline, the result
// is the length really in the buffer.
int launcher_model_rom_report(const LauncherModel *m, char *buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = 0;
  if (!m) return 0;
  char requirement[640];
  lm_rom_requirement(m, requirement, sizeof requirement);
  char headline[sizeof m->title + 64];
  launcher_model_rom_headline(m, headline, sizeof headline);
  lm_appendf(buf, size, "%s: %s\n", m->title, headline);
  lm_appendf(buf, size, "File: %s\n", m->rom_selected ? m->rom_path : "(none)");
  // identify stores the three digests together, so the first one stands for all.
  if (m->rom_sha256_hex[0]) {
    lm_appendf(buf, size, "SHA-256: %s\n", m->rom_sha256_hex);
    lm_appendf(buf, size, "SHA-1: %s\n", m->rom_sha1_hex);
    lm_appendf(buf, size, "CRC32: %s\n", m->rom_crc32_hex);
  }
  if (m->rom_identified_as[0]) lm_appendf(buf, size, "Identified as: %s\n", m->rom_identified_as);
  if (requirement[0]) lm_appendf(buf, size, "Required: %s\n", requirement);
  if (m->rom_detail[0]) lm_appendf(buf, size, "%s\n", m->rom_detail);
  return int(strlen(buf));
}

// Known dumps that are not marked expected do not count: with only those listed there is nothing
// to demand of a file, and it may play unverified.
bool launcher_model_rom_has_fingerprint(const LauncherModel *m) {
  if (!m) return false;
  return m->desc.has_expected_crc32 || m->expected_sha256_count > 0 || m->accepted_sha1_count > 0 ||
         any_expected_row(m);
}

const char *launcher_model_rom_path(const LauncherModel *m) {
  return m ? m->rom_path : "";
}

// The patched copy, once launcher_model_prepare_rom_patch has made one, goes before the file the
// player chose.
const char *launcher_model_effective_rom_path(const LauncherModel *m) {
  if (!m) return "";
  return m->prepared_rom_path[0] ? m->prepared_rom_path : m->rom_path;
}

bool launcher_model_rom_verified(const LauncherModel *m) {
  return m && m->rom_selected && m->rom_verdict == LM_VERDICT_VERIFIED;
}

// The path is remembered even when the caller wants no settings back.
void launcher_model_commit(LauncherModel *m, VezodoLauncherCSettings *out) {
  if (!m) return;
  if (out) *out = m->settings;
  lm_persist_cart_rom(m);
}

// ---- Sidecar files ----

bool lm_cache_candidate_path(const char *dir, const char *name, std::string *out) {
  if (!name || !*name || !out) return false;
  // Either slash makes the name a path, and so does a drive letter with something after it. With
  // the folder "/opt/g", "rom.cfg" becomes "/opt/g/rom.cfg", while "cfg/rom.cfg" is used as it
  // stands.
  bool is_path = strchr(name, '/') || strchr(name, '\\') || (strlen(name) > 2 && name[1] == ':');
  if (is_path || !dir || !*dir)
    *out = name;
  else
    *out = std::string(dir) + "/" + name;
  return true;
}

// Folders are ignored, only the last part of each name counts. An empty name equals nothing, not
// even another empty one.
bool lm_same_cache_name(const char *a, const char *b) {
  if (!has(a) || !has(b)) return false;
  return lps_streq_ci(lm_basename(a), lm_basename(b));
}

namespace {

// A first line longer than the reader keeps (1,023 characters, or the
// caller's buffer) is passed over, never cut: cut, it names another file.
bool first_line_names_file(const char *path, char *out, size_t size) {
  FILE *f = rtl_open_regular(path);
  if (!f) return false;
  char line[1024];
  bool got = fgets(line, sizeof line, f) != nullptr;
  // The line is complete when its break was read or when the file ends right after it, as in a
  // file without a final line break.
  const bool whole = got && (strchr(line, '\n') || fgetc(f) == EOF);
  fclose(f);
  if (!whole) return false;
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  // `n` equal to `size` would leave no room for the terminator. On every failure `out` keeps what
  // it held.
  if (!n || n >= size || !lm_file_readable(line)) return false;
  safe_copy(out, size, line);
  return true;
}

// The sidecar folder (the executable's) without its trailing separator, for
// names joined with "%s/%s"; whole however long it is, empty when unknown.
std::string exe_dir_plain() {
  std::string dir = lm_sidecar_dir();
  // A lone "/" is kept: without it the result would be empty, which means unknown.
  if (dir.size() > 1) dir.pop_back();
  return dir;
}

}  // namespace

// A name that is itself a path leads both tries to the same file.
bool lm_try_cached_rom_name(const char *name, char *out, size_t size) {
  std::string path;
  if (lm_cache_candidate_path(nullptr, name, &path) &&
      first_line_names_file(path.c_str(), out, size))
    return true;
  const std::string dir = exe_dir_plain();
  if (!dir.empty() && lm_cache_candidate_path(dir.c_str(), name, &path) &&
      first_line_names_file(path.c_str(), out, size))
    return true;
  return false;
}

void lm_write_sidecar_in_dir(const char *dir, const char *name, const char *value) {
  if (!has(name)) return;
  // The folder is taken whole however long it is: the files belong beside
  // the program.
  std::string path;
  // Without a folder the name is taken relative to the working directory.
  if (has(dir)) {
    path = dir;
    if (path.back() != '/' && path.back() != '\\') path += '/';
  }
  path += name;
  // No value means the sidecar is deleted, so a path from an earlier run is not picked up again.
  if (!has(value)) {
    remove(path.c_str());
    return;
  }
  settings_file_write(path.c_str(), std::string(value) + "\n");
}

void lm_persist_cart_rom(LauncherModel *m) {
  if (m->desc.setup_mode || m->desc.disc_count > 1 || lm_is_disc_profile(m) || !m->rom_path[0] ||
      !lm_file_readable(m->rom_path))
    return;
  // Only a file that would start is remembered.
  if (!launcher_model_rom_playable(m)) return;
  // The absolute path is stored, so the sidecar still leads to the file when the program starts
  // from another folder.
  char full[PATH_MAX];
  if (!realpath(m->rom_path, full)) return;
  size_t len = strlen(full);
  // first_line_names_file keeps at most 1,023 characters of a line, so a longer path could never
  // be read back.
  if (len < 1 || len > 1023) return;
  const char *name = m->rom_cache_name[0] ? m->rom_cache_name : "rom.cfg";
  // rom.cfg keeps the path as its one line: the writer refuses a path that
  // cannot be one line, and the file stays as it was, without a word.
  std::string path;
  // Written for the working directory and again beside the executable, the two places
  // lm_try_cached_rom_name looks in, in that order.
  if (lm_cache_candidate_path(nullptr, name, &path)) settings_file_write_line(path.c_str(), full);
  const std::string dir = exe_dir_plain();
  if (!dir.empty() && lm_cache_candidate_path(dir.c_str(), name, &path))
    settings_file_write_line(path.c_str(), full);
}

// Works out one value each for the game, disc and BIOS sidecars, writes them into up to three
// folders unless the host keeps them itself, and then calls the host's own callback in either
// case.
void lm_persist_setup_sidecars(LauncherModel *m) {
  std::string rom = m->rom_path;
  std::string bios = (m->desc.uses_bios && m->settings.bios_path[0]) ? m->settings.bios_path : "";
  std::string disc = rom;
  // Each file keeps one path a line (disc.cfg a list of them).
  bool disc_keepable = !text_breaks_line(rom);
  const char *paths[kLauncherMaxDiscs] = {};
  // Held to the size of the `paths` array, however many discs the host declares.
  int count = m->desc.disc_count > kLauncherMaxDiscs ? kLauncherMaxDiscs : m->desc.disc_count;
  for (int i = 0; i < count; i++) paths[i] = launcher_model_disc_path(m, i);
  if (count > 1) {
    std::string list;
    bool any_open = false, list_keepable = true;
    for (int i = 0; i < count; i++) {
      if (i) list += "\n";
      list += paths[i];
      any_open |= lm_file_readable(paths[i]);
      // Each path is tested alone, because the joined list has line breaks of its own.
      list_keepable &= !text_breaks_line(paths[i]);
    }
    // The list replaces the single path only when it is short enough and at least one disc can be
    // read. Otherwise disc.cfg holds the ROM path, with the test already made for that.
    if (list.size() <= 4158 && any_open) {
      disc = list;
      disc_keepable = list_keepable;
    }
  }
  if (!m->desc.host_persists_media) {
    const char *names[3] = {"rom.cfg", "disc.cfg", "bios.cfg"};
    const std::string *values[3] = {&rom, &disc, &bios};
    // A file whose path would break its line is left as it was; a file that
    // cannot be written is skipped. Neither is said.
    const bool keep[3] = {!text_breaks_line(rom), disc_keepable, !text_breaks_line(bios)};
    const std::string exe_dir = exe_dir_plain();
    char rebuilt_dir[1024] = "";
    if (m->rebuilt_exe_path[0]) {
      const char *slash = nullptr;
      for (const char *p = m->rebuilt_exe_path; *p; p++)
        if (*p == '/' || *p == '\\') slash = p;
      // The part before the last slash: "/opt/g/game" gives 6 characters, "/opt/g". A path with no
      // slash, or with only a leading one, gives 0 and adds no folder.
      size_t n = slash ? size_t(slash - m->rebuilt_exe_path) : 0;
      if (n > 0 && n < sizeof rebuilt_dir) {
        memcpy(rebuilt_dir, m->rebuilt_exe_path, n);
        rebuilt_dir[n] = 0;
      }
    }
    const char *dirs[3] = {nullptr, !exe_dir.empty() ? exe_dir.c_str() : nullptr,
                           rebuilt_dir[0] ? rebuilt_dir : nullptr};
    for (int d = 0; d < 3; d++) {
      // Only the first null means the working directory. In the other two places it means the
      // folder is unknown, and writing there would just repeat the first round.
      if (d > 0 && !dirs[d]) continue;
      // An empty value goes through too and deletes its file, so a setup without a BIOS does not
      // leave an old bios.cfg behind.
      for (int i = 0; i < 3; i++)
        if (keep[i]) lm_write_sidecar_in_dir(dirs[d], names[i], values[i]->c_str());
    }
  }
  // The set callback is used only for more than one disc. It gets every path, also when the joined
  // list was not used for disc.cfg.
  if (count > 1 && m->desc.persist_disc_set) {
    m->desc.persist_disc_set(m->desc.persist_media_user, paths, count, bios.c_str());
  } else if (m->desc.persist_media) {
    m->desc.persist_media(m->desc.persist_media_user, rom.c_str(), bios.c_str());
  }
}

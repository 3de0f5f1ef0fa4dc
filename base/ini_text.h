// "[Section] key = value" files (config.ini, config.local.ini and the
// launcher's small binding and settings files): the one parse and the one
// editor. The parse keeps every line as it stands, so an edit changes only
// the lines it sets and a player's comments, blank lines, unknown keys and
// odd spellings come back byte for byte (less the '\r' of CRLF endings).
// Reading the file whole is base/settings_file's; publishing the text is the
// caller's, through its existing writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class IniLineKind { kBlank, kComment, kSection, kEntry, kOther };

// What a '[' line without ']' opens.
enum class IniOpenHeader {
  kRestOfLine,  // the section named by the rest of the line, its end trimmed
                // ("[player1  " is [player1])
  // No section: the lines up to the next header are in none. A reader that
  // refuses the header (the game's config.ini reader) then agrees with every
  // other reader and writer of the file on where its keys are.
  kNoSection,
  // None: the line is not a header, and the section above it goes on (the
  // Genesis runtime's reader).
  kNotAHeader,
  // A header names a section only when it is the line's whole content,
  // "[name]"; "[Sound] x" and "[Sound" name none (the game's reader compares
  // its headers whole).
  kWholeLine,
};

// How a file's lines read. Files differ in their comment characters, in
// whether names keep their case and in what counts as a blank, and a stored
// file notices each.
struct IniRules {
  // A line whose first non-blank character is one of these is a comment.
  const char *comments = "#;";
  // Section names, and keys, compare byte for byte; otherwise ASCII case is
  // ignored.
  bool exact_sections = false;
  bool exact_keys = false;
  // A character that ends a line's content wherever it stands, so that
  // "Volume = 5 # loud" sets 5 (the game's config.ini reader); 0 for none.
  char inline_comment = 0;
  IniOpenHeader open_header = IniOpenHeader::kRestOfLine;
  // What a line, a key and a value are trimmed of: null for the C locale's
  // white space; otherwise these characters (a line's end also loses
  // carriage returns).
  const char *blanks = nullptr;
  // What they lose at their end instead, where a reader trims that end of
  // other characters than the start; null: the same as at the start.
  const char *end_blanks = nullptr;
};

// The configuration file as the launcher's readers (its settings rows and
// bindings) and its key writer take it. The game's reader refuses a '[' line
// without ']': to them its lines are in no section either, so none of them
// finds or puts a key where the game would not. Blanks are spaces and tabs,
// as to the game's reader.
inline constexpr IniRules kIniRulesLauncherConfig{.open_header = IniOpenHeader::kNoSection,
                                                  .blanks = " \t"};

// The game's reading of its configuration files (config.ini, config.local.ini
// and the files they include): '#' starts a comment anywhere on a line, and
// ';' is a character like any other. Its readers take a header as the line's
// whole content ("[KeyMap]", any case). Blanks are spaces and tabs.
inline constexpr IniRules kIniRulesGameConfig{.comments = "#",
                                              .inline_comment = '#',
                                              .open_header = IniOpenHeader::kWholeLine,
                                              .blanks = " \t"};

struct IniLine {
  std::string text;  // as stored, without its '\n' and one final '\r'
  IniLineKind kind;
  std::string name;     // kSection: between '[' and the first ']' as written (otherwise
                        // as the rules say); kEntry: the key, trimmed
  std::string value;    // kEntry: after the first '=', trimmed
  std::string section;  // the section the line is in ("" before any header, and under a
                        // header that names none)
  // kComment lines of the form "# key = value": the key, so an editor can
  // uncomment a setting where the player left it. Empty otherwise.
  std::string commented_key;
};

struct IniText {
  IniRules rules;
  std::vector<IniLine> lines;
};

// Lines end at '\n'; one '\r' before it is dropped; a last line without a
// '\n' is still a line. Blanks are the rules'. A header is a line whose
// first non-blank character is '[' (as the rules name it); an entry is any
// other non-comment line holding '='; keys before any header are in section
// "".
IniText ini_text_parse(std::string_view text, const IniRules &rules = {});

// The line's content: its text up to the rules' inline comment, trimmed.
std::string_view ini_line_content(const IniRules &rules, const IniLine &line);

// The text without the rules' blanks at its start and its end; with
// line_end, its end also loses carriage returns, as a line's end does.
std::string_view ini_trim(const IniRules &rules, std::string_view s, bool line_end = false);

// Every line followed by '\n'.
std::string ini_text_render(const IniText &ini);

// Whether two section names, or two keys, are the same under the rules.
bool ini_section_equal(const IniRules &rules, std::string_view a, std::string_view b);
bool ini_key_equal(const IniRules &rules, std::string_view a, std::string_view b);

// The first entry, in file order, that sets the key in a section of that
// name; null when there is none. Section "" is the part before the first
// header, here and in the editor below.
const IniLine *ini_text_find(const IniText &ini, std::string_view section, std::string_view key);

// Whether a header opens a section of that name; section "" is always there.
bool ini_text_has_section(const IniText &ini, std::string_view section);

// Where a key an edit sets goes when the section has no line for it.
enum class IniKeyMissing {
  kAfterLastLine,  // after the section's last non-blank line
  kAtSectionEnd,   // just before the next header (after any blank lines)
};

// How a section the file lacks is appended at the end.
enum class IniSectionMissing {
  kBlankLineBetween,  // after an empty line, unless the file is empty or ends with one
  kBlankLineAlways,   // after an empty line, always
};

// What an edit makes of "# key = value" lines, settings the player
// commented out.
enum class IniCommented {
  kKeep,  // left as they are
  // Replaced when no live line sets the key: a later live line would
  // otherwise win on the next read.
  kReviveWhenNoLiveLine,
};

// Which of several live lines setting one key an edit replaces: the one the
// file's reader takes, over every section of that name in file order.
enum class IniLiveLine {
  kLast,   // a reader where a later line wins
  kFirst,  // a reader that stops at the first
};

struct IniEditPolicy {
  IniKeyMissing key_missing = IniKeyMissing::kAfterLastLine;
  IniSectionMissing section_missing = IniSectionMissing::kBlankLineBetween;
  IniCommented commented = IniCommented::kKeep;
  IniLiveLine live = IniLiveLine::kLast;
};

// "key = value", the key padded with spaces to `key_width` characters.
std::string ini_entry_line(std::string_view key, std::string_view value, int key_width = 0);

// Sets the key: `line` (an entry line setting the key, e.g. from
// ini_entry_line) replaces the live line the policy names, in any section of
// that name; without one, the first "# key = ..." line of the first such
// section when the policy says so, else it goes into that section where the
// policy says. Section "" is the part before the first header.
void ini_text_set(IniText *ini, std::string_view section, std::string_view key, std::string line,
                  const IniEditPolicy &policy);

// Removes every line setting the key, and every "# key = ..." line too
// unless the policy keeps them, in every section of that name.
void ini_text_clear(IniText *ini, std::string_view section, std::string_view key,
                    const IniEditPolicy &policy);

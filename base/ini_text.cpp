#include "base/ini_text.h"

#include <cstring>

#include "base/text.h"

namespace {

bool is_blank(const IniRules &rules, char c) {
  return rules.blanks ? c != 0 && strchr(rules.blanks, c) != nullptr : text_is_space(c);
}

bool is_end_blank(const IniRules &rules, char c) {
  return rules.end_blanks ? c != 0 && strchr(rules.end_blanks, c) != nullptr : is_blank(rules, c);
}

size_t first_non_blank(const IniRules &rules, std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_blank(rules, s[i])) i++;
  return i;
}

// The section a header line names, as the rules take it; false for a line
// the rules do not take as a header. `content` is the line's content, first
// character '['.
bool header_name(const IniRules &rules, std::string_view content, std::string *name) {
  name->clear();
  if (rules.open_header == IniOpenHeader::kWholeLine) {
    if (content.size() >= 2 && content.back() == ']') *name = content.substr(1, content.size() - 2);
    return true;
  }
  const size_t close = content.find(']', 1);
  if (close != std::string_view::npos)
    *name = content.substr(1, close - 1);
  else if (rules.open_header == IniOpenHeader::kRestOfLine)
    *name = content.substr(1);
  return close != std::string_view::npos || rules.open_header != IniOpenHeader::kNotAHeader;
}

// Fills the kind, name, value and commented key of a line in `section`.
IniLine classify(std::string text, const IniRules &rules, const std::string &section) {
  IniLine line{std::move(text), IniLineKind::kBlank, {}, {}, section, {}};
  std::string_view s = line.text;
  if (first_non_blank(rules, s) == s.size()) return line;
  if (rules.inline_comment) {
    s = s.substr(0, s.find(rules.inline_comment));
    if (first_non_blank(rules, s) == s.size()) s = line.text;  // a comment line of its own
  }
  s = ini_trim(rules, s, true);
  if (s.empty()) return line;  // carriage returns alone
  const char first = s[0];
  if (first == '[' && header_name(rules, s, &line.name)) {
    line.kind = IniLineKind::kSection;
    line.section = line.name;
    return line;
  }
  if ((rules.comments && first != 0 && strchr(rules.comments, first)) ||
      (rules.inline_comment && first == rules.inline_comment)) {
    line.kind = IniLineKind::kComment;
    const std::string_view rest = s.substr(1);
    const size_t eq = rest.find('=');
    if (first == '#' && eq != std::string_view::npos)
      line.commented_key = ini_trim(rules, rest.substr(0, eq));
    return line;
  }
  const size_t eq = s.find('=');
  if (eq == std::string_view::npos) {
    line.kind = IniLineKind::kOther;
    return line;
  }
  line.kind = IniLineKind::kEntry;
  line.name = ini_trim(rules, s.substr(0, eq));
  line.value = ini_trim(rules, s.substr(eq + 1));
  return line;
}

// Whether the line is in a section of that name. Lines under a header that
// names none are in section "" too, but are not the part before the first
// header: `headed` says whether a header came before the line.
bool in_section(const IniText &ini, const IniLine &line, bool headed, std::string_view section) {
  return section.empty() ? !headed : ini_section_equal(ini.rules, line.section, section);
}

// The lines [*begin, *end) of the first section of that name, *begin being
// its header (or 0 for section "", which has none); false when the file has
// no such section.
bool section_span(const IniText &ini, std::string_view section, size_t *begin, size_t *end) {
  const size_t n = ini.lines.size();
  size_t start = n;
  bool headed = !section.empty();
  if (!headed) {
    start = 0;
  } else {
    for (size_t i = 0; i < n && start == n; i++)
      if (ini.lines[i].kind == IniLineKind::kSection &&
          ini_section_equal(ini.rules, ini.lines[i].name, section))
        start = i;
    if (start == n) return false;
  }
  size_t stop = start + (headed ? 1 : 0);
  while (stop < n && ini.lines[stop].kind != IniLineKind::kSection) stop++;
  *begin = start;
  *end = stop;
  return true;
}

// The index of the live line setting `key` in a section of that name,
// anywhere in the file: the first or the last such entry, as `which` says;
// lines.size() when there is none.
size_t live_line(const IniText &ini, std::string_view section, std::string_view key,
                 IniLiveLine which) {
  size_t live = ini.lines.size();
  bool headed = false;
  for (size_t i = 0; i < ini.lines.size(); i++) {
    const IniLine &l = ini.lines[i];
    headed |= l.kind == IniLineKind::kSection;
    if (l.kind != IniLineKind::kEntry || !in_section(ini, l, headed, section) ||
        !ini_key_equal(ini.rules, l.name, key))
      continue;
    live = i;
    if (which == IniLiveLine::kFirst) break;
  }
  return live;
}

void append_section(IniText *ini, std::string_view section, std::string line,
                    const IniEditPolicy &policy) {
  std::vector<IniLine> &lines = ini->lines;
  const bool blank = policy.section_missing == IniSectionMissing::kBlankLineAlways ||
                     (!lines.empty() && !lines.back().text.empty());
  if (blank) lines.push_back(classify("", ini->rules, lines.empty() ? "" : lines.back().section));
  std::string header(1, '[');
  header.append(section);
  header += ']';
  lines.push_back(classify(std::move(header), ini->rules, ""));
  lines.push_back(classify(std::move(line), ini->rules, lines.back().section));
}

}  // namespace

std::string_view ini_trim(const IniRules &rules, std::string_view s, bool line_end) {
  const size_t b = first_non_blank(rules, s);
  size_t e = s.size();
  while (e > b && (is_end_blank(rules, s[e - 1]) || (line_end && s[e - 1] == '\r'))) e--;
  return s.substr(b, e - b);
}

std::string_view ini_line_content(const IniRules &rules, const IniLine &line) {
  std::string_view s = line.text;
  if (rules.inline_comment) s = s.substr(0, s.find(rules.inline_comment));
  return ini_trim(rules, s, true);
}

bool ini_section_equal(const IniRules &rules, std::string_view a, std::string_view b) {
  return rules.exact_sections ? a == b : text_equal_no_case(a, b);
}

bool ini_key_equal(const IniRules &rules, std::string_view a, std::string_view b) {
  return rules.exact_keys ? a == b : text_equal_no_case(a, b);
}

IniText ini_text_parse(std::string_view text, const IniRules &rules) {
  IniText ini;
  ini.rules = rules;
  std::string section;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view raw = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    ini.lines.push_back(classify(std::string(raw), rules, section));
    section = ini.lines.back().section;
  }
  return ini;
}

std::string ini_text_render(const IniText &ini) {
  std::string out;
  for (const IniLine &line : ini.lines) {
    out += line.text;
    out += '\n';
  }
  return out;
}

const IniLine *ini_text_find(const IniText &ini, std::string_view section, std::string_view key) {
  const size_t live = live_line(ini, section, key, IniLiveLine::kFirst);
  return live < ini.lines.size() ? &ini.lines[live] : nullptr;
}

bool ini_text_has_section(const IniText &ini, std::string_view section) {
  size_t begin = 0, end = 0;
  return section_span(ini, section, &begin, &end);
}

std::string ini_entry_line(std::string_view key, std::string_view value, int key_width) {
  std::string line(key);
  if (line.size() < size_t(key_width)) line.resize(size_t(key_width), ' ');
  line += " = ";
  line += value;
  return line;
}

void ini_text_set(IniText *ini, std::string_view section, std::string_view key, std::string line,
                  const IniEditPolicy &policy) {
  std::vector<IniLine> &lines = ini->lines;
  // The live line the file's reader takes, in whichever section of that
  // name it stands: a change put anywhere else would not be read.
  const size_t live = live_line(*ini, section, key, policy.live);
  if (live < lines.size()) {
    lines[live] = classify(std::move(line), ini->rules, lines[live].section);
    return;
  }
  size_t begin = 0, end = 0;
  if (!section_span(*ini, section, &begin, &end)) {
    append_section(ini, section, std::move(line), policy);
    return;
  }
  const std::string in_section = section.empty() ? std::string() : lines[begin].section;
  const size_t body = section.empty() ? begin : begin + 1;
  if (policy.commented == IniCommented::kReviveWhenNoLiveLine)
    for (size_t i = body; i < end; i++)
      if (lines[i].kind == IniLineKind::kComment &&
          ini_key_equal(ini->rules, lines[i].commented_key, key)) {
        lines[i] = classify(std::move(line), ini->rules, in_section);
        return;
      }
  size_t at = end;
  if (policy.key_missing == IniKeyMissing::kAfterLastLine) {
    at = body;
    for (size_t i = body; i < end; i++)
      if (lines[i].kind != IniLineKind::kBlank) at = i + 1;
  }
  lines.insert(lines.begin() + long(at), classify(std::move(line), ini->rules, in_section));
}

void ini_text_clear(IniText *ini, std::string_view section, std::string_view key,
                    const IniEditPolicy &policy) {
  std::vector<IniLine> &lines = ini->lines;
  bool headed = false;
  for (size_t i = 0; i < lines.size();) {
    const IniLine &l = lines[i];
    headed |= l.kind == IniLineKind::kSection;
    const bool sets =
        l.kind != IniLineKind::kSection && in_section(*ini, l, headed, section) &&
        ((l.kind == IniLineKind::kEntry && ini_key_equal(ini->rules, l.name, key)) ||
         (policy.commented != IniCommented::kKeep && l.kind == IniLineKind::kComment &&
          ini_key_equal(ini->rules, l.commented_key, key)));
    if (sets)
      lines.erase(lines.begin() + long(i));
    else
      i++;
  }
}

// The value readers of the runtime's files ("manifest.toml", "state.toml"):
// one small TOML subset of basic strings, decimal integers, booleans and
// addresses, read by rules of its own.
#include <cerrno>
#include <cstdlib>

#include "base/text.h"
#include "mods/mod_catalog.h"

namespace Korvane {

// out is cleared once the quotes are found and may hold part of the text on failure, so callers
// must test the result.
bool parse_string(const std::string &value, std::string &out) {
  std::string v = text_trimmed(value);
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  out.clear();
  const size_t end = v.size() - 1;  // the closing quote
  for (size_t i = 1; i < end; i++) {
    char c = v[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // In "a\" the backslash would escape the closing quote, so the string has no end.
    if (i + 1 >= end) return false;
    switch (v[++i]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      default:
        return false;
    }
  }
  return true;
}

// errno is cleared because strtoll sets it on overflow but never resets it. The end test makes the
// number fill the whole trimmed text: "12x" and "0x10" are refused. out is written on success
// only.
bool parse_int(const std::string &value, i64 &out) {
  std::string v = text_trimmed(value);
  if (v.empty()) return false;
  errno = 0;
  char *end = nullptr;
  long long n = strtoll(v.c_str(), &end, 10);
  if (errno == ERANGE || end != v.c_str() + v.size() || end == v.c_str()) return false;
  out = n;
  return true;
}

bool parse_bool(const std::string &value, bool &out) {
  std::string v = text_trimmed(value);
  if (v == "true") {
    out = true;
    return true;
  }
  if (v == "false") {
    out = false;
    return true;
  }
  return false;
}

bool parse_hex_u32(const std::string &value, u32 &out) {
  std::string v = text_trimmed(value);
  if (v.size() > 1 && (v[0] == '"' || v[0] == '\'')) {
    std::string decoded;
    if (!parse_string(v, decoded)) return false;
    v = text_trimmed(decoded);
  }
  if (v.empty()) return false;
  errno = 0;
  char *end = nullptr;
  // Base 0 lets the prefix choose: "0x1F" is 31, "31" is 31 and "010" is octal 8. The range test
  // refuses 0x100000000, one above the largest u32.
  unsigned long long n = strtoull(v.c_str(), &end, 0);
  if (end == v.c_str() || errno == ERANGE || end != v.c_str() + v.size() || n > 0xFFFFFFFFull)
    return false;
  out = u32(n);
  return true;
}

bool lower_hex(const std::string &text, size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Quotes are tracked so that a # inside a string stays, and the byte after a backslash is skipped
// so that \" doesn't end the string early. From a = "x#y" # note, a = "x#y" and the space after it
// remain.
std::string strip_comment(const std::string &line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (in_string && c == '\\') {
      i++;  // the next byte is plain
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == '#' && !in_string) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Escapes the same five characters that parse_string decodes, so text written here reads back
// unchanged through it.
std::string quote_toml(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

bool resource_is_directory(const Resource &resource) {
  return resource.format == "directory" || resource.format == "folder";
}

}  // namespace Korvane

// "state.toml": the player's choices between runs. The writer produces only
// what the reader understands; the reader ignores what it does not understand
// and checks nothing against the catalog (validation reports what matters).
// It goes line by line and skips a line that does not parse, where a general
// TOML parser would refuse the whole file at its first fault.
// The file is written to "state.toml.tmp" and moved over the old one, so a
// writer that stops half-way leaves the previous file whole.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "mods/mod_catalog.h"

namespace Korvane {

namespace {

std::string state_text_of(const Runtime &rt, const Selections &selections) {
  std::string out = "format_version = 1\n";
  for (const auto &[key, path] : rt.shared_resources)
    out += "\n[[shared_resource]]\nid = " + quote_toml(key) + "\npath = " + quote_toml(path) + "\n";
  for (const auto &[id, sel] : selections)
    out +=
        "\n[[package]]\nid = " + quote_toml(id) + "\nversion = " + quote_toml(sel.version) + "\n";
  for (const auto &[id, sel] : selections) {
    for (const auto &[fid, fsel] : sel.features) {
      out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(fid) +
             "\nenabled = " + (fsel.enabled ? "true" : "false") + "\n";
      if (!fsel.values.empty()) {
        out += "\n[feature.values]\n";
        for (const auto &[oid, value] : fsel.values) out += oid + " = " + quote_toml(value) + "\n";
      }
      for (const auto &[rid, path] : fsel.resources) {
        if (path.empty()) continue;
        out += "\n[[resource]]\npackage_id = " + quote_toml(id) +
               "\nfeature_id = " + quote_toml(fid) + "\nid = " + quote_toml(rid) +
               "\npath = " + quote_toml(path) + "\n";
      }
    }
  }
  return out;
}

}  // namespace

// A feature record that only the session created, without files chosen in
// it, is not carried over: written out, it would read back as an explicit
// "off" and hide a manifest default that is on.
bool carry_resources(const Selections &saved, const std::string &package_id,
                     const std::string &feature_id, const FeatureSelection &live) {
  if (!live.resources.empty()) return true;
  auto p = saved.find(package_id);
  return p != saved.end() && p->second.features.count(feature_id);
}

namespace {

// In temporary mode the file keeps the player's own selections, with the
// resource files chosen meanwhile.
Selections selections_to_store(const Runtime &rt) {
  if (!rt.temporary_active) return rt.selections;
  Selections out = rt.saved_selections;
  for (const auto &[id, sel] : rt.selections)
    for (const auto &[fid, fsel] : sel.features)
      if (carry_resources(out, id, fid, fsel)) out[id].features[fid].resources = fsel.resources;
  return out;
}

}  // namespace

std::string selections_text(const Runtime &rt) {
  return state_text_of(rt, selections_to_store(rt));
}

bool save_state(Runtime &rt, std::string &error) {
  std::string text = selections_text(rt);
  if (text.size() > kStateLimit) {  // the reader would refuse it at the next start
    error = "cannot write mod state";
    return false;
  }
  std::error_code ec;
  fs::create_directories(rt.root, ec);
  const fs::path temp = rt.root / "state.toml.tmp";
  const fs::path target = rt.root / "state.toml";
  // The temporary file is made afresh: a link left at its name is never
  // written through (it would carry the bytes out of the catalog's folder),
  // and a pipe there cannot stall the save.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write mod state";
    return false;
  }
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += size_t(n);
  }
  written = fsync(fd) == 0 && written;
  written = close(fd) == 0 && written;
  if (!written) {
    error = "cannot finish writing mod state";
    return false;
  }
  // Whatever stands at the name gives way to the new file.
  if (rename(temp.c_str(), target.c_str()) != 0) {
    fs::remove(target, ec);
    if (rename(temp.c_str(), target.c_str()) != 0) {
      error = std::string("cannot publish mod state: ") + strerror(errno);
      return false;
    }
  }
  return true;
}

namespace {

// One key of a [[resource]] section: P, F and R are the package, feature and
// resource it belongs to, filled in as the section names them.
void read_resource_key(Runtime &rt, const std::string &key, const std::string &value,
                       std::string &p, std::string &f, std::string &r) {
  if (key == "package_id") {
    p = value;
    rt.selections[p];
  } else if (key == "feature_id") {
    f = value;
    if (!p.empty()) rt.selections[p].features[f];
  } else if (key == "id") {
    r = value;
    if (!p.empty() && f.empty()) {
      // Older and hand-written files leave the feature out: the first
      // feature of the version in use that declares the resource.
      if (const Package *pkg = selected_package(rt, p)) {
        for (const Feature &feat : pkg->features) {
          if (find_resource(*pkg, feat.id, r)) {
            f = feat.id;
            rt.selections[p].features[f];
            break;
          }
        }
      }
    }
    if (!p.empty() && !f.empty()) rt.selections[p].features[f].resources.emplace(r, "");
  } else if (key == "path" && !p.empty() && !f.empty() && !r.empty()) {
    rt.selections[p].features[f].resources[r] = value;
  }
}

}  // namespace

void read_state_text(Runtime &rt, const std::string &text) {
  enum class Section { kNone, kShared, kPackage, kFeature, kValues, kResource };
  Section section = Section::kNone;
  std::string p, f, r;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text_trimmed(
        strip_comment(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos)));
    pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
    if (line.empty()) continue;
    if (line == "[[shared_resource]]") {
      section = Section::kShared;
      r.clear();
      continue;
    }
    if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
      section = line == "[[package]]"   ? Section::kPackage
                : line == "[[feature]]" ? Section::kFeature
                                        : Section::kResource;
      p.clear(), f.clear(), r.clear();
      continue;
    }
    if (line == "[feature.values]") {
      section = Section::kValues;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = text_trimmed(line.substr(0, eq));
    const std::string raw = text_trimmed(line.substr(eq + 1));
    std::string value;
    if (section == Section::kFeature && key == "enabled") {
      bool on;
      if (parse_bool(raw, on) && !p.empty() && !f.empty()) {
        FeatureSelection &fs = rt.selections[p].features[f];
        fs.enabled = on;
        fs.is_explicit = true;
      }
      continue;
    }
    if (!parse_string(raw, value)) continue;
    switch (section) {
      case Section::kNone:
        break;
      case Section::kShared:
        if (key == "id")
          r = value;
        else if (key == "path" && !r.empty())
          rt.shared_resources[r] = value;
        break;
      case Section::kPackage:
        if (key == "id") {
          p = value;
          rt.selections[p];
        } else if (key == "version" && !p.empty()) {
          rt.selections[p].version = value;
        }
        break;
      case Section::kFeature:
        if (key == "package_id") {
          p = value;
          rt.selections[p];
        } else if (key == "id") {
          f = value;
          if (!p.empty()) rt.selections[p].features[f];
        }
        break;
      case Section::kValues:
        if (!p.empty() && !f.empty()) rt.selections[p].features[f].values[key] = value;
        break;
      case Section::kResource:
        read_resource_key(rt, key, value, p, f, r);
        break;
    }
  }
}

}  // namespace Korvane

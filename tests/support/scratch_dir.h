// A fresh folder for one test under the system's temporary folder ($TMPDIR,
// else /tmp), removed with everything in it when the object goes: a test
// that fails half-way leaves nothing behind either. Header-only and free of
// GoogleTest, so fuzz targets may use it too.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

class ScratchDir {
 public:
  // The folder's name starts with "twk_<tag>_"; base, when given, is the
  // folder to make it in instead of the temporary folder.
  explicit ScratchDir(const std::string &tag = "test", const std::string &base = "") {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string parent = base;
    if (parent.empty()) parent = fs::temp_directory_path(ec).string();
    if (parent.empty()) parent = "/tmp";
    std::string tmpl = parent + "/twk_" + tag + "_XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      std::perror(("cannot make a scratch folder in " + parent).c_str());
      std::abort();
    }
    path_ = tmpl;
  }
  ~ScratchDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A test may have taken the write right from a folder inside to provoke
    // an error; give it back so everything can go.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &path() const { return path_; }
  const char *c_str() const { return path_.c_str(); }
  // The path of an entry inside the folder.
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  std::filesystem::path operator/(const std::string &name) const {
    return std::filesystem::path(path_) / name;
  }

 private:
  std::string path_;
};

// A scratch folder that is also the working directory while it lives; the
// previous working directory comes back before the folder goes.
class ScratchCwd : public ScratchDir {
 public:
  explicit ScratchCwd(const std::string &tag = "test") : ScratchDir(tag) {
    old_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path());
  }
  ~ScratchCwd() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

 private:
  std::string old_;
};

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline std::string read_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool file_exists(const std::string &path) {
  return std::filesystem::exists(path);
}

// The inode of what is at the path (0 when nothing is): the same number
// after a save shows the file was written where it stands, not replaced.
inline unsigned long long file_inode(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// How many entries of the folder are not folders: a save that left nothing
// beside its file keeps the count.
inline size_t files_in(const std::string &folder) {
  size_t files = 0;
  for (const auto &e : std::filesystem::directory_iterator(folder)) files += !e.is_directory();
  return files;
}

// The entries of the folder whose names hold ".tmp.", the mark of a
// replacement's temporary file: none is left by a write that ended.
inline std::vector<std::string> temporaries_in(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp.") != std::string::npos)
      names.push_back(e.path().filename());
  return names;
}

// A folder below `base` whose path is exactly `length` characters long (at
// least base's), made with its parents, of parts short enough for any file
// system.
inline std::string folder_of_length(const std::string &base, size_t length) {
  std::string path = base;
  while (path.size() < length) {
    const size_t room = length - path.size();
    if (room == 1) {
      path += 'd';  // the last part one longer
      break;
    }
    path += "/" + std::string(room - 1 < 100 ? room - 1 : 100, 'd');
  }
  std::filesystem::create_directories(path);
  return path;
}

// File permissions bind root too while a PermissionsBind lives: the
// capabilities that let root read, write and enter what a file's mode
// refuses leave this thread's effective set (threads it starts meanwhile
// inherit it), and come back when the guard goes. For any other user nothing
// changes. A program that root starts gets them back at exec:
// permissions_bind_shell(), put before a shell command, starts it without
// them. Where root cannot drop them the process ends with a line: a check
// run with them would prove nothing. Header-only and free of GoogleTest.
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

class PermissionsBind {
 public:
  // With `sticky_too` a folder's sticky bit binds root as well: in such a
  // folder only the owner of a file or of the folder renames over the file.
  explicit PermissionsBind(bool sticky_too = false) {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (geteuid() != 0) return;
    if (syscall(SYS_capget, &header_, saved_) != 0) {
      std::perror("cannot make file permissions bind root (capget)");
      std::abort();
    }
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, sticky_too ? CAP_FOWNER : -1})
      if (cap >= 0) lowered[cap / 32].effective &= ~(1u << (cap % 32));
    lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    if (!lowered_) {
      std::perror("cannot make file permissions bind root (capset)");
      std::abort();
    }
  }
  ~PermissionsBind() {
    if (lowered_) syscall(SYS_capset, &header_, saved_);
  }
  PermissionsBind(const PermissionsBind &) = delete;
  PermissionsBind &operator=(const PermissionsBind &) = delete;

 private:
  __user_cap_header_struct header_ = {};
  __user_cap_data_struct saved_[2] = {};
  bool lowered_ = false;
};

// A shell prefix that runs its command, and everything it starts, without
// those capabilities (empty for a user who is not root).
inline std::string permissions_bind_shell() {
  return geteuid() == 0 ? "setpriv --inh-caps=-dac_override,-dac_read_search "
                          "--bounding-set=-dac_override,-dac_read_search "
                        : "";
}

// Makes `folder` a shared folder as /tmp is (anyone may add files, the
// sticky bit set) that belongs to another user, holding the file `name`
// with `text`, also that user's, which anyone may write. Under
// PermissionsBind(true) a rename over that file is refused (EPERM) while
// writing into it is not. Only root hands files to another user: false for
// anyone else, and when any step fails.
inline bool plant_others_file_in_sticky_folder(const std::string &folder, const std::string &name,
                                               const std::string &text) {
  constexpr uid_t kOther = 65534;  // "nobody"
  if (geteuid() != 0) return false;
  const std::string file = folder + "/" + name;
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  FILE *f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) return false;
  return chown(file.c_str(), kOther, kOther) == 0 && chmod(file.c_str(), 0666) == 0 &&
         chown(folder.c_str(), kOther, kOther) == 0 && chmod(folder.c_str(), 01777) == 0;
}

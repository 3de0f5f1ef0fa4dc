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
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class PermissionsBind {
 public:
  PermissionsBind() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (geteuid() != 0) return;
    if (syscall(SYS_capget, &header_, saved_) != 0) {
      std::perror("cannot make file permissions bind root (capget)");
      std::abort();
    }
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      lowered[cap / 32].effective &= ~(1u << (cap % 32));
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

// A forked child that takes a folder as its root folder ("/"), to see what a
// program does at the top of the tree without touching the real one: chroot
// as root, inside a user namespace of its own for anyone else. The real /proc
// stays reachable at the new root's "proc" (the sanitizers' leak check reads
// it when the child exits), bound in a mount namespace of the child's own.
// Header-only and free of GoogleTest.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace root_folder_detail {
inline bool write_file(const char *path, const std::string &text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  return close(fd) == 0 && ok;
}
}  // namespace root_folder_detail

// Makes `folder` this process's root folder and working folder. Only for a
// child process of one thread (a namespace refuses one with more); false when
// the system allows neither way.
inline bool enter_root_folder(const std::string &folder) {
  if (geteuid() != 0) {
    const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER) != 0 ||
        !root_folder_detail::write_file("/proc/self/setgroups", "deny") ||
        !root_folder_detail::write_file("/proc/self/uid_map", "0 " + uid + " 1") ||
        !root_folder_detail::write_file("/proc/self/gid_map", "0 " + gid + " 1"))
      return false;
  }
  // Best effort: without /proc only a sanitizer build's exit check fails.
  const std::string proc = folder + "/proc";
  if (unshare(CLONE_NEWNS) == 0 &&
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      (mkdir(proc.c_str(), 0755) == 0 || errno == EEXIST))
    mount("/proc", proc.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
  return chroot(folder.c_str()) == 0 && chdir("/") == 0;
}

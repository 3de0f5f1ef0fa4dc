#include "launcher/memcard_format.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/output_file.h"

namespace {

constexpr int kFrame = 128;

void checksum(unsigned char *frame) {
  unsigned char x = 0;
  for (int i = 0; i < kFrame - 1; i++) x ^= frame[i];
  frame[kFrame - 1] = x;
}

}  // namespace

void pravik_memcard_format_image(unsigned char *image) {
  memset(image, 0xFF, kMemcardSize);
  memset(image, 0, 64 * kFrame);
  image[0] = 'M';
  image[1] = 'C';
  checksum(image);
  for (int f = 1; f <= 15; f++) {
    unsigned char *frame = image + f * kFrame;
    frame[0] = 0xA0;
    frame[8] = frame[9] = 0xFF;
    checksum(frame);
  }
  for (int f = 16; f <= 35; f++) {
    unsigned char *frame = image + f * kFrame;
    frame[0] = frame[1] = frame[2] = frame[3] = 0xFF;
    frame[8] = frame[9] = 0xFF;
    checksum(frame);
  }
  memcpy(image + 63 * kFrame, image, kFrame);
}

int pravik_memcard_format_file(const char *path) {
  if (!path || !*path) return -1;
  unsigned char *image = (unsigned char *)malloc(kMemcardSize);
  if (!image) return -1;
  pravik_memcard_format_image(image);
  // A link to a missing file is a missing file: the card is made where the
  // link points, as exclusively.
  std::string pointed;
  const char *target = rtl_dangling_link_destination(path, &pointed) ? pointed.c_str() : path;
  int fd = open(target, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    free(image);
    return -1;
  }
  size_t done = 0;
  bool ok = true;
  while (done < size_t(kMemcardSize)) {
    ssize_t n = write(fd, image + done, kMemcardSize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  free(image);
  // The file is ours (created exclusively above): a card cut short is removed
  // rather than left to be taken for a real one.
  if (!ok) unlink(target);
  return ok ? 0 : -1;
}

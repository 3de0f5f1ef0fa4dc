// The machine's snapshot as a byte vector, for tests that save, damage and
// load snapshots in memory.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/types.h"
#include "core/snapshot.h"

inline std::vector<u8> save_to_memory() {
  const u64 size = RtlSaveSnapshotToMemory(nullptr, 0);
  EXPECT_GT(size, 0u);
  std::vector<u8> bytes(size);
  EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), size), size);
  return bytes;
}

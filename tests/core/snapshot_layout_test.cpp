// The fixed save layouts of the chips and of the execution-state record, held
// byte for byte. Each case saves a record whose every byte holds a known
// pattern (so every field has a value of its own and lands where the format
// puts it) and loads a block of pattern bytes into a zeroed record and saves
// that again (so every field is read from where the format puts it, and the
// clamps a load applies show). The digests were taken from the layouts as
// they were first written; a change of any offset, width or clamp changes
// them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "audio/apu.h"
#include "audio/dsp.h"
#include "base/crc32.h"
#include "base/state_stream.h"
#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/dsp1_hle.h"
#include "coprocessors/superfx.h"
#include "core/interp_bridge.h"

namespace {

void fill_pattern(void *p, size_t n, u8 seed) {
  u8 *b = static_cast<u8 *>(p);
  for (size_t i = 0; i < n; i++) b[i] = u8(i * 167 + (i >> 8) * 29 + seed);
}

std::vector<u8> pattern(size_t n, u8 seed) {
  std::vector<u8> v(n);
  fill_pattern(v.data(), n, seed);
  return v;
}

// A record of type T in storage of its own, every byte set to the pattern.
// Pointers inside hold pattern bytes too: the layouts only copy fields.
template <typename T>
std::unique_ptr<T> pattern_record(u8 seed) {
  auto r = std::make_unique<T>();
  fill_pattern(r.get(), sizeof(T), seed);
  return r;
}

std::vector<u8> hle_save(Dsp1Hle *h) {
  std::vector<u8> out(DSP1_HLE_BLOCK_SIZE);
  state_layout_copy(out.data(), true, [h](auto &&at) { dsp1_hle_block_layout(h, at); });
  return out;
}

using SaveLoad = std::function<void(StateStream *)>;

std::vector<u8> save_stream(const SaveLoad &fn) {
  StateStream measure = state_stream_memory(nullptr, 0, true);
  fn(&measure);
  std::vector<u8> out(measure.position);
  StateStream s = state_stream_memory(out.data(), out.size(), true);
  fn(&s);
  EXPECT_FALSE(s.failed);
  return out;
}

void load_stream(const std::vector<u8> &bytes, const SaveLoad &fn) {
  StateStream s = state_stream_memory(const_cast<u8 *>(bytes.data()), bytes.size(), false);
  fn(&s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, bytes.size());
}

struct Layout {
  const char *name;
  size_t size;
  u32 saved;     // CRC-32 of the block saved from a pattern record
  u32 reloaded;  // CRC-32 of the block saved after loading pattern bytes
  std::function<std::vector<u8>()> save;
  std::function<std::vector<u8>(const std::vector<u8> &)> reload;
};

std::vector<Layout> layouts() {
  std::vector<Layout> v;
  v.push_back({"Cx4 block", CX4_SNAPSHOT_SIZE, 0x55626c14, 0x59a71ef4,
               [] {
                 auto c = pattern_record<Cx4>(1);
                 return save_stream([&](StateStream *s) { cx4_saveload(c.get(), s); });
               },
               [](const std::vector<u8> &in) {
                 auto c = std::make_unique<Cx4>();
                 load_stream(in, [&](StateStream *s) { cx4_saveload(c.get(), s); });
                 return save_stream([&](StateStream *s) { cx4_saveload(c.get(), s); });
               }});
  v.push_back({"Super FX block", SUPERFX_SNAPSHOT_SIZE, 0x6f534cc7, 0xdaed9bae,
               [] {
                 auto c = pattern_record<SuperFx>(2);
                 return save_stream([&](StateStream *s) { superfx_saveload(c.get(), s); });
               },
               [](const std::vector<u8> &in) {
                 auto c = std::make_unique<SuperFx>();
                 load_stream(in, [&](StateStream *s) { superfx_saveload(c.get(), s); });
                 return save_stream([&](StateStream *s) { superfx_saveload(c.get(), s); });
               }});
  v.push_back({"DSP-1 block", DSP1_SNAPSHOT_SIZE, 0xe7b731eb, 0x347d4d17,
               [] {
                 auto c = pattern_record<Dsp1>(3);
                 return save_stream([&](StateStream *s) { dsp1_saveload(c.get(), s); });
               },
               [](const std::vector<u8> &in) {
                 auto c = std::make_unique<Dsp1>();
                 load_stream(in, [&](StateStream *s) { dsp1_saveload(c.get(), s); });
                 return save_stream([&](StateStream *s) { dsp1_saveload(c.get(), s); });
               }});
  // The command emulation's block is the DSP-1 block's last bytes; these
  // cases look at it alone.
  v.push_back({"DSP-1 command-emulation block", DSP1_HLE_BLOCK_SIZE, 0xa9c508a4, 0x7ee69067,
               [] {
                 auto h = pattern_record<Dsp1Hle>(4);
                 return hle_save(h.get());
               },
               [](const std::vector<u8> &in) {
                 auto h = std::make_unique<Dsp1Hle>();
                 state_layout_copy(const_cast<u8 *>(in.data()), false,
                                   [&](auto &&at) { dsp1_hle_block_layout(h.get(), at); });
                 dsp1_hle_block_loaded(h.get());
                 return hle_save(h.get());
               }});
  v.push_back({"APU port schedule", APU_PORT_SCHED_SIZE, 0x730dced8, 0x93bd9809,
               [] {
                 auto a = pattern_record<Apu>(5);
                 std::vector<u8> out(APU_PORT_SCHED_SIZE, 0xEE);
                 apu_port_sched_save(a.get(), out.data());
                 return out;
               },
               [](const std::vector<u8> &in) {
                 auto a = std::make_unique<Apu>();
                 apu_port_sched_restore(a.get(), in.data());
                 std::vector<u8> out(APU_PORT_SCHED_SIZE, 0xEE);
                 apu_port_sched_save(a.get(), out.data());
                 return out;
               }});
  v.push_back({"S-DSP block", 0, 0x23b74666, 0x904f9903,
               [] {
                 auto d = pattern_record<Dsp>(6);
                 return save_stream([&](StateStream *s) { dsp_saveload(d.get(), s); });
               },
               [](const std::vector<u8> &in) {
                 auto d = std::make_unique<Dsp>();
                 load_stream(in, [&](StateStream *s) { dsp_saveload(d.get(), s); });
                 return save_stream([&](StateStream *s) { dsp_saveload(d.get(), s); });
               }});
  return v;
}

TEST(SnapshotLayout, ChipBlocksKeepEveryByte) {
  for (const Layout &l : layouts()) {
    SCOPED_TRACE(l.name);
    const std::vector<u8> saved = l.save();
    if (l.size) {
      EXPECT_EQ(saved.size(), l.size);
    }
    const std::vector<u8> reloaded = l.reload(pattern(saved.size(), 0x5A));
    EXPECT_EQ(reloaded.size(), saved.size());
    EXPECT_EQ(crc32_compute(saved.data(), saved.size()), l.saved)
        << std::hex << "saved 0x" << crc32_compute(saved.data(), saved.size());
    EXPECT_EQ(crc32_compute(reloaded.data(), reloaded.size()), l.reloaded)
        << std::hex << "reloaded 0x" << crc32_compute(reloaded.data(), reloaded.size());
  }
}

// A dry run measures a load without moving bytes; the chips it walks (the
// running machine's own) keep every byte, even values a load would cut.
TEST(SnapshotLayout, ADryRunLeavesEveryChipRecordAsItWas) {
  auto unchanged = [](const char *name, void *record, size_t size, const SaveLoad &fn) {
    SCOPED_TRACE(name);
    const std::vector<u8> before(static_cast<u8 *>(record), static_cast<u8 *>(record) + size);
    const std::vector<u8> bytes = save_stream(fn);
    const std::vector<u8> incoming = pattern(bytes.size(), 0x77);
    StateStream check = state_stream_check(incoming.data(), incoming.size());
    fn(&check);
    EXPECT_FALSE(check.failed);
    EXPECT_EQ(check.position, incoming.size());
    EXPECT_EQ(memcmp(record, before.data(), size), 0);
  };
  auto cx4 = pattern_record<Cx4>(11);
  unchanged("Cx4", cx4.get(), sizeof(Cx4), [&](StateStream *s) { cx4_saveload(cx4.get(), s); });
  auto sfx = pattern_record<SuperFx>(12);
  unchanged("Super FX", sfx.get(), sizeof(SuperFx),
            [&](StateStream *s) { superfx_saveload(sfx.get(), s); });
  auto dsp1 = pattern_record<Dsp1>(13);
  unchanged("DSP-1", dsp1.get(), sizeof(Dsp1),
            [&](StateStream *s) { dsp1_saveload(dsp1.get(), s); });
  auto dsp = pattern_record<Dsp>(14);
  unchanged("S-DSP", dsp.get(), sizeof(Dsp), [&](StateStream *s) { dsp_saveload(dsp.get(), s); });
}

// The bridge's part of the execution-state record lives in the bridge's own
// state, so only the load-then-save direction can be seen; the machine's
// record is put back afterwards.
TEST(SnapshotLayout, BridgeRecordKeepsEveryByte) {
  std::vector<u8> before(INTERP_BRIDGE_RB_STATE_SIZE);
  interp_bridge_rb_state_save(before.data());
  std::vector<u8> in = pattern(INTERP_BRIDGE_RB_STATE_SIZE, 0x33);
  memcpy(in.data(), "SRBI", 4);
  interp_bridge_rb_state_load(in.data());
  std::vector<u8> out(INTERP_BRIDGE_RB_STATE_SIZE, 0xEE);
  interp_bridge_rb_state_save(out.data());
  interp_bridge_rb_state_load(before.data());
  EXPECT_EQ(crc32_compute(out.data(), out.size()), 0x46f1f633u)
      << std::hex << "0x" << crc32_compute(out.data(), out.size());
}

}  // namespace

// Window span lists: bounds, reach-through, logic, split.
#include <gtest/gtest.h>

#include <vector>

#include "ppu_fixture.h"

namespace {

struct Spans {
  std::vector<int> edges;
  std::vector<int> masked;
};

// A list of n spans has n + 1 edges, so the first loop runs one step further than the second. Bit
// i of span_mask belongs to the span from edges[i] up to but not including edges[i + 1].
Spans spans_of(const PpuWindows &w) {
  Spans s;
  for (int i = 0; i <= w.span_count; i++) s.edges.push_back(w.edges[i]);
  for (int i = 0; i < w.span_count; i++) s.masked.push_back((w.span_mask >> i) & 1);
  return s;
}

// Register values for one layer on one line, with the span list expected from them. The wh bounds
// are inclusive while the edges are half-open, so a window of 10 to 20 gives edges 10 and 21.
struct WindowCase {
  const char *name;
  int margin;
  int layer;
  int line;
  u8 bg3_widen;
  u8 sel;  // nibble for the layer
  u8 logic;
  u8 wh[4];
  std::vector<int> edges;
  std::vector<int> masked;
};

TEST(PpuWindows, SpanTable) {
  // The four two-window logic rows share windows 0-99 and 50-149, which cut the line at 50, 100
  // and 150 into window 1 only, both, window 2 only and neither. The masked flags therefore spell
  // out the truth table of each logic value, 1, 0, 1, 0 for xor.
  const WindowCase cases[] = {
      {"full native window reaches through", 64, 0, 10, 0, 0x2, 0, {0, 255, 0, 0}, {-64, 320}, {1}},
      {"inner window", 64, 0, 10, 0, 0x2, 0, {10, 20, 0, 0}, {-64, 10, 21, 320}, {0, 1, 0}},
      {"bg3 before widen line", 64, 2, 10, 20, 0x2, 0, {10, 20, 0, 0}, {0, 10, 21, 256}, {0, 1, 0}},
      {"bg3 from widen line", 64, 2, 20, 20, 0x2, 0, {10, 20, 0, 0}, {-64, 10, 21, 320}, {0, 1, 0}},
      {"inverted empty window", 0, 0, 10, 0, 0x3, 0, {30, 20, 0, 0}, {0, 256}, {1}},
      {"xor", 0, 0, 10, 0, 0xA, 2, {0, 99, 50, 149}, {0, 50, 100, 150, 256}, {1, 0, 1, 0}},
      {"or", 0, 0, 10, 0, 0xA, 0, {0, 99, 50, 149}, {0, 50, 100, 150, 256}, {1, 1, 1, 0}},
      {"and", 0, 0, 10, 0, 0xA, 1, {0, 99, 50, 149}, {0, 50, 100, 150, 256}, {0, 1, 0, 0}},
      {"xnor", 0, 0, 10, 0, 0xA, 3, {0, 99, 50, 149}, {0, 50, 100, 150, 256}, {0, 1, 0, 1}},
      {"window 2 inverted alone",
       0,
       0,
       10,
       0,
       0xC,
       0,
       {0, 0, 100, 199},
       {0, 100, 200, 256},
       {1, 0, 1}},
      {"obj always widened", 32, 4, 10, 0, 0x2, 0, {40, 50, 0, 0}, {-32, 40, 51, 288}, {0, 1, 0}},
      {"colour window always widened", 32, 5, 10, 0, 0x2, 0, {0, 255, 0, 0}, {-32, 288}, {1}},
  };
  for (const WindowCase &c : cases) {
    PpuPtr p = make_ppu();
    PpuSetExtraSpace(p.get(), (u16)c.margin);
    p->bg3_widen_line = c.bg3_widen;
    // Two layers share each select byte: layer 2 shifts by 8 and lands in the low nibble of
    // w34sel, layer 5 shifts by 20 and lands in the high nibble of wobjsel.
    const u32 sel = (u32)c.sel << (c.layer * 4);
    p->w12sel = (u8)sel;
    p->w34sel = (u8)(sel >> 8);
    p->wobjsel = (u8)(sel >> 16);
    // Logic takes two bits per layer, so layers 0 to 3 fall in wbglog and layers 4 and 5 in
    // wobjlog.
    const u16 logic = (u16)(c.logic << (c.layer * 2));
    p->wbglog = (u8)logic;
    p->wobjlog = (u8)(logic >> 8);
    for (int i = 0; i < 4; i++) p->wh[i] = c.wh[i];
    PpuWindows w;
    PpuWindows_CalcWithExtra(&w, p.get(), c.layer, c.line, p->extra_left, p->extra_right);
    const Spans s = spans_of(w);
    EXPECT_EQ(s.edges, c.edges) << c.name;
    EXPECT_EQ(s.masked, c.masked) << c.name;
  }
}

TEST(PpuWindows, ZeroMarginsMatchPerPixelWindowForEveryRegisterCombination) {
  Lcg rng{3};
  PpuPtr p = make_ppu();
  for (int iter = 0; iter < 2000; iter++) {
    const u32 r = rng.next();
    p->w12sel = (u8)r;
    p->wbglog = (u8)(r >> 8);
    for (int i = 0; i < 4; i++) p->wh[i] = (u8)rng.next();
    PpuWindows w;
    PpuWindows_CalcWithExtra(&w, p.get(), 0, 1, 0, 0);
    // Pinning both ends makes the walk below start at column 0 and stop at 256, so a list that
    // leaves out part of the line cannot pass.
    ASSERT_EQ(w.edges[0], 0);
    ASSERT_EQ(w.edges[w.span_count], 256);
    for (int i = 0; i < w.span_count; i++)
      for (int x = w.edges[i]; x < w.edges[i + 1]; x++)
        ASSERT_EQ(((w.span_mask >> i) & 1) != 0, ppu_window_contains(p.get(), 0, x))
            << iter << " " << x;
  }
}

TEST(PpuWindows, ClearGivesMarginsOnlyWithPermission) {
  PpuPtr p = make_ppu();
  PpuSetExtraSpace(p.get(), 64);
  // Bit 1 holds layer 1 to the native 0-256, while layers 0 and 4 are expected to start at -64.
  PpuSetWidescreenLayerClamp(p.get(), 0x02);
  PpuWindows w;
  PpuWindows_Clear(&w, p.get(), 0, 1);
  EXPECT_EQ(w.edges[0], -64);
  EXPECT_EQ(w.edges[1], 320);
  PpuWindows_Clear(&w, p.get(), 1, 1);
  EXPECT_EQ(w.edges[0], 0);
  EXPECT_EQ(w.edges[1], 256);
  PpuWindows_Clear(&w, p.get(), 4, 1);
  EXPECT_EQ(w.edges[0], -64);
}

TEST(PpuWindows, SplitKeepsMaskAndOffset) {
  PpuWindows w{{-64, 320}, 1, 1};
  // Only entry 0 is set and the rest are zero, so finding 5 in all three entries at the end shows
  // that each split copied the offset to the new span.
  i16 offsets[8] = {5};
  PpuWindowsSplit(&w, offsets, 0);
  PpuWindowsSplit(&w, offsets, 256);
  PpuWindowsSplit(&w, offsets, 256);  // already an edge
  PpuWindowsSplit(&w, offsets, 400);  // outside
  ASSERT_EQ(w.span_count, 3);
  EXPECT_EQ(w.edges[1], 0);
  EXPECT_EQ(w.edges[2], 256);
  EXPECT_EQ(w.edges[3], 320);
  EXPECT_EQ(w.span_mask & 7, 7);
  for (int i = 0; i < 3; i++) EXPECT_EQ(offsets[i], 5);
}

TEST(PpuWindows, LayerWindowMasksDrawing) {
  Scene s;
  s.ppu->bgmode = 0;
  s.ppu->bgsc[0] = 0x04;
  s.ppu->bg12nba = 0x01;
  s.ppu->bg_vofs[0] = 0x3FF;
  s.ppu->tm = 0x01;
  put_solid_char(s.ppu, 0x1000 + 8, 2, 1);
  for (int c = 0; c < 32; c++) s.map(0, c, 0, 1);
  // The window hides the layer on the main screen only with its tmw bit set; w12sel alone just
  // enables window 1 for it.
  s.ppu->tmw = 0x01;
  s.ppu->w12sel = 0x02;
  s.ppu->wh[0] = 10;
  s.ppu->wh[1] = 20;
  s.render();
  EXPECT_EQ(s.index(9, 1), 1);
  EXPECT_EQ(s.index(10, 1), 0);
  EXPECT_EQ(s.index(20, 1), 0);
  EXPECT_EQ(s.index(21, 1), 1);
}

}  // namespace

/*
 * Keeps no trace: the hooks discard their arguments and the queries return zero, leaving the JSON
 * dump as the one function with output.
 */
#include "features/ppu_dma_trace.h"

void ppudma_frame_snapshot(u32) {}
void ppudma_record_dma(int, int, u8, u16, u8, u32) {}
void ppudma_note_interrupt() {}
void ppudma_set_frame_phase(int) {}
int ppudma_frame_at(int) {
  return 0;
}
int ppudma_frame_count() {
  return 0;
}
int ppudma_dma_at(int) {
  return 0;
}
int ppudma_dma_count() {
  return 0;
}
int ppudma_dma_collect(u32, PpuDmaEvent *, int, int *evicted) {
  if (evicted) *evicted = 0;
  return 0;
}
void ppudma_dump_json(FILE *f) {
  if (!f) return;
  // Each line ends in a comma, so the caller must write another member after these.
  fputs("  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n", f);
  fputs("  \"wram_probes\": {\"disabled\":true},\n", f);
  fputs("  \"dma_events\": {\"disabled\":true,\"events\":[]},\n", f);
}

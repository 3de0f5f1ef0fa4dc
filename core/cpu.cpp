/*
 * Keeps the Cpu register record: allocation, reset, snapshot transfer and the packing of its
 * one-byte flags into a P byte and back.
 */
#include "core/cpu.h"

#include <cstdlib>
#include <cstring>

Cpu *cpu_init() {
  return static_cast<Cpu *>(calloc(1, sizeof(Cpu)));
}

void cpu_free(Cpu *cpu) {
  free(cpu);
}

void cpu_reset(Cpu *cpu) {
  memset(cpu, 0, sizeof(*cpu));
  cpu->sp = 0x0100;
  cpu->i = 1;
  cpu->xf = 1;
  cpu->mf = 1;
  cpu->e = 1;
}

void cpu_saveload(Cpu *cpu, StateStream *s) {
  static_assert(std::is_trivially_copyable_v<Cpu>);
  // The raw struct is the snapshot format, so a change to its layout changes saved states.
  s->transfer(s, cpu, sizeof(Cpu));
  cpu->pad = 0;
}

u8 cpu_getFlags(const Cpu *cpu) {
  return (cpu->c ? 0x01 : 0) | (cpu->z ? 0x02 : 0) | (cpu->i ? 0x04 : 0) | (cpu->d ? 0x08 : 0) |
         (cpu->xf ? 0x10 : 0) | (cpu->mf ? 0x20 : 0) | (cpu->v ? 0x40 : 0) | (cpu->n ? 0x80 : 0);
}

void cpu_setFlags(Cpu *cpu, u8 p) {
  cpu->c = p & 1;
  cpu->z = (p >> 1) & 1;
  cpu->i = (p >> 2) & 1;
  cpu->d = (p >> 3) & 1;
  cpu->xf = (p >> 4) & 1;
  cpu->mf = (p >> 5) & 1;
  cpu->v = (p >> 6) & 1;
  cpu->n = (p >> 7) & 1;
  // Emulation mode pins the stack to page 1: sp 0x1234 becomes 0x0134.
  if (cpu->e) {
    cpu->sp = (cpu->sp & 0xFF) | 0x100;
    cpu->xf = 1;
    cpu->mf = 1;
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  } else if (cpu->xf) {
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
}

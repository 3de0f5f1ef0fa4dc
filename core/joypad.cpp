/*
 * Keeps the buttons of up to eight seats in g_jp and hands them to the machine either bit by bit
 * through a port or as whole words from the automatic read. Both ways begin with latch(), which
 * freezes the current words and restarts the bit counters, so serial reads with the strobe low
 * shift out of the frozen copy. The multitap flags and select bits decide through port_seats()
 * which seats a port shows. An automatic read also moves the serial counters, so the two ways
 * affect each other.
 */
#include "core/joypad.h"

#include <cstring>

#include "core/snes.h"

JoypadState g_jp;

static inline bool any_multitap() {
  return g_jp.multitap[0] || g_jp.multitap[1];
}

int joypad_player_count() {
  if (g_jp.multitap[0] && g_jp.multitap[1]) return 8;
  if (g_jp.multitap[0] || g_jp.multitap[1]) return 5;
  return 2;
}

// Sets flags and clears none: taking a multitap away leaves the higher seats marked, and a seat
// within the count that was disconnected by hand is connected again.
static void mark_seats_connected() {
  const int n = joypad_player_count();
  for (int i = 0; i < n; i++) g_jp.connected[i] = 1;
}

void joypad_reset_state() {
  // The multitap flags are carried over the memset because the seat count depends on them; the
  // select bits fall to 0.
  const u8 mt0 = g_jp.multitap[0], mt1 = g_jp.multitap[1];
  memset(&g_jp, 0, sizeof(g_jp));
  g_jp.multitap[0] = mt0;
  g_jp.multitap[1] = mt1;
  mark_seats_connected();
}

void joypad_set_pad(int seat, u16 word) {
  // Bits 12 to 15 are dropped, so the last four of the sixteen serial bits read as 0.
  if (seat >= 0 && seat < JOYPAD_SEATS) g_jp.pad[seat] = word & 0xFFF;
}
u16 joypad_get_pad(int seat) {
  return (seat >= 0 && seat < JOYPAD_SEATS) ? g_jp.pad[seat] : 0;
}

void joypad_set_connected(int seat, bool on) {
  if (seat >= 0 && seat < JOYPAD_SEATS) g_jp.connected[seat] = on ? 1 : 0;
}
bool joypad_get_connected(int seat) {
  return seat >= 0 && seat < JOYPAD_SEATS && g_jp.connected[seat];
}

void joypad_set_multitap(int port, bool on) {
  if (port < 0 || port > 1) return;
  // An unchanged setting leaves early; otherwise it would reconnect seats that
  // joypad_set_connected() had switched off.
  if ((g_jp.multitap[port] != 0) == on) return;
  g_jp.multitap[port] = on ? 1 : 0;
  mark_seats_connected();
}
bool joypad_get_multitap(int port) {
  return port >= 0 && port <= 1 && g_jp.multitap[port];
}

// Seats that port `port` presents on data lines D0 (a) and D1 (b) for the
// given select line; b = -1 on a port without a multitap.
static void port_seats(int port, bool select_high, int *a, int *b) {
  const bool mt0 = g_jp.multitap[0], mt1 = g_jp.multitap[1];
  if (port == 0) {
    if (mt0) {
      *a = select_high ? 0 : 2;
      *b = select_high ? 1 : 3;
    } else {
      *a = 0;
      *b = -1;
    }
    return;
  }
  if (mt1) {
    // Seats are numbered on from port 0. With a multitap on port 1 alone the base is 1, giving
    // seats 1 and 2 on select high and 3 and 4 on low; with two multitaps the base is 4, giving 4
    // and 5, then 6 and 7.
    const int base = mt0 ? 4 : 1;
    *a = select_high ? base : base + 2;
    *b = select_high ? base + 1 : base + 3;
  } else {
    *a = mt0 ? 4 : 1;
    *b = -1;
  }
}

static void latch(Snes *snes) {
  // Without a multitap the machine's own inputs overwrite seats 0 and 1; with one, the words given
  // to joypad_set_pad() count.
  if (!any_multitap()) {
    g_jp.pad[0] = snes->pad_input[0] & 0xFFF;
    g_jp.pad[1] = snes->pad_input[1] & 0xFFF;
  }
  memcpy(g_jp.latched, g_jp.pad, sizeof(g_jp.latched));
  memset(g_jp.counter, 0, sizeof(g_jp.counter));
  snes->pad_latch[0] = g_jp.latched[0];
  snes->pad_latch[1] = g_jp.latched[1];
  snes->pad_read_count[0] = snes->pad_read_count[1] = 0;
}

void joypad_write_strobe(Snes *snes, u8 value) {
  if (!snes) return;
  // The write that ends a strobe latches too, so the frozen words are those at the moment it
  // falls, not when it rose. A 0 after a 0 latches nothing.
  if ((value & 1) || snes->pad_strobe) latch(snes);
  snes->pad_strobe = value & 1;
}

static inline u8 &counter_for(int port, bool select_high) {
  // Each select level has its own counter, so a program can switch the line midway and later go on
  // where it stopped.
  return g_jp.counter[port * 2 + (select_high ? 0 : 1)];
}

u8 joypad_read_port(Snes *snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  if (g_jp.multitap[port]) {
    // While the strobe is high a multitap answers with D1 set and D0 clear, and no counter moves.
    if (snes->pad_strobe) return 2;
    const bool high = g_jp.select[port] != 0;
    u8 &n = counter_for(port, high);
    int a, b;
    port_seats(port, high, &a, &b);
    u8 d0, d1;
    if (n < 16) {
      d0 = (g_jp.latched[a] >> n) & 1;
      d1 = (g_jp.latched[b] >> n) & 1;
      n++;
    } else if (n == 16) {
      // The read after the sixteen buttons tells whether each seat is connected; later reads give
      // ones.
      d0 = g_jp.connected[a] ? 1 : 0;
      d1 = g_jp.connected[b] ? 1 : 0;
      n = 17;
    } else {
      d0 = d1 = 1;
      if (n < 255) n++;
    }
    return u8(d0 | d1 << 1);
  }
  int seat, unused;
  port_seats(port, true, &seat, &unused);
  if (snes->pad_strobe) {
    // A high strobe shows the first button live, without advancing the counter.
    const u16 live = any_multitap() ? g_jp.pad[seat] : snes->pad_input[port];
    return live & 1;
  }
  u8 &n = counter_for(port, true);
  u8 result;
  if (n < 16) {
    result = (g_jp.latched[seat] >> n) & 1;
    n++;
  } else {
    result = 1;
    // Stopping at 255 keeps the counter from wrapping to 0 and sending the buttons again.
    if (n < 255) n++;
  }
  if (snes->pad_read_count[port] < 16) snes->pad_read_count[port]++;
  return result;
}

u8 joypad_read_serial(Snes *snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  if (g_jp.multitap[port] && snes->pad_strobe) return 0;
  return joypad_read_port(snes, port) & 1;
}

void joypad_write_iobit(Snes *, u8 value) {
  g_jp.select[0] = (value >> 6) & 1;
  g_jp.select[1] = (value >> 7) & 1;
}

u8 joypad_read_iobit() {
  return u8((g_jp.select[1] ? 0x80 : 0) | (g_jp.select[0] ? 0x40 : 0));
}

u16 joypad_auto_read_word(u16 word) {
  u16 r = 0;
  // Mirrors the word, since the first serial bit becomes the highest register bit: 0x0001 turns
  // into 0x8000 and 0x0800 into 0x0010.
  for (int i = 0; i < 16; i++)
    if (word & (1 << i)) r |= u16(1 << (15 - i));
  return r;
}

void joypad_auto_read(Snes *snes) {
  if (!snes) return;
  latch(snes);
  for (int port = 0; port < 2; port++) {
    const bool high = g_jp.multitap[port] ? g_jp.select[port] != 0 : true;
    int a, b;
    port_seats(port, high, &a, &b);
    // D0 fills JOY1 or JOY2 and D1 fills JOY3 or JOY4. With a multitap on port 1 alone and select
    // high, seats 0, 1 and 2 land in joy[0], joy[1] and joy[3], and joy[2] is 0.
    g_jp.joy[port] = joypad_auto_read_word(g_jp.latched[a]);
    g_jp.joy[port + 2] = b >= 0 ? joypad_auto_read_word(g_jp.latched[b]) : 0;
    // The sixteen bits count as read, so the next serial read on this select level gives what
    // follows the buttons.
    counter_for(port, high) = 16;
  }
  snes->pad_read_count[0] = snes->pad_read_count[1] = 16;
  g_jp.auto_valid = 1;
}

u8 joypad_auto_read_reg_addr(Snes *, u16 addr) {
  if (!g_jp.auto_valid || addr < 0x4218 || addr > 0x421F) return 0;
  // Two addresses share a word: 0x421B gives index 1 and, being odd, its high byte.
  const u16 word = g_jp.joy[(addr - 0x4218) >> 1];
  return (addr & 1) ? u8(word >> 8) : u8(word);
}

u8 joypad_auto_read_reg(u16 word, bool high) {
  const u16 r = joypad_auto_read_word(word);
  return high ? u8(r >> 8) : u8(r);
}

void joypad_saveload(StateStream *s) {
  if (!s) return;
  static_assert(std::is_trivially_copyable_v<JoypadState>);
  s->transfer(s, &g_jp, sizeof(g_jp));
}

void *joypad_state_blob(size_t *size) {
  if (size) *size = JOYPAD_BLOB_SIZE;
  return &g_jp;
}

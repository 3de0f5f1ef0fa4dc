// Course sprite presentation: watches the game's sprite-building code,
// collects the objects it draws or leaves off-screen, decodes their sprite
// descriptions into pieces, and draws the pieces that reach into the
// widescreen margins as host-drawn objects. The guest is never changed.
#pragma once

#include "base/types.h"

struct CpuState;
struct Ppu;

constexpr u32 TWK_SPRITE_MAX_REQUESTS = 1024;
constexpr u32 TWK_SPRITE_MAX_PIECES = 4096;
constexpr u32 TWK_SPRITE_MAX_ITEMS = 1024;
constexpr u32 TWK_SPRITE_MAX_LEVEL = 9;

struct TwkSpriteRequest {
  i16 x, y;
  u16 address;
  u8 bank;
  u8 level;
  u8 immediate;
  u8 offscreen;
};

struct TwkSpritePiece {
  i16 x, y;
  u16 attr;
  u8 size;
  u8 level;
  u8 offscreen;
  u8 unused;
};

struct TwkSpriteList {
  TwkSpritePiece pieces[TWK_SPRITE_MAX_PIECES];
  u32 count;
  u8 invalid;
};

struct TwkSpriteCounters {
  u32 left_pixels, right_pixels, recovered_left, recovered_right;
};

// The observer at the game's sprite sites (only the low 16 bits of the
// program address count).
void TwkObserveSprites(CpuState *cpu, u32 pc);
void TwkInitializeSprites();
void TwkPrepareSprites(Ppu *ppu, u8 *wram, i32 margin);
void TwkResetSprites(Ppu *ppu);
void TwkReportSprites(i32 frame);
// The host-drawn object provider: prepares line n's margin objects.
void PrepareLine(Ppu *ppu, int line, void *wram);

// Read access for tests and diagnostics.
const TwkSpriteList *TwkSpritesBuilding();
const TwkSpriteList *TwkSpritesDisplayed();
u32 TwkSpriteRequestCount();
const TwkSpriteRequest *TwkSpriteRequests();
const TwkSpriteCounters *TwkSpriteCountersGet();

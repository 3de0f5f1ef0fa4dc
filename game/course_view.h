// Course view margins: recognises the game's screens from the picture unit's
// register values, configures the widescreen settings per drawn frame, and
// answers margin tiles from the game's own world maps in work RAM.
#pragma once

#include "base/types.h"

struct Ppu;

// Called before every drawn frame; margin is the widescreen margin per side.
void TwkPrepareCourseView(Ppu *ppu, u8 *wram, i32 margin);
// The margin tile provider (a WsShadowTileProvider); context is the view
// that TwkPrepareCourseView set.
u16 CourseTile(u32 layer, i32 x, i32 y, u16 hscroll, u16 default_entry, void *context);
// The course layout with BG2 on the main or the sub screen.
bool TwkIsCourse(const Ppu *ppu);

struct TwkCourseView {
  Ppu *ppu;
  u8 *wram;
};
// The context CourseTile receives.
TwkCourseView *TwkCourseViewContext();

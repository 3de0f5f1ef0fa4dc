// Margin tiles: the world shadow's notice of video-memory writes.
#pragma once

#include "core/types.h"

void WsShadowOnVramWrite(u16 vram_word_addr, u16 word);

/*
 * Draws the menu into memory in a fixed set of states, so that the pictures can be compared from
 * run to run. Each scene starts with a host holding fixed values and a menu built on it, from the
 * standard items or from a hand-made list. Input events and direct calls bring the menu to the
 * wanted state, and only then does the render step paint a computed background and draw the menu
 * over it. Every scene has its own block, so its menu is gone before the next one starts and no
 * cursor, status or toast carries over.
 */
#include "tests/launcher/runtime_ui_scenes.h"

#include <cstdio>
#include <memory>

#include "launcher_ui/vezodo_runtime_ui.h"
#include "tests/launcher/runtime_ui_host.h"

namespace {

using Ui = std::unique_ptr<VezodoRuntimeUi, void (*)(VezodoRuntimeUi *)>;

// A stand-in for the game's picture: a sky gradient, hills and a checkered
// ground, so that the backdrop's blending shows.
void game_picture(RuntimeUiScene &scene) {
  scene.pixels.resize((size_t)scene.width * scene.height);
  for (int y = 0; y < scene.height; y++) {
    for (int x = 0; x < scene.width; x++) {
      // Scaled to a 256 by 224 grid, so the picture keeps its layout at other sizes: in a 448-line
      // scene, y = 447 becomes sy = 223.
      int sy = y * 224 / scene.height, sx = x * 256 / scene.width;
      u32 c;
      // A triangle wave between 150 and 170. For sx = 64, sx * 7 / 16 is 28, which is in the
      // falling half, so hill = 150 + 20 - 8 = 162 and the sky ends above sy = 142.
      int hill = 150 + ((sx * 7 / 16) % 40 < 20 ? (sx * 7 / 16) % 20 : 20 - (sx * 7 / 16) % 20);
      if (sy < hill - 20) {
        // Here sy stays below 150, so red reaches at most 114 and green 164; neither sum spills
        // into the next colour byte.
        c = 0xFF000000u | (u32)(40 + sy / 2) << 16 | (u32)(90 + sy / 2) << 8 | 230u;
      } else if (sy < 180) {
        c = 0xFF2E8B3Au;
      } else {
        c = ((sx / 16 + sy / 8) & 1) ? 0xFF9C6B30u : 0xFF7A4E1Eu;
      }
      scene.pixels[(size_t)y * scene.width + x] = c;
    }
  }
}

RuntimeUiScene render(const char *name, int width, int height, VezodoRuntimeUi *ui) {
  RuntimeUiScene scene;
  scene.name = name;
  scene.width = width;
  scene.height = height;
  game_picture(scene);
  // The menu is blended into the picture in place, so the picture has to be filled first. The last
  // argument is the row length in bytes, four per pixel.
  vezodo_runtime_ui_render_argb8888(ui, scene.pixels.data(), width, height, width * 4);
  return scene;
}

// The ui member comes last so that it is destroyed first: destroying an open menu still calls the
// host.
struct StandardMenu {
  RuntimeUiTestHost host;
  std::vector<VezodoRuntimeUiItem> extra;
  Ui ui{nullptr, vezodo_runtime_ui_destroy};

  StandardMenu(const char *console, const char *subtitle) {
    host.values = {{"display.fullscreen", 1},
                   {"display.window_scale", 3},
                   {"display.view_mode", 2},
                   {"display.widescreen_hud", 0},
                   {"display.menu_dim", 60},
                   {"display.menu_opacity", 100},
                   {"graphics.integer_scale", 1},
                   {"graphics.linear_filter", 0},
                   {"graphics.texture_filter", 0},
                   {"graphics.fmv_filter", 2},
                   {"graphics.resolution_scale", 2},
                   {"audio.enabled", 1},
                   {"audio.volume", 80},
                   {"system.state_slot", 1},
                   {"display.crt_mask", 0}};
    host.texts = {{"display.shader", "crt-royale"}};
    host.disabled = {"graphics.color_correction"};
    VezodoRuntimeUiItem shader = {};
    shader.key = "display.shader";
    shader.path = "Display/Advanced";
    shader.label = "Shader preset";
    shader.help = "Type the name of a preset file.";
    shader.kind = VEZODO_RUNTIME_UI_TEXT;
    VezodoRuntimeUiItem mask = {};
    mask.key = "display.crt_mask";
    mask.path = "Display/Advanced";
    mask.label = "Crt mask (\xC3\xA9t\xC3\xA9) {beta}";
    mask.kind = VEZODO_RUNTIME_UI_TOGGLE;
    mask.max = 1;
    mask.step = 1;
    extra = {shader, mask};
    VezodoRuntimeUiStandardDesc sd = {};
    sd.desc = host.desc(nullptr, 0);
    sd.desc.title = "Tumblewick";
    sd.desc.subtitle = subtitle;
    sd.desc.console = console;
    sd.flags = (1ull << 22) - 1;
    sd.view_flags = VEZODO_RUNTIME_UI_VIEW_FIXED | VEZODO_RUNTIME_UI_VIEW_ADAPTIVE;
    sd.max_window_scale = 6;
    // The menu gets a pointer into a member of this struct, not into a local vector that would be
    // gone after the constructor.
    sd.extra_items = extra.data();
    sd.extra_item_count = extra.size();
    ui.reset(vezodo_runtime_ui_create_standard(&sd));
  }
  void press(int event) { vezodo_runtime_ui_handle_input(ui.get(), event, true, false); }
};

}  // namespace

std::vector<RuntimeUiScene> runtime_ui_render_scenes() {
  std::vector<RuntimeUiScene> scenes;
  {
    // The section list, second section selected.
    StandardMenu m("SNES", "Super Famicom");
    m.press(VEZODO_RUNTIME_UI_EVENT_MENU);
    m.press(VEZODO_RUNTIME_UI_EVENT_DOWN);
    scenes.push_back(render("sections_256x224", 256, 224, m.ui.get()));
  }
  for (int scale : {1, 2}) {
    // The Display page after a change: "Saved", the folder row, a help line.
    StandardMenu m("SNES", "Super Famicom");
    m.press(VEZODO_RUNTIME_UI_EVENT_MENU);
    m.press(VEZODO_RUNTIME_UI_EVENT_ACCEPT);
    m.press(VEZODO_RUNTIME_UI_EVENT_DOWN);
    m.press(VEZODO_RUNTIME_UI_EVENT_RIGHT);
    scenes.push_back(render(scale == 1 ? "display_page_256x224" : "display_page_512x448",
                            256 * scale, 224 * scale, m.ui.get()));
  }
  {
    // Inside a folder: the page title replaces the subtitle; a label with
    // bytes the font lacks; the GBA palette.
    StandardMenu m("gba", "GBA");
    vezodo_runtime_ui_open_section(m.ui.get(), "Display");
    // Up from the first row wraps to the last one, the Advanced folder, because the extra items
    // come after the standard ones.
    m.press(VEZODO_RUNTIME_UI_EVENT_UP);
    m.press(VEZODO_RUNTIME_UI_EVENT_ACCEPT);
    m.press(VEZODO_RUNTIME_UI_EVENT_DOWN);
    scenes.push_back(render("advanced_folder_512x448", 512, 448, m.ui.get()));
  }
  {
    // A long page scrolled to row 25 of 30, a subtitle too long for the
    // header line, a pending confirmation's prompt and a toast on top; the
    // NES palette.
    RuntimeUiTestHost host;
    // The items hold only pointers to these texts, so the buffers must outlast the menu.
    static char labels[30][24];
    static char keys[30][16];
    std::vector<VezodoRuntimeUiItem> items(30);
    for (int i = 0; i < 30; i++) {
      snprintf(keys[i], sizeof keys[i], "cheat.%02d", i);
      snprintf(labels[i], sizeof labels[i], "Cheat code %02d", i);
      items[i].key = keys[i];
      items[i].path = "Cheats";
      items[i].label = labels[i];
      items[i].kind = VEZODO_RUNTIME_UI_TOGGLE;
      items[i].max = 1;
      host.values[keys[i]] = i % 3 == 0;
    }
    items[25].kind = VEZODO_RUNTIME_UI_ACTION;
    items[25].label = "Clear all cheats";
    VezodoRuntimeUiDesc d = host.desc(items.data(), items.size());
    d.console = "NES";
    d.subtitle = "Family Computer, two controllers";
    Ui ui(vezodo_runtime_ui_create(&d), vezodo_runtime_ui_destroy);
    vezodo_runtime_ui_open_section(ui.get(), "Cheats");
    // Sent as repeats, like a held key: 25 steps from row 0 end on row 25, the action row.
    for (int i = 0; i < 25; i++)
      vezodo_runtime_ui_handle_input(ui.get(), VEZODO_RUNTIME_UI_EVENT_DOWN, true, true);
    // The first call only asks and shows the prompt; a second one for the same key would confirm.
    vezodo_runtime_ui_confirm(ui.get(), &items[25], "Press again to clear");
    vezodo_runtime_ui_set_toast(ui.get(), "Cheats", "25 codes loaded\nfrom cheats.txt");
    scenes.push_back(render("long_page_256x224", 256, 224, ui.get()));
  }
  {
    // A closed menu shows only its toast.
    StandardMenu m("PSX", nullptr);
    vezodo_runtime_ui_set_toast(m.ui.get(), "State saved", "Slot 3");
    scenes.push_back(render("toast_closed_256x224", 256, 224, m.ui.get()));
  }
  return scenes;
}

// Draws the in-game menu's ImGui renderer in a real window (Xvfb will do)
// and writes one PNG per scene into the folder given on the command line:
// two panes with a change just saved, one pane on a narrow display, and the
// large touch layout editing a text. A tool for looking, not a test.
#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <stb/stb_image_write.h>

#include "launcher_ui/runtime_ui_imgui.h"
#include "launcher_ui/vezodo_runtime_ui.h"
#include "tests/launcher/runtime_ui_host.h"

namespace {

// Turns menu states into pictures. main() fills one host with sample settings, and its run lambda
// creates a menu, steers it into a state through the input functions and hands it to shot(). That
// function builds a window, a GL context and an ImGui context, draws six frames, reads back the
// last one and tears everything down before the next scene. A failed scene is counted and the rest
// still run, so the exit code is 1 if at least one picture is absent.
bool shot(const std::string &path, int w, int h, VezodoRuntimeUi *ui,
          const std::function<void()> &before_last) {
  SDL_Window *window = SDL_CreateWindow("menu", 0, 0, w, h, SDL_WINDOW_OPENGL);
  if (!window) return false;
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  SDL_GL_MakeCurrent(window, gl);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  const char *font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // Probing the file first matters because ImGui asserts on a font it cannot load; without the
  // file no font is added and ImGui falls back to its built-in one.
  if (FILE *f = fopen(font, "rb")) {
    fclose(f);
    ImGui::GetIO().Fonts->AddFontFromFileTTF(font, 18.0f);
  }
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init("#version 330");
  std::vector<unsigned char> px((size_t)w * h * 4);
  // Layout that depends on sizes measured in the previous frame settles over the first frames, so
  // only frame 5 is kept.
  for (int frame = 0; frame < 6; frame++) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    // This runs before NewFrame, so a change made here already shows in the frame that is read
    // back.
    if (frame == 5) before_last();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    vezodo_runtime_ui_render_imgui(ui);
    ImGui::Render();
    glViewport(0, 0, w, h);
    glClearColor(0.25f, 0.45f, 0.3f, 1);  // stands in for the game's picture
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The read has to come before the swap, after which the back buffer's contents are undefined.
    // Four bytes a pixel also keep each row on GL's default 4-byte pack alignment at any width.
    if (frame == 5) glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    SDL_GL_SwapWindow(window);
  }
  // GL returns the bottom row first and PNG wants the top row first: with h = 720, output row 0
  // comes from row 719 of px.
  std::vector<unsigned char> flipped(px.size());
  for (int y = 0; y < h; y++)
    memcpy(&flipped[(size_t)y * w * 4], &px[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
  bool ok = stbi_write_png(path.c_str(), w, h, 4, flipped.data(), w * 4) != 0;
  // The backends go first, since their shutdown still needs the ImGui context, and the OpenGL one
  // the GL context too.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: runtime_ui_imgui_shots OUT_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  // These attributes affect only contexts created afterwards, so they are set before the first
  // shot; 3.3 core matches the "#version 330" given to the ImGui backend.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);

  RuntimeUiTestHost host;
  host.values = {{"display.fullscreen", 1}, {"display.window_scale", 3},
                 {"display.view_mode", 0},  {"display.widescreen_hud", 0},
                 {"audio.enabled", 1},      {"audio.volume", 80},
                 {"system.state_slot", 2},  {"input.gyro_sensitivity", 125},
                 {"display.crt", 1}};
  host.texts = {{"profile.name", "Ada"}};
  host.disabled = {"display.widescreen_hud"};
  VezodoRuntimeUiItem extra[4] = {};
  extra[0] = {"profile.name", "Profile", "Player name", "Shown to other players.",
              VEZODO_RUNTIME_UI_TEXT};
  extra[1] = {"input.gyro_sensitivity",
              "Profile",
              "Gyro sensitivity",
              nullptr,
              VEZODO_RUNTIME_UI_INTEGER,
              25,
              400,
              25};
  // The path part after the slash makes a folder named Advanced inside the Display section, which
  // the folder scene shows.
  extra[2] = {
      "display.crt", "Display/Advanced", "CRT mask", nullptr, VEZODO_RUNTIME_UI_TOGGLE, 0, 1, 1};
  VezodoRuntimeUiStandardDesc sd = {};
  sd.desc = host.desc(nullptr, 0);
  sd.desc.title = "Tumblewick";
  sd.desc.subtitle = "Super Famicom";
  sd.desc.console = "snes";
  sd.desc.select_name = "Enter";
  sd.desc.back_name = "Esc";
  sd.flags = VEZODO_RUNTIME_UI_STD_FULLSCREEN | VEZODO_RUNTIME_UI_STD_WINDOW_SCALE |
             VEZODO_RUNTIME_UI_STD_VIEW_MODE | VEZODO_RUNTIME_UI_STD_WIDESCREEN_HUD |
             VEZODO_RUNTIME_UI_STD_AUDIO | VEZODO_RUNTIME_UI_STD_VOLUME |
             VEZODO_RUNTIME_UI_STD_RESUME | VEZODO_RUNTIME_UI_STD_STATE_SLOT |
             VEZODO_RUNTIME_UI_STD_SAVE_STATE | VEZODO_RUNTIME_UI_STD_QUIT;
  sd.view_flags = VEZODO_RUNTIME_UI_VIEW_FIXED;
  sd.extra_items = extra;
  // extra has four slots but three are filled; the count keeps the empty one out of the menu.
  sd.extra_item_count = 3;
  int failures = 0;
  // sd and host are shared by all the scenes. render_flags is therefore set anew on each run, and
  // a value changed in one scene is still changed in the later ones.
  auto run = [&](const char *name, int w, int h, int render_flags,
                 const std::function<void(VezodoRuntimeUi *)> &setup) {
    sd.desc.render_flags = render_flags;
    VezodoRuntimeUi *ui = vezodo_runtime_ui_create_standard(&sd);
    setup(ui);
    std::string path = dir + "/" + name + ".png";
    if (shot(path, w, h, ui, [] {}))
      printf("%s\n", path.c_str());
    else
      failures++;
    vezodo_runtime_ui_destroy(ui);
  };
  run("imgui_two_panes_1280x720", 1280, 720, 0, [](VezodoRuntimeUi *ui) {
    vezodo_runtime_ui_open_section(ui, "Display");
    vezodo_runtime_ui_handle_input(ui, VEZODO_RUNTIME_UI_EVENT_DOWN, true, false);
    vezodo_runtime_ui_handle_input(ui, VEZODO_RUNTIME_UI_EVENT_RIGHT, true, false);
    vezodo_runtime_ui_set_toast(ui, "State saved", "Slot 2");
  });
  run("imgui_one_pane_600x720", 600, 720, 0, [](VezodoRuntimeUi *ui) {
    vezodo_runtime_ui_open(ui);
    vezodo_runtime_ui_handle_input(ui, VEZODO_RUNTIME_UI_EVENT_DOWN, true, false);
  });
  run("imgui_folder_1280x720", 1280, 720, 0, [](VezodoRuntimeUi *ui) {
    vezodo_runtime_ui_open_section(ui, "Display");
    vezodo_runtime_ui_handle_input(ui, VEZODO_RUNTIME_UI_EVENT_UP, true, false);
    vezodo_runtime_ui_handle_input(ui, VEZODO_RUNTIME_UI_EVENT_ACCEPT, true, false);
  });
  // The Profile section's first row is the text item from extra[0], so ACCEPT opens its editor.
  run("imgui_large_1920x1080", 1920, 1080, VEZODO_RUNTIME_UI_RENDER_LARGE, [](VezodoRuntimeUi *ui) {
    vezodo_runtime_ui_open_section(ui, "Profile");
    vezodo_runtime_ui_handle_input(ui, VEZODO_RUNTIME_UI_EVENT_ACCEPT, true, false);
  });
  SDL_Quit();
  return failures ? 1 : 0;
}

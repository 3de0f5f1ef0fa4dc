// Draws every netplay page and modal over the fake service in a real window
// and writes one PNG per scene into the folder given on the command line; the
// scenes move through a session (mode page, browser, joining directly with the
// port checks, hosting, the room with chat, settings, mods, leaving).
// Run under Xvfb by netplay_screens_test.
#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <stb/stb_image_write.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_util.h"
#include "netplay_ui/launcher_udp_port.h"
#include "netplay_ui/netplay_pages.h"
#include "netplay_ui/netplay_shared.h"
#include "netplay_ui/netplay_views.h"
#include "tests/netplay_ui/fake_netplay.h"
#include "ui_base/imgui_shared.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
double s_time = 100.0;
std::vector<ImVec2> s_handles;          // the seat rows' drag handles, last frame
std::map<std::string, ImVec2> s_items;  // the centre of every named item, last drawn

void note_item(const char *name) {
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImVec2 centre((a.x + b.x) / 2, (a.y + b.y) / 2);
  s_items[name] = centre;
  if (!strcmp(name, "np_seat_handle")) s_handles.push_back(centre);
}

ImVec4 col(const LauncherColor &c) {
  return ImVec4(c.r, c.g, c.b, c.a);
}

void style(const LauncherTheme &th) {
  ImGuiStyle &s = ImGui::GetStyle();
  s.WindowPadding = ImVec2(16, 16);
  s.FramePadding = ImVec2(10, 6);
  s.ItemSpacing = ImVec2(10, 8);
  s.FrameRounding = 6;
  s.ChildRounding = 8;
  s.PopupRounding = 8;
  ImVec4 *c = s.Colors;
  c[ImGuiCol_WindowBg] = col(th.bg);
  c[ImGuiCol_ChildBg] = col(th.panel);
  c[ImGuiCol_PopupBg] = col(th.panel);
  c[ImGuiCol_Border] = col(th.border);
  c[ImGuiCol_FrameBg] = col(th.control);
  c[ImGuiCol_FrameBgHovered] = col(th.control_hover);
  c[ImGuiCol_Button] = col(th.control);
  c[ImGuiCol_ButtonHovered] = col(th.control_hover);
  c[ImGuiCol_Header] = col(th.control_hover);
  c[ImGuiCol_Text] = col(th.text);
  c[ImGuiCol_TextDisabled] = col(th.text_dim);
  c[ImGuiCol_TitleBgActive] = col(th.accent_deep);
  c[ImGuiCol_TableHeaderBg] = col(th.panel_hover);
  c[ImGuiCol_TableRowBg] = col(th.panel);
  c[ImGuiCol_TableRowBgAlt] = col(th.bg_low);
  c[ImGuiCol_CheckMark] = col(th.accent);
}

struct Harness {
  SDL_Window *window = nullptr;
  SDL_GLContext gl = nullptr;
  LauncherTheme th = {};
  std::string out_dir;
  std::vector<std::string> written;
  // Mouse state to draw the frames with, when set (instead of the window's).
  std::function<void(ImGuiIO &, int frame)> mouse;

  bool open() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("netplay screens", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    if (!window) return false;
    gl = SDL_GL_CreateContext(window);
    if (!gl) return false;
    SDL_GL_MakeCurrent(window, gl);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    static const ImWchar ranges[] = {0x20, 0xFF, 0x2000, 0x206F, 0x2190, 0x21FF, 0};
    const char *font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (FILE *f = fopen(font, "rb")) {
      fclose(f);
      ImGui::GetIO().Fonts->AddFontFromFileTTF(font, 16.0f, nullptr, ranges);
    }
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_theme_for_console("snes", &th);
    style(th);
    return true;
  }

  // Runs a few frames of draw(), then saves the last one as name.png.
  template <typename Fn>
  void scene(const char *name, Fn draw, int frames = 4) {
    for (int f = 0; f < frames; f++) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      if (mouse) {
        // A pointer the scene moves is the one tooltips belong to.
        mouse(ImGui::GetIO(), f);
        SDL_Event motion = {};
        motion.type = SDL_MOUSEMOTION;
        launcher_imgui_note_hover_source(&motion);
      }
      s_handles.clear();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
      ImGui::Begin("##netplay_root", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoSavedSettings);
      draw();
      ImGui::End();
      ImGui::Render();
      glViewport(0, 0, kWidth, kHeight);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (f == frames - 1) save(name);
      SDL_GL_SwapWindow(window);
      s_time += 0.1;
    }
  }

  void save(const char *name) {
    std::vector<unsigned char> px(size_t(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<unsigned char> flipped(px.size());
    for (int y = 0; y < kHeight; y++)
      memcpy(&flipped[size_t(y) * kWidth * 4], &px[size_t(kHeight - 1 - y) * kWidth * 4],
             size_t(kWidth) * 4);
    std::string path = out_dir + "/" + name + ".png";
    if (stbi_write_png(path.c_str(), kWidth, kHeight, 4, flipped.data(), kWidth * 4))
      written.push_back(path);
  }

  void close() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

HostAddress address(const char *a, const char *label) {
  HostAddress h = {};
  snprintf(h.address, sizeof h.address, "%s", a);
  snprintf(h.label, sizeof h.label, "%s", label);
  return h;
}

}  // namespace

namespace {

// What the scenes share: the window, the fake service and the model, and the
// two members the room scenes move between host and guest.
struct Screens {
  Harness &h;
  FakeNetplay &fake;
  LauncherModel *m;
  const VezodoLauncherCDescriptor *desc;
  const VezodoLauncherCSettings *settings;
  LobbyMember me = {}, bea = {};
  VezodoLauncherCModProvider mods = {};
};

// The lobby room with its footer, as the launcher lays it out.
void draw_room(Screens &c) {
  ImGui::BeginChild("##room", ImVec2(0, kHeight - 100), false);
  draw_lobby(c.m, &c.h.th);
  ImGui::EndChild();
  draw_lobby_footer(c.m, &c.h.th, 16, kHeight - 70, 46, kWidth - 32);
}

// The lobby browser on the LAN, then online with players and the server chat.
void browser_scenes(Screens &c) {
  [[maybe_unused]] Harness &h = c.h;
  [[maybe_unused]] FakeNetplay &fake = c.fake;
  [[maybe_unused]] LauncherModel *m = c.m;
  [[maybe_unused]] const LauncherTheme *th = &h.th;
  // The browser on the LAN, with a direct lobby, then joined directly.
  fake.lobbies = {fake_lobby("lan:192.168.1.9:7777", "Ada's Lobby", 1, 2),
                  fake_lobby("lan:192.168.1.12:7790", "Couch Cup", 2, 2, true)};
  fake.lobbies[1].latency_ms = 3;
  fake.host_addresses = {address("192.168.1.4", "Wi-Fi"), address("10.8.0.2", "VPN")};
  np_mode_pick_lan(m);
  h.scene("03_browser_lan", [&] { draw_netplay(m, th); });
  m->np_selected_lobby = 0;
  np_join_selected(m);  // the guest bind port comes from the probe

  // The browser online: players online and the server chat.
  fake.connected = true;
  fake.online.resize(3);
  snprintf(fake.online[0].name, 64, "Ada");
  fake.online[0].is_self = 1;
  snprintf(fake.online[1].name, 64, "Bea");
  snprintf(fake.online[1].country, 4, "de");
  fake.online[1].in_lobby = fake.online[1].hosting = 1;
  snprintf(fake.online[2].name, 64, "Cy");
  fake.server_chat = {fake_chat("Bea", "acct-bea", "anyone up for a race?", 1),
                      fake_chat("Cy", "acct-cy", "in five minutes", 2)};
  fake.lobbies.push_back(fake_lobby("srv-7", "Bea's Lobby", 1, 2));
  fake.lobbies.back().latency_ms = 42;
  fake.lobbies.back().latency_estimated = 1;
  snprintf(fake.lobbies.back().country, 4, "DE");
  m->np_mode = 2;
  m->np_lobby_browser = 0;
  launcher_model_set_view(m, 3);
  np_connect_and_list(m);
  char line[256] = "count me in";
  np_chat_send(m, np_server_chat_io(m), line, sizeof line,
               "Server chat is not available right now.");
  h.scene("04_browser_online", [&] { draw_netplay(m, th); });
}

// Hosting: the Host Lobby modal, the room with a guest and a spectator, the settings.
void hosting_scenes(Screens &c) {
  [[maybe_unused]] Harness &h = c.h;
  [[maybe_unused]] FakeNetplay &fake = c.fake;
  [[maybe_unused]] LauncherModel *m = c.m;
  [[maybe_unused]] const LauncherTheme *th = &h.th;
  // Hosting: the Host Lobby modal, then a created lobby.
  np_refresh_host_ip(m);
  m->np_host_modal_open = 1;
  h.scene("05_host_modal", [&] {
    draw_netplay(m, th);
    draw_netplay_host_modal(m, th);
  });
  char status[160];
  snprintf(m->np_port, sizeof m->np_port, "7777");
  bool created = np_host_create(m, status, sizeof status);
  fprintf(stderr, "netplay_screens: create lobby: %s%s\n",
          created ? "created on " : "refused: ", created ? m->np_lobby_endpoint : status);

  // The room: the host with a guest, a spectator and the chat.
  launcher_model_set_view(m, 7);
  fake.room_seats = 2;
  fake.spectators_on = true;
  fake.spectator_slot_count = 2;
  fake.spectator_base_value = 8;
  LobbyMember &me = c.me, &bea = c.bea;
  me = fake_member(0, "Ada");
  me.is_host = me.is_self = 1;
  bea = fake_member(1, "Bea", false);
  bea.latency_ms = 64;
  snprintf(bea.country, 4, "DE");
  LobbyMember eve = fake_member(8, "Eve");
  eve.is_spectator = 1;
  fake.members = {me, bea, eve};
  fake.lobby_chat = {fake_chat("Bea", "acct-bea", "hi! picking my ROM", 1)};
  char line[256] = "take your time";
  np_chat_send(m, np_lobby_chat_io(m), line, sizeof line, "Chat is not available in this room.");
  h.scene("06_lobby_room", [&] { draw_room(c); });

  // The host drags Bea's row: the preview follows the pointer; it is let go
  // on Bea's own row, where nothing moves.
  np_lobby_rom_later();
  ImVec2 handle = s_handles.size() > 1 ? s_handles[1] : ImVec2(0, 0);
  h.mouse = [&](ImGuiIO &io, int f) {
    io.MousePos = f < 2 ? handle : ImVec2(handle.x + 60, handle.y + 40);
    io.MouseDown[0] = f >= 1;
  };
  h.scene(
      "14_seat_drag", [&] { draw_room(c); }, 6);
  h.mouse = [&](ImGuiIO &io, int) {
    io.MousePos = handle;
    io.MouseDown[0] = false;
  };
  h.scene(
      "14_seat_drag_released", [&] { draw_room(c); }, 2);
  h.written.pop_back();
  h.mouse = nullptr;

  // The player selects the game; then the lobby settings, changed by the host.
  std::string rom = h.out_dir + "/game.sfc";
  if (FILE *f = fopen(rom.c_str(), "wb")) {
    std::vector<char> bytes(4096, 0x5a);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  launcher_model_set_rom(m, rom.c_str());
  m->np_settings_open = 1;
  fake.connection_types = {{0, "Direct"}, {1, "Relay"}};
  np_lobby_set_input_delay(m, 5);
  m->np_manual_delay = 1;
  h.scene("07_lobby_settings", [&] { draw_room(c); });
  m->np_settings_open = 0;
}

// A guest's view of the mods, with the download confirmation.
void guest_mods_scene(Screens &c) {
  [[maybe_unused]] Harness &h = c.h;
  [[maybe_unused]] FakeNetplay &fake = c.fake;
  [[maybe_unused]] LauncherModel *m = c.m;
  [[maybe_unused]] const LauncherTheme *th = &h.th;
  // A guest's view of the mods, with the download confirmation.
  LobbyMember &me = c.me, &bea = c.bea;
  fake.hosting = false;
  me.is_host = 0;
  bea.is_host = 1;
  bea.ready = 1;
  fake.members = {bea, me};
  fake.members[1].position = 1;
  fake.members[0].position = 0;
  m->desc.mod_provider = &c.mods;
  ModPlanRow row = {};
  snprintf(row.package_id, sizeof row.package_id, "timer");
  snprintf(row.name, sizeof row.name, "Speedrun Timer");
  snprintf(row.version, sizeof row.version, "1.2");
  snprintf(row.host_runs, sizeof row.host_runs, "timer.lua\ndraws the split overlay");
  ModPlanRow row2 = row;
  snprintf(row2.name, sizeof row2.name, "Course Pack");
  row2.installed = 1;
  fake.plan = {row, row2};
  fake.unavailable = 1;
  m->np_mods_open = 1;
  np_mods_request_download(m, -1);
  h.scene("08_lobby_mods_guest", [&] { draw_room(c); });
  np_mods_answer_download(m, false);
  m->np_mods_open = 0;
}

// Automatch, the match found popup, the report modal and leaving.
void automatch_scenes(Screens &c) {
  [[maybe_unused]] Harness &h = c.h;
  [[maybe_unused]] FakeNetplay &fake = c.fake;
  [[maybe_unused]] LauncherModel *m = c.m;
  [[maybe_unused]] const LauncherTheme *th = &h.th;
  // Automatch and the match found popup; the report modal.
  launcher_model_set_view(m, 3);
  AutomatchQueue q = {};
  snprintf(q.id, sizeof q.id, "ranked");
  snprintf(q.name, sizeof q.name, "Ranked 1v1");
  snprintf(q.description, sizeof q.description, "Standard rules, rollback on.");
  snprintf(q.release, sizeof q.release, "1.4");
  fake.queues = {q};
  m->np_automatch_open = 1;
  h.scene("09_automatch", [&] {
    draw_netplay(m, th);
    draw_netplay_automatch_modal(m, th);
  });
  np_automatch_pick(m, "ranked");
  fake.automatch = 2;
  fake.has_offer = true;
  snprintf(fake.offer.opponent, 64, "Bea");
  snprintf(fake.offer.handle, 64, "bea");
  snprintf(fake.offer.country, 4, "DE");
  snprintf(fake.offer.queue, 64, "Ranked 1v1");
  fake.offer.latency_ms = 48;
  fake.offer.seconds_left = 5;
  h.scene("10_match_found", [&] {
    draw_netplay(m, th);
    draw_netplay_automatch_modal(m, th);
  });
  fake.automatch = 0;
  np_menu_report(m, "Troll", "msg-2");
  h.scene("11_report", [&] {
    draw_netplay(m, th);
    draw_netplay_automatch_modal(m, th);
    draw_netplay_report_modal(m, th);
  });
  m->np_report_open = 0;

  // Leaving the lobby.
  fake.in_room = true;
  np_lobby_leave(m);
  h.scene("12_left", [&] { draw_netplay(m, th); });
}

// A linked-console room with a memory card. The room's own model, for the
// caller to delete once the window is closed.
LauncherModel *psx_room_scene(Screens &c) {
  [[maybe_unused]] Harness &h = c.h;
  [[maybe_unused]] FakeNetplay &fake = c.fake;
  [[maybe_unused]] LauncherModel *m = c.m;
  [[maybe_unused]] const LauncherTheme *th = &h.th;
  // A PSX room: player 2 brings a memory card, everyone has an SCPH dump.
  VezodoLauncherCDescriptor psx_desc = *c.desc;
  psx_desc.platform_name = "PLAYSTATION";
  psx_desc.media_noun = "Disc";
  psx_desc.max_players = 4;
  LauncherModel *psx = new LauncherModel();
  launcher_model_init(psx, c.settings, &psx_desc, nullptr);
  launcher_model_set_view(psx, 7);
  fake.in_room = true;
  fake.hosting = true;
  fake.spectators_on = false;
  fake.room_seats = 2;
  LobbyMember host = fake_member(0, "Ada");
  host.is_host = host.is_self = host.bios_reported = host.has_scph_dump = 1;
  LobbyMember guest = fake_member(1, "Bea");
  guest.bios_reported = guest.has_scph_dump = 1;
  guest.can_bring_card = guest.has_card = guest.card_offered = 1;
  guest.latency_ms = 30;
  fake.members = {host, guest};
  h.scene("13_lobby_room_psx", [&] {
    ImGui::BeginChild("##room", ImVec2(0, kHeight - 100), false);
    draw_lobby(psx, th);
    ImGui::EndChild();
  });

  // The Lobby Settings of a four-player game, the pointer on "Multitap
  // analog (hack)": its tooltip shows.
  np_lobby_rom_later();
  psx->np_settings_open = 1;
  h.mouse = [&](ImGuiIO &io, int f) {
    io.MousePos = f < 2 ? ImVec2(-100, -100) : s_items["np_multitap_analog"];
  };
  h.scene(
      "15_psx_settings_analog",
      [&] {
        ImGui::BeginChild("##room", ImVec2(0, kHeight - 100), false);
        draw_lobby(psx, th);
        ImGui::EndChild();
      },
      5);
  h.mouse = nullptr;

  return psx;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: netplay_screens OUT_DIR\n");
    return 2;
  }
  Harness h;
  h.out_dir = argv[1];
  if (!h.open()) {
    fprintf(stderr, "netplay_screens: no window: %s\n", SDL_GetError());
    return 1;
  }
  // The game file a launcher remembers beside its program is the picture
  // folder's (none), whatever a run of the program's folder left there.
  lm_set_sidecar_dir_for_test(h.out_dir.c_str());
  np_views_set_clock([] { return s_time; });
  launcher_udp_set_probe_address("127.0.0.1");
  np_set_network_settings_path((h.out_dir + "/saves/netplay/network settings").c_str());
  np_views_set_item_note(note_item);

  FakeNetplay fake;
  VezodoLauncherCNetplayCallbacks table = fake.table();
  VezodoLauncherCDescriptor desc = {};
  desc.title = "Tumblewick";
  desc.platform_name = "SUPER NINTENDO";
  desc.media_noun = "ROM";
  desc.max_players = 2;
  desc.offers_netplay = 1;
  desc.netplay = &table;
  // Two view sizes: the "Your display" combo stands on the netplay pages.
  const char *const views[] = {"Compact", "Roomy"};
  desc.netplay_room_list = views;
  desc.netplay_room_count = 2;
  VezodoLauncherCSettings settings = {};
  snprintf(settings.nickname, sizeof settings.nickname, "Ada");
  LauncherModel *m = new LauncherModel();
  launcher_model_init(m, &settings, &desc, nullptr);
  const LauncherTheme *th = &h.th;

  // The mode page, then the Player Name modal with sign-in offered.
  fake.sign_in_offered = true;
  h.scene("01_mode", [&] { draw_netplay_mode_page(m, th); });
  np_open_name_modal(m);
  h.scene("02_player_name", [&] {
    draw_netplay_mode_page(m, th);
    draw_netplay_player_modal(m, th);
  });
  m->np_name_modal_open = 0;

  Screens c{h, fake, m, &desc, &settings};
  browser_scenes(c);
  hosting_scenes(c);
  guest_mods_scene(c);
  automatch_scenes(c);
  LauncherModel *psx = psx_room_scene(c);

  for (const std::string &p : h.written) printf("%s\n", p.c_str());
  h.close();
  delete psx;
  delete m;
  return h.written.size() == 15 ? 0 : 1;
}

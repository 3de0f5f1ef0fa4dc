#include "tests/fuzz/parser_fuzz_targets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rom_identity.h"
#include "core/headless_machine.h"
#include "host/glsl_shader.h"
#include "host/host_paths.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "host/post_mortem.h"
#include "host/rom_resolve.h"
#include "host/ruk_config.h"
#include "tests/support/rom_builder.h"
#include "tests/support/scratch_dir.h"

namespace {

// Every target works in one scratch folder of its own, the working directory
// while an input runs (the fuzzer's own paths are relative to the one before).
class Scratch {
 public:
  Scratch() {
    static const ScratchDir dir("parser_fuzz");
    dir_ = &dir.path();
    saved_ = open(".", O_RDONLY | O_DIRECTORY);
    if (saved_ < 0 || chdir(dir.c_str()) != 0) abort();
  }
  ~Scratch() {
    if (fchdir(saved_) != 0) abort();
    close(saved_);
  }
  const std::string &dir() const { return *dir_; }

 private:
  const std::string *dir_;
  int saved_;
};

void put_file(const char *name, const void *data, size_t size) {
  FILE *f = fopen(name, "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

// --- ROM images -----------------------------------------------------------

void rom_one(const u8 *data, size_t size) {
  Scratch here;
  const std::vector<u8> image(data, data + size);
  char text[1536];
  snes_rom_describe_header(data, size, text, sizeof text);
  snes_rom_describe_header_short(data, size, text, sizeof text);
  static const SnesRomRevision kCatalog[] = {
      {"Known dump", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", nullptr,
       "89ABCDEF", "A note."},
      {"By CRC", nullptr, nullptr, "00000000", nullptr},
      {"", nullptr, nullptr, nullptr, nullptr},
  };
  SnesRomIdentity id;
  snes_rom_identity_check_image(data, size, kCatalog, 3, kCatalog[0].sha256, "The Game", "A hint.",
                                &id, text, sizeof text);
  snes_rom_identity_check_image(data, size, kCatalog, 3, kCatalog[0].sha256, nullptr, nullptr, &id,
                                text, sizeof text);
  std::string error;
  if (!headless_image_check(image, &error)) return;
  headless_image_warning(image);
  // The machine's own loader, and a first frame of whatever code it holds.
  if (headless_machine_load(image, &error)) headless_run_frame(0);
}

// --- configuration with its includes -------------------------------------

// The input is up to four files, separated by lines "@@@": config.ini,
// config.local.ini, inc1.ini and inc2.ini, which may include each other.
void config_one(const u8 *data, size_t size) {
  Scratch here;
  static const char *const kFiles[] = {"config.ini", "config.local.ini", "inc1.ini", "inc2.ini"};
  const std::string input((const char *)data, size);
  size_t start = 0;
  for (const char *file : kFiles) {
    if (start > input.size()) {
      remove(file);
      continue;
    }
    size_t end = input.find("\n@@@\n", start);
    if (end == std::string::npos) end = input.size();
    put_file(file, input.data() + start, end - start);
    start = end + 5;
  }
  // The record starts from its defaults and goes back to them, also when the
  // reader took the fatal path.
  struct Reset {
    Reset() { ConfigResetForTest(); }
    ~Reset() { ConfigResetForTest(); }
  } reset;
  ParseConfigFile(nullptr);
  size_t out_size = 0;
  // The write-back reads the file's lines too (the file itself is not
  // written: that is a disk write per input).
  char *rewritten = ConfigBuildWriteBack(input.data(), input.size(), &out_size);
  free(rewritten);
}

// --- keybinds.ini ---------------------------------------------------------

void keybinds_one(const u8 *data, size_t size) {
  Scratch here;
  const std::string path = here.dir() + "/keybinds.ini";
  put_file(path.c_str(), data, size);
  keybinds_init_at(path.c_str());
  u8 keys[512];
  memset(keys, 1, sizeof keys);
  for (int p = 0; p <= 9; p++) {
    keybinds_read_player_runner(keys, p);
    keybinds_read_player(keys, p);
  }
}

// --- input scripts --------------------------------------------------------

void input_script_one(const u8 *data, size_t size) {
  Scratch here;
  host_script_clear();
  if (size > 0) {
    FILE *f = fmemopen((void *)data, size, "r");
    if (!f) abort();
    host_script_load_stream(f, "fuzz script");
    fclose(f);
  }
  host_script_clear();
}

// --- shader presets and sources -------------------------------------------

void shader_preset_one(const u8 *data, size_t size) {
  Scratch here;
  const std::string text((const char *)data, size);
  GlslShader preset;
  glsl_preset_parse(&preset, "fuzz.glslp", text.c_str());
  // The same bytes as a shader source that may include itself.
  put_file("fuzz.glsl", data, size);
  GlslShader source;
  std::string out;
  GlslShader_ReadShaderFile(&source, "fuzz.glsl", &out);
}

// --- rom.cfg --------------------------------------------------------------

void rom_cfg_one(const u8 *data, size_t size) {
  Scratch here;
  korvane_set_exe_path_for_test((here.dir() + "/game").c_str());
  put_file("rom.cfg", data, size);
  char small[8], big[1024];
  if (korvane_rom_cache_read(small, sizeof small)) korvane_rom_is_readable(small);
  if (korvane_rom_cache_read(big, sizeof big)) korvane_rom_is_readable(big);
  korvane_set_exe_path_for_test(nullptr);
}

// --- the fatal path -------------------------------------------------------

// A reader's fatal exits (a full table of pad bindings, which an include
// cycle reaches, an allocation or a read that failed) are outcomes of an
// input, not faults: Die leaves by this exception instead of ending the
// process, and the input ends there. The readers' containers free themselves
// as the stack unwinds; the next input starts from a reset.
struct FatalExit {};

template <void (*kOne)(const u8 *, size_t)>
void fatal_exit_ends_input(const u8 *data, size_t size) {
  class Hook {
   public:
    Hook()
        : previous_(post_mortem_set_die_hook_for_test([](const char *) { throw FatalExit(); })) {}
    ~Hook() { post_mortem_set_die_hook_for_test(previous_); }

   private:
    PostMortemDieHook previous_;
  } hook;
  try {
    kOne(data, size);
  } catch (const FatalExit &) {
  }
}

}  // namespace

const ParserFuzzTarget kParserFuzzTargets[] = {
    {"rom", fatal_exit_ends_input<rom_one>},
    {"config", fatal_exit_ends_input<config_one>},
    {"keybinds", fatal_exit_ends_input<keybinds_one>},
    {"input_script", fatal_exit_ends_input<input_script_one>},
    {"shader_preset", fatal_exit_ends_input<shader_preset_one>},
    {"rom_cfg", fatal_exit_ends_input<rom_cfg_one>},
};
const int kParserFuzzTargetCount = int(sizeof kParserFuzzTargets / sizeof kParserFuzzTargets[0]);

const ParserFuzzTarget *twk_parser_fuzz_target(const char *name) {
  for (const ParserFuzzTarget &t : kParserFuzzTargets)
    if (name && !strcmp(t.name, name)) return &t;
  return nullptr;
}

bool twk_parser_fuzz_write_seeds(const char *name, const std::string &dir) {
  if (!name || strcmp(name, "rom") != 0) return true;  // the text formats are checked in
  // Boards of each kind the loader tells apart, small enough to mutate.
  std::vector<std::vector<u8>> images;
  RomBuilder lorom(RomMap::LoRom, 0x8000);
  lorom.title("FUZZ LOROM").chipset(0x02).ram_size(3);
  lorom.bytes(0x008000, {0x78, 0x18, 0xFB, 0xA9, 0x0F, 0x8D, 0x00, 0x21, 0x80, 0xFE});
  images.push_back(lorom.build());
  RomBuilder hirom(RomMap::HiRom, 0x10000);
  hirom.title("FUZZ HIROM").copier_header(true);
  images.push_back(hirom.build());
  RomBuilder sa1(RomMap::LoRom, 0x8000);
  sa1.title("FUZZ SA1").chipset(0x35).ram_size(1);
  images.push_back(sa1.build());
  RomBuilder gsu(RomMap::LoRom, 0x8000);
  gsu.title("FUZZ GSU").chipset(0x15).ram_size(5);
  images.push_back(gsu.build());
  RomBuilder dsp(RomMap::LoRom, 0x8000);
  dsp.title("FUZZ DSP").chipset(0x03).bad_checksum(true);
  images.push_back(dsp.build());
  for (size_t i = 0; i < images.size(); i++) {
    const std::string path = dir + "/seed-" + std::to_string(i) + ".sfc";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(images[i].data(), 1, images[i].size(), f) == images[i].size();
    if (fclose(f) != 0 || !ok) return false;
  }
  return true;
}

/*
 * Loads a libretro core with dlopen and runs a ROM image in it one frame at a time. open() takes a
 * free slot, resolves the core's functions into Api, installs that slot's callbacks and starts the
 * core; load() hands over an image; run_frame() then lets the core call back for input, picture
 * and sound. The callbacks find their object through ReferenceCoreSlots::instance, a static table
 * shared by all objects, and store what they get in its members. close() shuts the core down and
 * frees the slot.
 */
#include "tools/libretro_reference.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/text.h"

const char *const kReferenceCoreAccuracy =
    "/usr/lib/x86_64-linux-gnu/libretro/bsnes_mercury_accuracy_libretro.so";
const char *const kReferenceCorePerformance =
    "/usr/lib/x86_64-linux-gnu/libretro/bsnes_mercury_performance_libretro.so";

namespace {

// The few shapes of the libretro interface this runner uses, written from
// its documentation (version 1).
constexpr unsigned kApiVersion = 1;
constexpr unsigned kEnvGetCanDupe = 3;
constexpr unsigned kEnvGetSystemDirectory = 9;
constexpr unsigned kEnvSetPixelFormat = 10;
constexpr unsigned kEnvGetVariable = 15;
constexpr unsigned kEnvSetVariables = 16;
constexpr unsigned kEnvGetVariableUpdate = 17;
constexpr unsigned kEnvGetLogInterface = 27;
constexpr unsigned kEnvGetSaveDirectory = 31;
constexpr unsigned kEnvExperimental = 0x10000;
constexpr unsigned kDeviceJoypad = 1;
constexpr unsigned kMemorySystemRam = 2;

// This struct and the next ones are read or filled by the core through a pointer, so field order
// and types have to match libretro's C layout.
struct GameInfo {
  const char *path;
  const void *data;
  size_t size;
  const char *meta;
};

// libretro nests the first five fields and the last two in structs of their own; written flat they
// land at the same offsets.
struct SystemAvInfo {
  unsigned base_width, base_height, max_width, max_height;
  float aspect_ratio;
  double fps;
  double sample_rate;
};

struct Variable {
  const char *key;
  const char *value;
};

using LogPrintf = void (*)(int level, const char *fmt, ...);
struct LogCallback {
  LogPrintf log;
};

using EnvironmentFn = bool (*)(unsigned cmd, void *data);
using VideoRefreshFn = void (*)(const void *data, unsigned width, unsigned height, size_t pitch);
using AudioSampleFn = void (*)(i16 left, i16 right);
using AudioBatchFn = size_t (*)(const i16 *data, size_t frames);
using InputPollFn = void (*)();
using InputStateFn = i16 (*)(unsigned port, unsigned device, unsigned index, unsigned id);

// Prints nothing unless TWK_REFERENCE_VERBOSE is set in the environment, whatever the level.
void log_quiet(int level, const char *fmt, ...) {
  // Errors only (level 3); the cores are chatty about their set-up.
  if (level < 3 || !getenv("TWK_REFERENCE_VERBOSE")) return;
  va_list ap;
  va_start(ap, fmt);
  const std::string text = text_vformat(fmt, ap);
  va_end(ap);
  // A core's line may carry the ROM header's title: each line is escaped.
  fputs(terminal_escaped_lines(text).c_str(), stderr);
}

}  // namespace

struct ReferenceCore::Api {
  void (*set_environment)(EnvironmentFn);
  void (*set_video_refresh)(VideoRefreshFn);
  void (*set_audio_sample)(AudioSampleFn);
  void (*set_audio_sample_batch)(AudioBatchFn);
  void (*set_input_poll)(InputPollFn);
  void (*set_input_state)(InputStateFn);
  void (*init)();
  void (*deinit)();
  unsigned (*api_version)();
  void (*set_controller_port_device)(unsigned port, unsigned device);
  void (*run)();
  bool (*load_game)(const GameInfo *game);
  void (*get_system_av_info)(SystemAvInfo *info);
  void (*unload_game)();
  void *(*get_memory_data)(unsigned id);
  size_t (*get_memory_size)(unsigned id);
};

// libretro callbacks carry no context: each open core gets a slot of
// callbacks that know their instance.
constexpr int kSlots = 2;

// Each S gives a separate set of plain functions, and S is how they reach their object. A null
// instance marks a free slot, and its callbacks then touch no object.
struct ReferenceCoreSlots {
  static ReferenceCore *instance[kSlots];

  template <int S>
  static bool environment(unsigned cmd, void *data) {
    ReferenceCore *core = instance[S];
    if (!core) return false;
    // libretro adds this flag to the numbers of experimental commands; without it they compare
    // like the others.
    switch (cmd & ~kEnvExperimental) {
      case kEnvGetCanDupe:
        *(bool *)data = true;
        return true;
      case kEnvSetPixelFormat: {
        // 0 is 0RGB1555, 1 is XRGB8888 and 2 is RGB565; on_video decodes by this number. Returning
        // false tells the core the format is not supported.
        const int fmt = *(const int *)data;
        if (fmt < 0 || fmt > 2) return false;
        core->pixel_format_ = fmt;
        return true;
      }
      // The core gets a pointer into dir_, so dir_ must not change while the core is open; close()
      // clears it after deinit.
      case kEnvGetSystemDirectory:
      case kEnvGetSaveDirectory:
        *(const char **)data = core->dir_.c_str();
        return true;
      case kEnvSetVariables:
        // Each option is "Description; first|second|...": the first is the default.
        for (const Variable *v = (const Variable *)data; v && v->key; v++) {
          std::string value = v->value ? v->value : "";
          // For "Speed; slow|fast" this leaves "slow|fast" and then "slow". Text without "; " or
          // "|" passes through whole.
          const size_t semi = value.find("; ");
          if (semi != std::string::npos) value = value.substr(semi + 2);
          value = value.substr(0, value.find('|'));
          core->options_[v->key] = value;
        }
        return true;
      case kEnvGetVariable: {
        // Every core option keeps its default.
        Variable *v = (Variable *)data;
        const auto it = v->key ? core->options_.find(v->key) : core->options_.end();
        v->value = it == core->options_.end() ? nullptr : it->second.c_str();
        return v->value != nullptr;
      }
      case kEnvGetVariableUpdate:
        *(bool *)data = false;
        return true;
      case kEnvGetLogInterface:
        ((LogCallback *)data)->log = log_quiet;
        return true;
      // False is libretro's answer for a command the frontend does not handle.
      default:
        return false;
    }
  }
  template <int S>
  static void video(const void *data, unsigned width, unsigned height, size_t pitch) {
    if (instance[S]) instance[S]->on_video(data, width, height, pitch);
  }
  template <int S>
  static void audio_sample(i16, i16) {
    if (instance[S]) instance[S]->audio_frames_++;
  }
  template <int S>
  static size_t audio_batch(const i16 *, size_t frames) {
    if (instance[S]) instance[S]->audio_frames_ += frames;
    // Returning the full count tells the core that everything was taken; the samples are counted
    // and dropped.
    return frames;
  }
  static void input_poll() {}
  template <int S>
  static i16 input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    ReferenceCore *core = instance[S];
    // Ids 0 to 11 are the bit numbers of the pad word: with pad_ at 0x100, id 8 reads 1 and the
    // others 0. Other ports, devices and ids read as released.
    if (!core || port != 0 || device != kDeviceJoypad || index != 0 || id > 11) return 0;
    return (i16)((core->pad_ >> id) & 1);
  }

  template <int S>
  static void install(ReferenceCore::Api *api) {
    api->set_environment(environment<S>);
    api->set_video_refresh(video<S>);
    api->set_audio_sample(audio_sample<S>);
    api->set_audio_sample_batch(audio_batch<S>);
    api->set_input_poll(input_poll);
    api->set_input_state(input_state<S>);
  }
};

ReferenceCore *ReferenceCoreSlots::instance[kSlots] = {};

ReferenceCore::~ReferenceCore() {
  close();
}

bool ReferenceCore::available(const std::string &core_path) {
  return access(core_path.c_str(), R_OK) == 0;
}

bool ReferenceCore::open(const std::string &core_path) {
  close();
  for (int s = 0; s < kSlots; s++) {
    if (!ReferenceCoreSlots::instance[s]) {
      slot_ = s;
      break;
    }
  }
  if (slot_ < 0) {
    error_ = "too many reference cores open";
    return false;
  }
  // A regular file only: dlopen would wait on a pipe given as the core. (A
  // name without a "/" is looked up in the library folders, not here.)
  struct stat st;
  if (core_path.find('/') != std::string::npos && stat(core_path.c_str(), &st) == 0 &&
      !S_ISREG(st.st_mode)) {
    error_ = "cannot open " + core_path + ": not a regular file";
    // The slot was picked but not yet entered in `instance`, so resetting slot_ is enough to give
    // it back.
    slot_ = -1;
    return false;
  }
  // RTLD_LOCAL keeps two cores (which share their internal symbol names) out
  // of the global scope, so each binds to its own.
  handle_ = dlopen(core_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char *e = dlerror();
    error_ = std::string("cannot open ") + core_path + ": " + (e ? e : "?");
    slot_ = -1;
    return false;
  }
  api_ = new Api{};
  bool ok = true;
  auto sym = [&](auto &fn, const char *name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
    if (!fn) {
      error_ = std::string(core_path) + " has no " + name;
      ok = false;
    }
  };
  sym(api_->set_environment, "retro_set_environment");
  sym(api_->set_video_refresh, "retro_set_video_refresh");
  sym(api_->set_audio_sample, "retro_set_audio_sample");
  sym(api_->set_audio_sample_batch, "retro_set_audio_sample_batch");
  sym(api_->set_input_poll, "retro_set_input_poll");
  sym(api_->set_input_state, "retro_set_input_state");
  sym(api_->init, "retro_init");
  sym(api_->deinit, "retro_deinit");
  sym(api_->api_version, "retro_api_version");
  sym(api_->set_controller_port_device, "retro_set_controller_port_device");
  sym(api_->run, "retro_run");
  sym(api_->load_game, "retro_load_game");
  sym(api_->unload_game, "retro_unload_game");
  sym(api_->get_system_av_info, "retro_get_system_av_info");
  sym(api_->get_memory_data, "retro_get_memory_data");
  sym(api_->get_memory_size, "retro_get_memory_size");
  // `ok` is tested first because api_version may be null.
  if (ok && api_->api_version() != kApiVersion) {
    error_ = core_path + " speaks another libretro version";
    ok = false;
  }
  if (!ok) {
    delete api_;
    api_ = nullptr;
    // retro_init has not run yet, so the library is unloaded here, while close() keeps it mapped.
    dlclose(handle_);
    handle_ = nullptr;
    slot_ = -1;
    return false;
  }
  // The cores ask for a system and a save folder; an empty private one.
  char tmpl[] = "/tmp/twk-reference-XXXXXX";
  // mkdtemp replaces the X's in tmpl itself. The fallback is the shared /tmp, which close() has to
  // recognise and leave in place.
  dir_ = mkdtemp(tmpl) ? tmpl : "/tmp";
  // Has to come before the callbacks are installed: a core may call the environment callback from
  // within retro_set_environment, and that needs the instance and dir_.
  ReferenceCoreSlots::instance[slot_] = this;
  // A template argument must be a constant, so each slot needs its own branch; a larger kSlots
  // needs more of them.
  if (slot_ == 0)
    ReferenceCoreSlots::install<0>(api_);
  else
    ReferenceCoreSlots::install<1>(api_);
  api_->init();
  return true;
}

bool ReferenceCore::load(const std::vector<u8> &image) {
  if (!handle_) {
    error_ = "no core open";
    return false;
  }
  if (loaded_) {
    api_->unload_game();
    loaded_ = false;
  }
  // Copied into a member so that the bytes given to the core stay in place after this call.
  rom_ = image;
  GameInfo game{"game.sfc", rom_.data(), rom_.size(), nullptr};
  if (!api_->load_game(&game)) {
    error_ = "the core refused the ROM image";
    return false;
  }
  // Frontends ask for the timing after the load; some cores choose their
  // pixel format only then.
  SystemAvInfo av{};
  api_->get_system_av_info(&av);
  sample_rate_ = av.sample_rate;
  api_->set_controller_port_device(0, kDeviceJoypad);
  loaded_ = true;
  width_ = height_ = 0;
  frame_.clear();
  return true;
}

void ReferenceCore::run_frame(u16 pad1) {
  if (!loaded_) return;
  // Set before run(), during which the callbacks read the pad and count sound; audio_frames_ then
  // holds this frame's count alone.
  pad_ = pad1 & 0xFFF;
  audio_frames_ = 0;
  api_->run();
}

void ReferenceCore::on_video(const void *data, unsigned width, unsigned height, size_t pitch) {
  if (!data) return;  // a repeated frame: keep the last one

  width_ = (int)width;
  height_ = (int)height;
  frame_.resize((size_t)width * height);
  for (unsigned y = 0; y < height; y++) {
    // pitch is in bytes and may be larger than the row's pixels, so rows are found by pitch and
    // not by width.
    const u8 *row = (const u8 *)data + y * pitch;
    u32 *out = &frame_[(size_t)y * width];
    if (pixel_format_ == 1) {
      const u32 *p = (const u32 *)row;
      for (unsigned x = 0; x < width; x++) out[x] = p[x] & 0xFFFFFF;
      continue;
    }
    const u16 *p = (const u16 *)row;
    for (unsigned x = 0; x < width; x++) {
      const u32 v = p[x];
      u32 r, g, b;
      if (pixel_format_ == 2) {
        r = (v >> 11) & 31;
        g = (v >> 5) & 63;
        b = v & 31;
        // The top bits are repeated at the bottom so that full scale stays full: 63 gives 252 | 3
        // = 255, and 32 gives 128 | 2 = 130.
        g = (g << 2) | (g >> 4);
      } else {
        r = (v >> 10) & 31;
        g = (v >> 5) & 31;
        b = v & 31;
        // Five bits widen the same way: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
        g = (g << 3) | (g >> 2);
      }
      r = (r << 3) | (r >> 2);
      b = (b << 3) | (b >> 2);
      out[x] = r << 16 | g << 8 | b;
    }
  }
}

const u8 *ReferenceCore::wram() const {
  if (!loaded_) return nullptr;
  return (const u8 *)api_->get_memory_data(kMemorySystemRam);
}

size_t ReferenceCore::wram_size() const {
  if (!loaded_) return 0;
  return api_->get_memory_size(kMemorySystemRam);
}

// A repeated call does no harm: handle_ is null by then and the calls into the core are skipped.
// The instance is cleared after deinit, so callbacks made during it still find their object.
void ReferenceCore::close() {
  if (handle_) {
    if (loaded_) api_->unload_game();
    loaded_ = false;
    api_->deinit();
    // The cores keep global state that a second dlopen of the same file
    // would find half torn down; the library stays mapped for the process.
    ReferenceCoreSlots::instance[slot_] = nullptr;
    handle_ = nullptr;
  }
  delete api_;
  api_ = nullptr;
  slot_ = -1;
  if (!dir_.empty() && dir_ != "/tmp") {
    // With an error_code a failed removal is reported there and ignored, not thrown; the
    // destructor comes through here.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  dir_.clear();
}

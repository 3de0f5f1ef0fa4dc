// The audio device and the one audio lock shared by the emulation thread and
// the SDL audio thread.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "audio/apu.h"
#include "audio/audio_output.h"
#include "audio/audio_trace.h"
#include "audio/dsp.h"
#include "base/host_services.h"
#include "base/text.h"
#include "core/snes.h"
#include "host/desktop.h"
#include "host/host_report.h"
#include "host/ruk_config.h"

// Null until host_audio_create_lock runs and again after host_audio_close. The code here tests it
// before each use and goes on without locking when it is null.
SDL_mutex *g_audio_mutex;
SDL_AudioDeviceID g_audio_device;
u8 g_audio_channels = 2;
i32 g_frames_per_block;
i32 g_sdl_audio_mixer_volume = 128;

// The value is stored as given; host_mixer_volume is what brings a percentage into 0..128.
i32 host_set_mixer_volume(i32 volume) {
  return std::exchange(g_sdl_audio_mixer_volume, volume);
}
// 1 while refills draw on the DSP, 0 while they give silence until enough has piled up.
u8 g_audio_primed;
static i16 *s_audiobuffer;
// The part of the current block not yet played. When the two meet, the next pass of the fill loop
// makes a new block.
static u8 *s_audiobuffer_cur, *s_audiobuffer_end;
static i32 s_audio_rate;
static std::atomic<int> s_first_callback;

// The lock depth belongs to each thread, as do the producer flag and the stall memory below, so
// the sound thread's own unlocks do not make it wait for itself.
thread_local u32 g_apu_lock_depth;
thread_local u8 g_audio_producer_active;
thread_local u8 g_audio_consumer_stalled;
thread_local u32 g_audio_stalled_read;

i32 host_frames_per_block(i32 device_rate) {
  // One block is a sixtieth of a second, rounded to the nearest frame: 48000 gives 25,648,020 /
  // 32040 = 800, and 44100 gives 735.
  return (device_rate * 534 + 16020) / 32040;
}

i32 host_mixer_volume(i32 volume_percent) {
  if (volume_percent < 0) volume_percent = 0;
  if (volume_percent > 100) volume_percent = 100;
  // Adding 50 rounds to the nearest step: 33 percent gives 4274 / 100 = 42, and 100 percent gives
  // exactly 128.
  return (volume_percent * 128 + 50) / 100;
}

void host_audio_lock() {
  if (g_audio_mutex) SDL_LockMutex(g_audio_mutex);
  g_apu_lock_depth++;
}

void host_audio_unlock() {
  g_apu_lock_depth--;
  if (g_audio_mutex) SDL_UnlockMutex(g_audio_mutex);
  // The wait comes after the mutex is released and only at depth 0. Waiting with the lock held
  // would keep the callback from draining the very samples being waited for.
  if (g_apu_lock_depth == 0 && g_audio_producer_active) RtlAudioWaitForConsumer();
}

void host_install_services() {
  static const HostServices kDesktopServices = {
      .apu_lock = host_audio_lock,
      .apu_unlock = host_audio_unlock,
      .breadcrumb = host_report_breadcrumbv,
  };
  host_services_install(&kDesktopServices);
}

void host_audio_set_producer(bool on) {
  g_audio_producer_active = on;
}

static Dsp *current_dsp() {
  return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
}

// Holds the producing thread back until at most 4096 samples wait in the DSP's ring, which ties
// emulation to the pace of the sound device. It gives up after 250 ms without enough progress, so
// a device that has stopped cannot hang the emulator.
void HostWaitForAudioProducer() {
  if (!g_audio_producer_active || !current_dsp()) return;
  Uint32 start = SDL_GetTicks();
  for (;;) {
    if (g_audio_mutex) SDL_LockMutex(g_audio_mutex);
    g_apu_lock_depth++;
    // Fetched again under the lock on each pass, since the machine may have changed while the lock
    // was free.
    Dsp *dsp = current_dsp();
    u32 waiting = dsp ? dsp_available(dsp) : 0;
    u32 read = dsp ? dsp->ring.read : 0;
    g_apu_lock_depth--;
    if (g_audio_mutex) SDL_UnlockMutex(g_audio_mutex);
    if (g_apu_lock_depth == 0 && g_audio_producer_active) RtlAudioWaitForConsumer();
    if (waiting <= 4096) {
      g_audio_consumer_stalled = 0;
      return;
    }
    // After a wait that timed out, an unmoved read position means the consumer is still stuck, so
    // this returns at once instead of losing 250 ms at every unlock. Once the position moves,
    // normal waiting resumes.
    if (g_audio_consumer_stalled && read == g_audio_stalled_read) return;
    g_audio_consumer_stalled = 0;
    if (SDL_GetTicks() - start >= 250) {
      g_audio_consumer_stalled = 1;
      g_audio_stalled_read = read;
      return;
    }
    SDL_Delay(1);
  }
}

// One refill and copy loop; the caller holds no lock.
void host_audio_fill(u8 *stream, int len) {
  if (len <= 0) return;
  int expected = 0;
  // The exchange succeeds for the first call only, so the message is logged once.
  if (s_first_callback.compare_exchange_strong(expected, 1))
    host_report_breadcrumb("first audio callback (len=%d)", len);
  if (g_audio_mutex) SDL_LockMutex(g_audio_mutex);
  // Four bytes per frame: two channels of 16 bits. A block must have been prepared before this
  // runs, because with zero frames the loop below would never advance.
  int block_bytes = g_frames_per_block * 4;
  u8 *out = stream;
  int left = len;
  // Device requests and blocks need not line up. With 3200-byte blocks and a request for 4096, one
  // whole block and 896 bytes of the next are copied, and the other 2304 wait for the next call.
  while (left > 0) {
    if (s_audiobuffer_cur >= s_audiobuffer_end) {
      Dsp *dsp = current_dsp();
      u32 waiting = dsp ? dsp_available(dsp) : 0;
      // Starting takes more than 2135 waiting samples, but once started, rendering goes on until 3
      // or fewer are left. The gap keeps the sound from flickering between audio and silence when
      // the supply hovers near one limit.
      if (dsp && (g_audio_primed || waiting > 2135)) {
        g_audio_primed = 1;
        RtlRenderAudio(s_audiobuffer, g_frames_per_block, g_audio_channels);
        if (dsp_available(dsp) <= 3) g_audio_primed = 0;
      } else {
        memset(s_audiobuffer, 0, size_t(block_bytes));
        audio_trace_on_output_underflow(waiting, u32(g_frames_per_block));
      }
      s_audiobuffer_cur = (u8 *)s_audiobuffer;
      s_audiobuffer_end = s_audiobuffer_cur + block_bytes;
    }
    int n = int(s_audiobuffer_end - s_audiobuffer_cur);
    if (n > left) n = left;
    if (g_sdl_audio_mixer_volume >= 128) {
      memcpy(out, s_audiobuffer_cur, size_t(n));
    } else {
      // SDL mixes into what the buffer already holds, so it has to be silent first.
      memset(out, 0, size_t(n));
      SDL_MixAudioFormat(out, s_audiobuffer_cur, AUDIO_S16LSB, Uint32(n), g_sdl_audio_mixer_volume);
    }
    out += n;
    s_audiobuffer_cur += n;
    left -= n;
  }
  if (g_audio_mutex) SDL_UnlockMutex(g_audio_mutex);
}

static void SDLCALL AudioStreamCallback(void *, Uint8 *stream, int len) {
  host_audio_fill(stream, len);
}

bool host_audio_create_lock() {
  if (!g_audio_mutex) g_audio_mutex = SDL_CreateMutex();
  return g_audio_mutex != nullptr;
}

// Block of the given rate without a device (tests of the refill path).
void host_audio_prepare_block(i32 rate) {
  s_audio_rate = rate;
  g_frames_per_block = host_frames_per_block(rate);
  free(s_audiobuffer);
  // Two samples per frame: 800 frames take 1600 values, the 3200 bytes the fill loop counts on.
  s_audiobuffer = (i16 *)calloc(size_t(g_frames_per_block) * 2, sizeof(i16));
  // Equal pointers mark the block as used up, so the first callback refills it.
  s_audiobuffer_cur = s_audiobuffer_end = (u8 *)s_audiobuffer;
  g_audio_primed = 0;
}

namespace {

// The sound library of the system prints its own diagnostics when it finds no
// card; the one line that matters is ours. The error stream is pointed at
// /dev/null while SDL talks to it (start-up, one thread).
class QuietSoundLibrary {
 public:
  QuietSoundLibrary() {
    // Text already buffered is sent to the real error stream before that is redirected.
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    // Redirects only when the old stream was saved, as there would be no way back otherwise.
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0) close(null_fd);
  }
  ~QuietSoundLibrary() {
    if (saved_ < 0) return;
    // The desktop buffers the error stream: what the library wrote is still in
    // the buffer and must go to /dev/null before the stream is pointed back.
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

}  // namespace

bool host_audio_init_subsystem() {
  QuietSoundLibrary quiet;
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

bool host_audio_open() {
  int n;
  {
    QuietSoundLibrary quiet;
    n = SDL_GetNumAudioDevices(0);
  }
  host_report_breadcrumb("audio outputs: %d device(s)", n < 0 ? 0 : n);
  // SDL may return -1 when it cannot list devices; the loop then does not run.
  for (int i = 0; i < n && i < 8; i++)
    host_report_breadcrumb("audio output[%d]: %s", i, SDL_GetAudioDeviceName(i, 0));
  SDL_AudioSpec want = {}, have = {};
  want.freq = g_config.AudioFreq;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = g_config.AudioSamples;
  want.callback = AudioStreamCallback;
  {
    QuietSoundLibrary quiet;
    // Only the rate may differ from the request. SDL converts format and channels itself, so the
    // callback can rely on 16-bit stereo.
    g_audio_device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  }
  if (!g_audio_device) {
    host_report_breadcrumb("audio device open FAILED: %s", SDL_GetError());
    printf("Failed to open audio device: %s\n", terminal_escaped(SDL_GetError()).c_str());
    return false;
  }
  g_audio_channels = 2;
  // SDL opens a device paused, so the rate and the block are in place before the first callback.
  // Both use the rate obtained, not the one asked for.
  RtlAudioSetProducerWait(HostWaitForAudioProducer);
  RtlSetAudioOutputRate(have.freq);
  host_audio_prepare_block(have.freq);
  host_report_breadcrumb(
      "audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", have.freq,
      int(g_config.AudioFreq), int(have.channels), int(g_config.AudioSamples), g_frames_per_block);
  return true;
}

bool host_audio_is_open() {
  return g_audio_device != 0;
}

i32 host_audio_rate() {
  return g_audio_device ? s_audio_rate : 0;
}

void host_audio_pause(bool paused) {
  if (g_audio_device) SDL_PauseAudioDevice(g_audio_device, paused ? 1 : 0);
}

void host_audio_reset_buffering() {
  if (g_audio_mutex) SDL_LockMutex(g_audio_mutex);
  g_audio_primed = 0;
  // Drops the unplayed rest of the block. With the primed flag cleared too, silence follows until
  // the DSP has built up its reserve again.
  s_audiobuffer_end = s_audiobuffer_cur;
  if (g_audio_mutex) SDL_UnlockMutex(g_audio_mutex);
  if (g_apu_lock_depth == 0 && g_audio_producer_active) RtlAudioWaitForConsumer();
}

// The device goes first: closing it ends the callbacks, and only then may the mutex and the buffer
// they use be freed. The cleared pointers make a second call harmless.
void host_audio_close() {
  if (g_audio_device) {
    SDL_PauseAudioDevice(g_audio_device, 1);
    SDL_CloseAudioDevice(g_audio_device);
  }
  g_audio_device = 0;
  if (g_audio_mutex) SDL_DestroyMutex(g_audio_mutex);
  g_audio_mutex = nullptr;
  free(s_audiobuffer);
  s_audiobuffer = nullptr;
  s_audiobuffer_cur = s_audiobuffer_end = nullptr;
}

/*
 * Turns the argument vector into a HostArgs record in two steps. The parse takes out what it
 * recognises, packs the rest behind the program name, checks for clashing switches and then makes
 * the paths absolute. The caller next hands the shortened vector to the reject function, which
 * ends on the first leftover option or extra ROM. Messages and usage text go to the error stream,
 * and a false result means that the reason was printed, except when the parse is given a null
 * pointer.
 */
#include "host/host_args.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "host/host_paths.h"

const char kHostArgsOptionText[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

// What --help adds after the usage: how other SNES ROMs are played.
const char kHostArgsHelpText[] =
    "\n"
    "  TWK_PLAIN_ROMS=1  (testing) play other SNES ROMs too, as plain ROMs\n"
    "             (interpreter only, mods off, saves of their own).\n";

// Null until someone assigns it, so it has to be set before the parse to receive anything.
void (*g_host_coverage_configure)(i32 expose, i32 configured, i32 cmdline);

namespace {

const char *program_name(const char *program) {
  return (program && *program) ? program : "<game>";
}

void usage_after(const char *program) {
  fprintf(stderr, "usage: %s [options] [<rom>]\n\n",
          terminal_escaped(program_name(program)).c_str());
  fputs(kHostArgsOptionText, stderr);
}

// Makes *field absolute into buf, or leaves it pointing at the argument.
void make_absolute(const char **field, char (&buf)[kHostArgsPathSize]) {
  if (*field && korvane_abspath(*field, buf, sizeof buf)) *field = buf;
}

// The switches without a path. 1 when A is one (taken into ARGS), 0 when it
// is not, -1 when its value is wrong.
int take_flag(const char *a, HostArgs *args) {
  // Each row ties a spelling to a member of HostArgs, so a new plain switch needs just an i32
  // field and a row here. Two spellings may share a field, as the help ones do.
  static constexpr struct {
    const char *name;
    i32 HostArgs::*field;
  } kFlags[] = {
      {"--help", &HostArgs::help},
      {"-h", &HostArgs::help},
      {"--no-launcher", &HostArgs::no_launcher},
      {"--launcher", &HostArgs::launcher},
      {"--paused", &HostArgs::paused},
      {"--expose-coverage-mod", &HostArgs::expose_coverage_mod},
  };
  for (const auto &flag : kFlags) {
    if (!strcmp(a, flag.name)) {
      args->*flag.field = 1;
      return 1;
    }
  }
  // The 19 characters include the "=", so a bare "--coverage-capture" does not match here and is
  // left over as an unknown option.
  if (!strncmp(a, "--coverage-capture=", 19)) {
    const char *v = a + 19;
    if (!strcmp(v, "on"))
      args->coverage_capture = 1;
    else if (!strcmp(v, "off"))
      args->coverage_capture = 0;
    else {
      fputs("--coverage-capture requires on or off\n", stderr);
      return -1;
    }
    return 1;
  }
  return 0;
}

// Switches that cannot go together; false (with the usage) when two do.
bool check_combinations(const HostArgs *args, const char *program) {
  if (args->launcher && args->no_launcher) {
    fputs("--launcher and --no-launcher are mutually exclusive\n\n", stderr);
    usage_after(program);
    return false;
  }
  // A paused start waits for the pause key; a script runs unattended and
  // nobody would ever press it.
  if (args->paused && args->script_path) {
    fputs(
        "--paused cannot be used with --script: the script would wait for a pause key that "
        "nobody presses\n\n",
        stderr);
    usage_after(program);
    return false;
  }
  return true;
}

}  // namespace

void korvane_host_args_usage(const char *program, const char *extra) {
  usage_after(program);
  if (extra && *extra) fputs(extra, stderr);
}

void korvane_host_args_help(const char *program) {
  korvane_host_args_usage(program, kHostArgsHelpText);
  fflush(stderr);
}

bool korvane_host_args_parse(int *argc, char **argv, HostArgs *args) {
  if (!argc || !argv || !args) return false;
  memset(args, 0, sizeof *args);
  // Has to follow the memset, because the zero it leaves would read as "off" rather than "not
  // given".
  args->coverage_capture = -1;
  const char *program = (*argc > 0 && argv[0] && argv[0][0]) ? argv[0] : "<game>";
  const char *positional = nullptr;
  const char *rom_flag = nullptr;
  // Leftovers are packed in place: kept never runs ahead of i, so no unread argument is
  // overwritten. With "game --paused a.sfc --foo", "--foo" moves from index 3 to 1 and *argc
  // becomes 2.
  int kept = 1;
  int count = *argc;
  struct PathOption {
    const char *name;
    const char **field;
  };
  // The ROM flag goes to a local, not to the record, so that it can be compared with the
  // positional ROM after the loop. An option given twice keeps its last value.
  PathOption path_options[] = {{"--rom", &rom_flag},
                               {"--config", &args->config_path},
                               {"--script", &args->script_path},
                               {"--framedump", &args->framedump_dir},
                               {"--resume-state", &args->resume_state_path}};
  for (int i = 1; i < count; i++) {
    char *a = argv[i];
    if (!a) continue;
    const int flag = take_flag(a, args);
    if (flag < 0) return false;
    if (flag > 0) continue;
    bool matched = false;
    for (PathOption &o : path_options) {
      if (strcmp(a, o.name) != 0) continue;
      matched = true;
      // The next argument is taken as the path whatever it looks like: "--rom --paused" names a
      // file called "--paused" and does not pause.
      if (i + 1 >= count || !argv[i + 1]) {
        fprintf(stderr, "%s requires a path\n\n", o.name);
        usage_after(program);
        return false;
      }
      *o.field = argv[++i];
      break;
    }
    if (matched) continue;
    if (a[0] && a[0] != '-' && !positional) {
      positional = a;
      continue;
    }
    argv[kept++] = a;  // unknown option, empty argument or a second positional
  }
  argv[kept] = nullptr;
  *argc = kept;
  // Help wins over clashing switches, so it returns before they are checked. The ROM path is still
  // null then, the other paths are as typed, and the coverage hook has not been called.
  if (args->help) return true;
  if (!check_combinations(args, program)) return false;
  // Compares the two as typed, before they are made absolute; naming the same ROM both ways gives
  // no note.
  if (rom_flag && positional && strcmp(rom_flag, positional) != 0)
    fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n",
            terminal_escaped(rom_flag).c_str(), terminal_escaped(positional).c_str());
  args->rom_path = rom_flag ? rom_flag : positional;
  // From here on a path field may point into its own record, so a copied HostArgs would still
  // refer to the buffers of the first one. Options that were not given stay null.
  make_absolute(&args->rom_path, args->rom_abs);
  make_absolute(&args->config_path, args->config_abs);
  make_absolute(&args->script_path, args->script_abs);
  make_absolute(&args->framedump_dir, args->framedump_abs);
  make_absolute(&args->resume_state_path, args->resume_state_abs);
  if (g_host_coverage_configure)
    g_host_coverage_configure(args->expose_coverage_mod, -1, args->coverage_capture);
  return true;
}

bool korvane_host_args_reject_unknown(int argc, char **argv, const char *program,
                                      const char *extra) {
  // Expects the vector as the parse left it, where the first ROM is already gone and a plain word
  // can only be a surplus one. Empty arguments and a lone "-" match neither test below and pass.
  if (argc < 2 || !argv) return true;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (a && a[0] == '-' && a[1]) {
      fprintf(stderr, "unknown option: %s\n\n", terminal_escaped(a).c_str());
      korvane_host_args_usage(program, extra);
      return false;
    }
    // A second ROM: which one was meant cannot be guessed.
    if (a && a[0] && a[0] != '-') {
      fprintf(stderr, "more than one ROM given: %s is one too many\n\n",
              terminal_escaped(a).c_str());
      korvane_host_args_usage(program, extra);
      return false;
    }
  }
  return true;
}

// The launcher screens' frame loop on the launcher core's open window.
#pragma once

struct LauncherPlatform;
struct LauncherModel;
struct LauncherTheme;

// Sets up the immediate-mode interface on the open window, runs the frame
// loop until the model's exit code is set or the window is closed, tears the
// interface down and returns the exit code: 1 launch, 2 quit, 3 launch and
// relaunch. A window closed over a running game commits the mods selection
// and returns 1.
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model,
                         const LauncherTheme *theme);
// The toolkit the screens are drawn with: "Dear ImGui".
const char *launcher_backend_name();

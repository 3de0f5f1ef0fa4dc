// The end-to-end tests' virtual X server: the status a run reports.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/need_xvfb.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screenshots.h"

namespace {

// xvfb-run's own exit status can differ from its command's: here the command
// stops the server, and xvfb-run then fails to stop it again in its cleanup
// (its status is 1). The command's own status comes back, 0 as well as 3.
TEST(RunInXvfb, ReportsTheCommandsOwnStatusWhateverXvfbRunsCleanupDoes) {
  TWK_NEED_XVFB();
  ScratchDir dir("xvfb_status");
  for (int status : {0, 3}) {
    const std::string command =
        "sh -c 'server=$(cat /tmp/.X${DISPLAY#:}-lock); kill $server; "
        "while kill -0 $server 2>/dev/null; do sleep 0.05; done; exit " +
        std::to_string(status) + "'";
    EXPECT_EQ(run_in_xvfb(dir.path(), command, 60), status) << read_text(dir.file("out.txt"));
  }
}

}  // namespace

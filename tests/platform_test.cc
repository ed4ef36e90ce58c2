// What the platform layer does with the files it opens, where the
// programs' output cannot show it.
#include <gtest/gtest.h>

#include <fcntl.h>

#if defined(__linux__) && !defined(F_SETPIPE_SZ)
#error "pipes are widened through F_SETPIPE_SZ"
#endif

#ifdef F_SETPIPE_SZ
#include <unistd.h>

#include "platform.h"

namespace converter {
namespace {

// Whether this system lets a process give a pipe that much room at all.
bool pipes_may_widen() {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const bool widened = fcntl(ends[0], F_SETPIPE_SZ, platform::PIPE_BYTES) >= platform::PIPE_BYTES;
  close(ends[0]);
  close(ends[1]);
  return widened;
}

// Else a pipe's writer waits on every 64 KiB its reader takes: the input's
// reading end and the output's or the console's writing end alike.
TEST(Pipes, EitherEndGetsRoomForTheWriter) {
  if (!pipes_may_widen()) GTEST_SKIP() << "this system keeps pipes below the room asked for";
  for (const int end : {0, 1}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    platform::widen_pipe(ends[end]);
    EXPECT_GE(fcntl(ends[end], F_GETPIPE_SZ), platform::PIPE_BYTES) << "end " << end;
    close(ends[0]);
    close(ends[1]);
  }
}

}  // namespace
}  // namespace converter
#endif

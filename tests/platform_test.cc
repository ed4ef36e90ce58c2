// What the platform layer does with the files it opens, where the
// programs' output cannot show it.
#include <gtest/gtest.h>

#include <fcntl.h>

#if defined(__linux__) && !defined(F_SETPIPE_SZ)
#error "pipes are widened through F_SETPIPE_SZ"
#endif

#ifdef F_SETPIPE_SZ
#include <unistd.h>

#include <string>

#include "platform.h"

namespace converter {
namespace {

std::string descriptor_name(int fd) { return "/dev/fd/" + std::to_string(fd); }

// Whether this system lets a process give a pipe that much room at all.
bool pipes_may_widen() {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const bool widened = fcntl(ends[0], F_SETPIPE_SZ, platform::PIPE_BYTES) >= platform::PIPE_BYTES;
  close(ends[0]);
  close(ends[1]);
  return widened;
}

// Else the pipe's writer waits on every 64 KiB its reader takes.
TEST(Pipes, OpenWithRoomForTheWriter) {
  if (!pipes_may_widen()) GTEST_SKIP() << "this system keeps pipes below the room asked for";
  int input[2], output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  const int in = platform::open_input(descriptor_name(input[0]).c_str());
  ASSERT_GE(in, 0);
  EXPECT_GE(fcntl(in, F_GETPIPE_SZ), platform::PIPE_BYTES);
  int out = -1;
  ASSERT_EQ(platform::open_output(descriptor_name(output[1]).c_str(), in, &out), platform::OutputOpen::kOpened);
  EXPECT_GE(fcntl(out, F_GETPIPE_SZ), platform::PIPE_BYTES);
  for (const int fd : {in, out, input[0], input[1], output[0], output[1]}) close(fd);
}

// The progress lines on the standard output are much of what a run
// writes.
TEST(Pipes, AStandardOutputPipeIsWidenedToo) {
  if (!pipes_may_widen()) GTEST_SKIP() << "this system keeps pipes below the room asked for";
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  const int saved = dup(platform::STANDARD_OUTPUT);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(console[1], platform::STANDARD_OUTPUT), platform::STANDARD_OUTPUT);
  platform::widen_standard_output();
  const int room = fcntl(platform::STANDARD_OUTPUT, F_GETPIPE_SZ);
  dup2(saved, platform::STANDARD_OUTPUT);
  for (const int fd : {saved, console[0], console[1]}) close(fd);
  EXPECT_GE(room, platform::PIPE_BYTES);
}

}  // namespace
}  // namespace converter
#endif

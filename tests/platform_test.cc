// What the platform layer does with the files it opens, where the
// programs' output cannot show it.
#include <gtest/gtest.h>

#include <fcntl.h>

#ifdef F_SETPIPE_SZ
#include <unistd.h>

#include <string>

#include "platform.h"

namespace converter {
namespace {

std::string descriptor_name(int fd) { return "/dev/fd/" + std::to_string(fd); }

// Else the pipe's writer waits on every 64 KiB its reader takes.
TEST(Pipes, OpenWithRoomForTheWriter) {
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
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  const int saved = dup(platform::STANDARD_OUTPUT);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(console[1], platform::STANDARD_OUTPUT), platform::STANDARD_OUTPUT);
  platform::prepare_process();
  const int room = fcntl(platform::STANDARD_OUTPUT, F_GETPIPE_SZ);
  dup2(saved, platform::STANDARD_OUTPUT);
  for (const int fd : {saved, console[0], console[1]}) close(fd);
  EXPECT_GE(room, platform::PIPE_BYTES);
}

}  // namespace
}  // namespace converter
#endif

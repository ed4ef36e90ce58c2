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

// Else its writer waits on every 64 KiB that the program reads.
TEST(InputPipe, OpensWithRoomForItsWriter) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int input = platform::open_input(("/dev/fd/" + std::to_string(ends[0])).c_str());
  ASSERT_GE(input, 0);
  EXPECT_GE(fcntl(input, F_GETPIPE_SZ), platform::INPUT_PIPE_BYTES);
  close(input);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace converter
#endif

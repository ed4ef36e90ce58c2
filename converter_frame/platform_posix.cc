#include <fcntl.h>
#include <sched.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform.h"

namespace converter::platform {

void prepare_process() {
  // A console reader that goes away must not end the conversion.
  signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= STANDARD_ERROR; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free descriptor, which is this one.
      if (open("/dev/null", O_RDWR) != fd) return;
    }
  }
}

int open_input(const char* name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

OutputOpen open_output(const char* name, int input, int* fd_out) {
  // Not O_TRUNC: whether emptying is safe is known only once it is open.
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return OutputOpen::kCannotOpen;
  struct stat out, in;
  if (fstat(fd, &out) != 0 || fstat(input, &in) != 0) {
    close(fd);
    return OutputOpen::kCannotOpen;
  }
  if (S_ISREG(out.st_mode)) {
    if (S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      close(fd);
      return OutputOpen::kSameFileAsInput;
    }
    if (ftruncate(fd, 0) != 0) {
      close(fd);
      return OutputOpen::kCannotOpen;
    }
  }
  *fd_out = fd;
  return OutputOpen::kOpened;
}

ByteSource::Result read_file(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t n = read(fd, buffer, capacity);
    if (n > 0) return {ByteSource::Status::kData, static_cast<std::size_t>(n)};
    if (n == 0) return {ByteSource::Status::kEnd, 0};
    if (errno != EINTR) return {ByteSource::Status::kError, 0};
  }
}

bool write_file(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool close_file(int fd) { return close(fd) == 0; }

bool is_terminal(int fd) { return isatty(fd) == 1; }

long long regular_file_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

unsigned usable_processors() {
#ifdef __linux__
  // The mask, not the machine: taskset and container limits narrow it.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

ConsoleEncoding console_encoding(int fd) {
  if (!is_terminal(fd)) return ConsoleEncoding::kBytes;
  // Only the character type is taken from the user's locale, and only here.
  if (!std::setlocale(LC_CTYPE, "")) return ConsoleEncoding::kBytes;
  const char* codeset = nl_langinfo(CODESET);
  return codeset && std::strcmp(codeset, "UTF-8") == 0 ? ConsoleEncoding::kUtf8
                                                        : ConsoleEncoding::kBytes;
}

bool write_console_wide(int, const char16_t*, std::size_t) { return false; }

}  // namespace converter::platform

#include <fcntl.h>
#include <iconv.h>
#include <sched.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// Node's side of the files, in one place: these reach into Emscripten's
// NODERAWFS (FS.streams[fd].nfd, a stream's seekable), which no interface
// promises. Written against Emscripten 3.1.6, Debian's.
//
// Under Node the files are Node's own descriptors, and Emscripten's fstat
// and isatty see them through their names or not at all: every standard
// stream passes for a terminal of no known file. Node is asked instead. In
// a browser, where the files are Emscripten's own, its answers hold and
// nothing is a terminal.
EM_JS(int, node_is_terminal, (int fd), {
  if (typeof process != 'object' || typeof require != 'function') return 0;
  var stream = FS.streams[fd];
  return stream && stream.nfd !== undefined && require('tty').isatty(stream.nfd) ? 1 : 0;
});
// 1 with the status in `out` (mode, device, inode, device behind, size),
// -1 when Node cannot tell, 0 for a file that is not Node's.
EM_JS(int, node_file_status, (int fd, double* out), {
  if (typeof process != 'object' || typeof require != 'function') return 0;
  var stream = FS.streams[fd];
  if (!stream || stream.nfd === undefined) return 0;
  var st;
  try {
    st = require('fs').fstatSync(stream.nfd);
  } catch (e) {
    return -1;
  }
  var fields = [st.mode, st.dev, st.ino, st.rdev, st.size];
  for (var i = 0; i < fields.length; i++) HEAPF64[(out >> 3) + i] = fields[i];
  return 1;
});
// Emscripten takes every file opened by name for one to seek in, and so
// reads and writes a pipe or a terminal at an offset, which Node refuses.
EM_JS(void, node_seek_only_in_files, (int fd), {
  if (typeof process != 'object' || typeof require != 'function') return;
  var stream = FS.streams[fd];
  if (!stream || stream.nfd === undefined) return;
  try {
    var st = require('fs').fstatSync(stream.nfd);
    stream.seekable = st.isFile() || st.isBlockDevice();
  } catch (e) {
  }
});
// A pause of a millisecond, where the platform has no poll() for Node's
// descriptors.
EM_JS(void, node_pause, (), {
  try {
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
  } catch (e) {
  }
});
#endif

namespace converter::platform {
namespace {

int file_status(int fd, struct stat* st) {
#ifdef __EMSCRIPTEN__
  double fields[5];
  switch (node_file_status(fd, fields)) {
    case 1:
      *st = {};
      st->st_mode = static_cast<mode_t>(fields[0]);
      st->st_dev = static_cast<dev_t>(fields[1]);
      st->st_ino = static_cast<ino_t>(fields[2]);
      st->st_rdev = static_cast<dev_t>(fields[3]);
      st->st_size = static_cast<off_t>(fields[4]);
      return 0;
    case -1:
      return -1;
  }
#endif
  return fstat(fd, st);
}

// One file behind both: the same inode, or for a block device the same
// device behind two nodes.
bool same_file(const struct stat& a, const struct stat& b) {
  if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode) && a.st_rdev == b.st_rdev) return true;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor may come non-blocking from a parent that shares it. Full is
// not gone: wait until it takes bytes again; a reader that is gone shows
// as EPIPE on the next write.
bool wait_until_writable(int fd) {
#ifdef __EMSCRIPTEN__
  (void)fd;
  node_pause();
  return true;
#else
  pollfd waiting{fd, POLLOUT, 0};
  for (;;) {
    if (poll(&waiting, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
#endif
}

// Whether a write to `fd` that returned `n`, none of it taken, is to be
// tried again: after a signal, or once a full non-blocking pipe has room.
bool write_again(int fd, ssize_t n) {
  if (n < 0 && errno == EINTR) return true;
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable(fd);
}

}  // namespace

void prepare_process() {
  // A console reader that goes away must not end the conversion, nor may a
  // file size limit: either write fails and is handled like any other.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  for (int fd = 0; fd <= STANDARD_ERROR; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free descriptor, which is this one.
      if (open("/dev/null", O_RDWR) != fd) return;
    }
  }
}

bool take_arguments(int*, char***) { return true; }

// More room than the usual 64 KiB lets a pipe's writer run further
// ahead of its reader, so that each waits on the other less. Measured, as
// parts of the time with 64 KiB, at 64 KiB / 1 MiB / 4 MiB / 20 MB / 200 MB
// of input:
//   `cat corpus | molken /dev/stdin out`    1.0 / 0.93 / 0.89 / 0.89 / 0.82
//   the output file a pipe that cat reads  0.91 / 0.73 / 0.57 / 0.49 / 0.36
//   the standard output such a pipe        0.95 / 0.75 / 0.72 / 0.60 / 0.56
// Where the system refuses it, the pipe stays as it was.
void widen_pipe(int fd) {
#ifdef F_SETPIPE_SZ
  struct stat st;
  if (file_status(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int size = fcntl(fd, F_GETPIPE_SZ);
  if (size >= 0 && size < PIPE_BYTES) fcntl(fd, F_SETPIPE_SZ, PIPE_BYTES);
#else
  (void)fd;
#endif
}

bool same_fifo(const char* input_name, const char* output_name) {
  struct stat in, out;
  return stat(input_name, &in) == 0 && S_ISFIFO(in.st_mode) && stat(output_name, &out) == 0 &&
         same_file(in, out);
}

int open_input(const char* name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
#ifdef __EMSCRIPTEN__
  node_seek_only_in_files(fd);
#endif
  struct stat st;
  if (file_status(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool standard_output_is(int input) {
  struct stat out, in;
  return file_status(STANDARD_OUTPUT, &out) == 0 && S_ISREG(out.st_mode) &&
         file_status(input, &in) == 0 && same_file(in, out);
}

bool shares_standard_output(int output) {
  struct stat out, console;
  return file_status(output, &out) == 0 && file_status(STANDARD_OUTPUT, &console) == 0 &&
         same_file(out, console);
}

OutputOpen open_output(const char* name, int input, int* fd_out) {
  // Not O_TRUNC: whether emptying is safe is known only once it is open.
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return OutputOpen::kCannotOpen;
#ifdef __EMSCRIPTEN__
  node_seek_only_in_files(fd);
#endif
  struct stat out, in, console;
  if (file_status(fd, &out) != 0 || file_status(input, &in) != 0) {
    close(fd);
    return OutputOpen::kCannotOpen;
  }
  // A character device (/dev/null) may well be both.
  OutputOpen refused = OutputOpen::kOpened;
  if (!S_ISCHR(out.st_mode) && same_file(in, out)) {
    refused = OutputOpen::kSameFileAsInput;
  } else if (S_ISREG(out.st_mode) && file_status(STANDARD_OUTPUT, &console) == 0 &&
             same_file(console, out)) {
    refused = OutputOpen::kSameFileAsStandardOutput;
  }
  if (refused != OutputOpen::kOpened) {
    close(fd);
    return refused;
  }
  *fd_out = fd;
  return OutputOpen::kOpened;
}

// An empty file is not truncated, only touched: its times become the
// current time, as a truncation's would, for make and its kind compare
// them. File systems, ext4 among them, take a truncated file for one being
// rewritten and write it back whole when it is closed (measured: 1 to 3 ms
// at the close of a new 26 MB output).
bool empty_output(int fd) {
  struct stat out;
  if (file_status(fd, &out) != 0) return false;
  if (!S_ISREG(out.st_mode)) return true;
#ifdef __EMSCRIPTEN__
  // Its futimens sets no time that holds; the truncation sets the times.
  return ftruncate(fd, 0) == 0;
#else
  return (out.st_size == 0 && futimens(fd, nullptr) == 0) || ftruncate(fd, 0) == 0;
#endif
}

ByteSource::Result read_file(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t n = read(fd, buffer, capacity);
    if (n > 0) return {ByteSource::Status::kData, static_cast<std::size_t>(n)};
    if (n == 0) return {ByteSource::Status::kEnd, 0};
    if (errno != EINTR) return {ByteSource::Status::kError, 0};
  }
}

ByteSource::Result read_file_at(int fd, std::uint64_t offset, char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t n = pread(fd, buffer, capacity, static_cast<off_t>(offset));
    if (n > 0) return {ByteSource::Status::kData, static_cast<std::size_t>(n)};
    if (n == 0) return {ByteSource::Status::kEnd, 0};
    if (errno != EINTR) return {ByteSource::Status::kError, 0};
  }
}

std::size_t write_file(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    ssize_t n = write(fd, data + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (!write_again(fd, n)) {
      break;
    }
  }
  return written;
}

std::size_t write_file_gathered(int fd, const char* data, std::size_t first, const char* more, std::size_t second) {
  iovec pieces[2] = {{const_cast<char*>(data), first}, {const_cast<char*>(more), second}};
  iovec* piece = pieces;
  int count = 2;
  std::size_t written = 0;
  while (count > 0) {
    if (piece->iov_len == 0) {
      ++piece;
      --count;
      continue;
    }
    ssize_t n = writev(fd, piece, count);
    if (n <= 0) {
      if (!write_again(fd, n)) break;
      continue;
    }
    written += static_cast<std::size_t>(n);
    // A part taken: the rest goes on from where it stopped.
    for (std::size_t left = static_cast<std::size_t>(n); left > 0 && count > 0;) {
      const std::size_t took = left < piece->iov_len ? left : piece->iov_len;
      piece->iov_base = static_cast<char*>(piece->iov_base) + took;
      piece->iov_len -= took;
      left -= took;
      if (piece->iov_len == 0) {
        ++piece;
        --count;
      }
    }
  }
  return written;
}

bool close_file(int fd) { return close(fd) == 0; }

bool is_terminal(int fd) {
#ifdef __EMSCRIPTEN__
  return node_is_terminal(fd) == 1;
#else
  return isatty(fd) == 1;
#endif
}

long long regular_file_size(int fd) {
  struct stat st;
  if (file_status(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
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

bool write_console_text(int fd, const ConsoleUnit* text, std::size_t units) {
  return write_file(fd, text, units) == units;
}

Cp932Decoder::~Cp932Decoder() {
  if (converter_) iconv_close(static_cast<iconv_t>(converter_));
}

bool Cp932Decoder::open() {
  const iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  converter_ = converter;
  return true;
}

Cp932Decoder::Stop Cp932Decoder::decode(std::string_view* text, ConsoleUnit* out,
                                        std::size_t capacity, std::size_t* units) {
  // iconv() only reads its input, whatever its type says.
  char* in = const_cast<char*>(text->data());
  std::size_t in_left = text->size();
  char* at = out;
  std::size_t out_left = capacity;
  const std::size_t result = iconv(static_cast<iconv_t>(converter_), &in, &in_left, &at, &out_left);
  const int error = errno;
  text->remove_prefix(text->size() - in_left);
  *units = static_cast<std::size_t>(at - out);
  if (result != static_cast<std::size_t>(-1)) return Stop::kEnd;
  // EILSEQ, or EINVAL for a character cut off at the end.
  return error == E2BIG ? Stop::kFull : Stop::kInvalid;
}

void write_name(OutputStream& err, const char* name) { err.write(name); }

}  // namespace converter::platform

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>
#include <cstdio>

#include "platform.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace converter::platform {
namespace {

HANDLE os_handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool is_console(int fd) {
  DWORD mode;
  return _isatty(fd) && GetConsoleMode(os_handle(fd), &mode);
}

}  // namespace

void prepare_process() {
  // The frame writes CR LF itself; text mode would double every CR.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // ESC [1A moves the cursor only where the console interprets sequences.
  for (int fd : {STANDARD_OUTPUT, STANDARD_ERROR}) {
    DWORD mode;
    HANDLE handle = os_handle(fd);
    if (GetConsoleMode(handle, &mode)) SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

int open_input(const char* name) {
  int fd = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return -1;
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR)) {
    _close(fd);
    return -1;
  }
  return fd;
}

OutputOpen open_output(const char* name, int input, int* fd_out) {
  // Not _O_TRUNC: whether emptying is safe is known only once it is open.
  int fd = _open(name, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return OutputOpen::kCannotOpen;
  HANDLE out = os_handle(fd);
  if (GetFileType(out) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION a, b;
    if (GetFileType(os_handle(input)) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(os_handle(input), &b) &&
        a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
        a.nFileIndexLow == b.nFileIndexLow) {
      _close(fd);
      return OutputOpen::kSameFileAsInput;
    }
    if (_chsize_s(fd, 0) != 0) {
      _close(fd);
      return OutputOpen::kCannotOpen;
    }
  }
  *fd_out = fd;
  return OutputOpen::kOpened;
}

ByteSource::Result read_file(int fd, char* buffer, std::size_t capacity) {
  const unsigned int ask = capacity > INT_MAX ? INT_MAX : static_cast<unsigned int>(capacity);
  const int n = _read(fd, buffer, ask);
  if (n > 0) return {ByteSource::Status::kData, static_cast<std::size_t>(n)};
  if (n == 0) return {ByteSource::Status::kEnd, 0};
  return {ByteSource::Status::kError, 0};
}

bool write_file(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const unsigned int ask = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
    const int n = _write(fd, data, ask);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool close_file(int fd) { return _close(fd) == 0; }

bool is_terminal(int fd) { return _isatty(fd) != 0; }

long long regular_file_size(int fd) {
  struct _stat64 st;
  if (GetFileType(os_handle(fd)) != FILE_TYPE_DISK || _fstat64(fd, &st) != 0 ||
      !(st.st_mode & _S_IFREG)) {
    return -1;
  }
  return static_cast<long long>(st.st_size);
}

unsigned usable_processors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

ConsoleEncoding console_encoding(int fd) {
  return is_console(fd) ? ConsoleEncoding::kWide : ConsoleEncoding::kBytes;
}

bool write_console_wide(int fd, const char16_t* text, std::size_t units) {
  DWORD written = 0;
  return WriteConsoleW(os_handle(fd), reinterpret_cast<const wchar_t*>(text),
                       static_cast<DWORD>(units), &written, nullptr) &&
         written == units;
}

}  // namespace converter::platform

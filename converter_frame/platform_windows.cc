#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform.h"
#include "wide_text.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace converter::platform {
namespace {

HANDLE os_handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

constexpr UINT CP932 = 932;

// Every name comes from the command line, which holds at most 32767 units.
constexpr std::size_t MAX_NAME_UNITS = 32768;

// `name` (WTF-8) as a terminated UTF-16 name in `wide`; false when too long.
bool wide_name(const char* name, wchar_t (&wide)[MAX_NAME_UNITS], std::size_t* units = nullptr) {
  const std::size_t n = wtf8_to_utf16(name, reinterpret_cast<char16_t*>(wide), MAX_NAME_UNITS - 1);
  if (n == WTF8_TOO_LONG) return false;
  wide[n] = L'\0';
  if (units) *units = n;
  return true;
}

// One file on disk behind both handles.
bool same_disk_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileType(a) == FILE_TYPE_DISK && GetFileType(b) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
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

// A pipe's room is set where it is made.
void widen_pipe(int) {}

bool take_arguments(int* argc, char*** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return false;
  std::size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += wtf8_size_bound(std::wcslen(wide[i])) + 1;
  // They live as long as the process. From malloc, as nothing here may
  // throw.
  const std::size_t pointers = static_cast<std::size_t>(count) + 1;
  char** names = static_cast<char**>(std::malloc(pointers * sizeof(char*) + bytes));
  if (!names) {
    LocalFree(wide);
    return false;
  }
  char* at = reinterpret_cast<char*>(names + pointers);
  for (int i = 0; i < count; ++i) {
    names[i] = at;
    at += utf16_to_wtf8({reinterpret_cast<const char16_t*>(wide[i]), std::wcslen(wide[i])}, at);
    *at++ = '\0';
  }
  names[count] = nullptr;
  LocalFree(wide);
  *argc = count;
  *argv = names;
  return true;
}

// Windows has no FIFOs that a name could lead to twice.
bool same_fifo(const char*, const char*) { return false; }

int open_input(const char* name) {
  wchar_t wide[MAX_NAME_UNITS];
  if (!wide_name(name, wide)) return -1;
  int fd = _wopen(wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return -1;
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR)) {
    _close(fd);
    return -1;
  }
  return fd;
}

bool standard_output_is(int input) {
  return same_disk_file(os_handle(STANDARD_OUTPUT), os_handle(input));
}

// Pipes and devices cannot be told apart here, so any two of one kind count
// as one.
bool shares_standard_output(int output) {
  const HANDLE out = os_handle(output);
  const HANDLE console = os_handle(STANDARD_OUTPUT);
  const DWORD type = GetFileType(out);
  if (type == FILE_TYPE_DISK) return same_disk_file(out, console);
  return type == GetFileType(console);
}

OutputOpen open_output(const char* name, int input, int* fd_out) {
  wchar_t wide[MAX_NAME_UNITS];
  if (!wide_name(name, wide)) return OutputOpen::kCannotOpen;
  // Not _O_TRUNC: whether emptying is safe is known only once it is open.
  int fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return OutputOpen::kCannotOpen;
  HANDLE out = os_handle(fd);
  if (GetFileType(out) == FILE_TYPE_DISK) {
    OutputOpen refused = OutputOpen::kOpened;
    if (same_disk_file(out, os_handle(input))) {
      refused = OutputOpen::kSameFileAsInput;
    } else if (same_disk_file(out, os_handle(STANDARD_OUTPUT))) {
      refused = OutputOpen::kSameFileAsStandardOutput;
    }
    if (refused != OutputOpen::kOpened) {
      _close(fd);
      return refused;
    }
  }
  *fd_out = fd;
  return OutputOpen::kOpened;
}

bool empty_output(int fd) { return GetFileType(os_handle(fd)) != FILE_TYPE_DISK || _chsize_s(fd, 0) == 0; }

ByteSource::Result read_file(int fd, char* buffer, std::size_t capacity) {
  const unsigned int ask = capacity > INT_MAX ? INT_MAX : static_cast<unsigned int>(capacity);
  const int n = _read(fd, buffer, ask);
  if (n > 0) return {ByteSource::Status::kData, static_cast<std::size_t>(n)};
  if (n == 0) return {ByteSource::Status::kEnd, 0};
  return {ByteSource::Status::kError, 0};
}

// An offset in the OVERLAPPED reads there on a handle opened for plain
// reads too, and each call names its own.
ByteSource::Result read_file_at(int fd, std::uint64_t offset, char* buffer, std::size_t capacity) {
  const DWORD ask = capacity > INT_MAX ? INT_MAX : static_cast<DWORD>(capacity);
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (ReadFile(os_handle(fd), buffer, ask, &got, &at)) {
    if (got > 0) return {ByteSource::Status::kData, static_cast<std::size_t>(got)};
    return {ByteSource::Status::kEnd, 0};
  }
  if (GetLastError() == ERROR_HANDLE_EOF) return {ByteSource::Status::kEnd, 0};
  return {ByteSource::Status::kError, 0};
}

std::size_t write_file(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const std::size_t left = size - written;
    const unsigned int ask = left > INT_MAX ? INT_MAX : static_cast<unsigned int>(left);
    const int n = _write(fd, data + written, ask);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

// Never asked for here (GATHERED_WRITES is false): the streams copy instead.
std::size_t write_file_gathered(int fd, const char* data, std::size_t first, const char* more, std::size_t second) {
  const std::size_t written = write_file(fd, data, first);
  return written == first ? written + write_file(fd, more, second) : written;
}

bool close_file(int fd) { return _close(fd) == 0; }

// A console window only: _isatty() holds for any character device, NUL
// too, and `> NUL`, the usual way to silence a program, takes the progress
// as a file would, as /dev/null does elsewhere.
bool is_terminal(int fd) {
  DWORD mode;
  return _isatty(fd) && GetConsoleMode(os_handle(fd), &mode);
}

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
  return is_terminal(fd) ? ConsoleEncoding::kWide : ConsoleEncoding::kBytes;
}

bool write_console_wide(int fd, const char16_t* text, std::size_t units) {
  DWORD written = 0;
  return WriteConsoleW(os_handle(fd), reinterpret_cast<const wchar_t*>(text),
                       static_cast<DWORD>(units), &written, nullptr) &&
         written == units;
}

bool write_console_text(int fd, const ConsoleUnit* text, std::size_t units) {
  return write_console_wide(fd, text, units);
}

Cp932Decoder::~Cp932Decoder() = default;

bool Cp932Decoder::open() { return IsValidCodePage(CP932) != 0; }

// A character at a time: with MB_ERR_INVALID_CHARS a longer call tells only
// that something is wrong, not where, and without it a wrong byte would
// show as the code page's default character, which reads as text.
Cp932Decoder::Stop Cp932Decoder::decode(std::string_view* text, ConsoleUnit* out,
                                        std::size_t capacity, std::size_t* units) {
  Stop stop = Stop::kEnd;
  std::size_t at = 0;
  std::size_t written = 0;
  while (at < text->size()) {
    const std::size_t length = IsDBCSLeadByteEx(CP932, static_cast<BYTE>((*text)[at])) ? 2 : 1;
    if (length > text->size() - at) {
      stop = Stop::kInvalid;
      break;
    }
    if (written == capacity) {
      stop = Stop::kFull;
      break;
    }
    const int n = MultiByteToWideChar(CP932, MB_ERR_INVALID_CHARS, text->data() + at,
                                      static_cast<int>(length), reinterpret_cast<wchar_t*>(out + written),
                                      static_cast<int>(capacity - written));
    if (n <= 0) {
      stop = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? Stop::kFull : Stop::kInvalid;
      break;
    }
    at += length;
    written += static_cast<std::size_t>(n);
  }
  text->remove_prefix(at);
  *units = written;
  return stop;
}

void write_name(OutputStream& err, const char* name) {
  wchar_t wide[MAX_NAME_UNITS];
  std::size_t units = 0;
  if (!wide_name(name, wide, &units)) {
    err.write(name);
    return;
  }
  if (console_encoding(STANDARD_ERROR) == ConsoleEncoding::kWide) {
    err.flush();
    write_console_wide(STANDARD_ERROR, reinterpret_cast<const char16_t*>(wide), units);
    return;
  }
  // Only where no character is lost or replaced by a look-alike; a UTF-8
  // code page takes no such check and gets the name as it is.
  char ansi[2 * MAX_NAME_UNITS];
  BOOL replaced = FALSE;
  const int bytes = units == 0 ? 0
                               : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide,
                                                     static_cast<int>(units), ansi, sizeof ansi,
                                                     nullptr, &replaced);
  if (bytes > 0 && !replaced) {
    err.write({ansi, static_cast<std::size_t>(bytes)});
  } else {
    err.write(name);
  }
}

}  // namespace converter::platform

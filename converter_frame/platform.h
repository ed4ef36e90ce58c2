// The little the frame needs from the operating system. Files are C runtime
// descriptors, opened for binary I/O: the frame does the text conventions.
#ifndef CONVERTER_FRAME_PLATFORM_H_
#define CONVERTER_FRAME_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "line_reader.h"
#include "output_stream.h"

namespace converter::platform {

inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

// Before any output: binary standard streams, a closed pipe and a file
// size limit that are not fatal (the write fails instead), and descriptors 0
// to 2 held open so no file can take their place.
void prepare_process();

// The arguments as the frame reads them. POSIX: as given. Windows: taken
// from the wide command line, each name in WTF-8, so that none is replaced
// by a look-alike. False when there is no memory for them.
bool take_arguments(int* argc, char*** argv);

// Whether both names lead to one FIFO. Opening a FIFO for reading waits for
// a writer, so this is decided before the input is opened.
bool same_fifo(const char* input_name, const char* output_name);

// A descriptor for reading `name`, or -1 when it is missing, unreadable or
// not a file that can be read as text (a directory).
int open_input(const char* name);

// Whether the standard output is the same regular file as the open `input`.
bool standard_output_is(int input);

// Whether the open `output` is the standard output's own pipe, device or
// file, so that bytes written to either interleave on it.
bool shares_standard_output(int output);

enum class OutputOpen { kOpened, kCannotOpen, kSameFileAsInput, kSameFileAsStandardOutput };
// Opens `name` for writing, as it is: refused when it is the same file as
// the open `input` (any kind but a character device) or the same regular
// file as the standard output; *fd is set only for kOpened.
OutputOpen open_output(const char* name, int input, int* fd);
// Gives `fd`, where it is a pipe, PIPE_BYTES of room on Linux, where the
// system allows it; a pipe is never narrowed, and any other file is left
// as it is.
void widen_pipe(int fd);
inline constexpr int PIPE_BYTES = 1024 * 1024;
// Empties the output that open_output() opened, where it is a file; false
// when that fails.
bool empty_output(int fd);

ByteSource::Result read_file(int fd, char* buffer, std::size_t capacity);
// The same at `offset` of a regular file, from any number of threads at
// once. Whether the file's place moves differs by system.
ByteSource::Result read_file_at(int fd, std::uint64_t offset, char* buffer, std::size_t capacity);
// Writes the `size` bytes and returns `size`, or how many it wrote before a
// write failed.
std::size_t write_file(int fd, const char* data, std::size_t size);
// Whether write_file_gathered issues its two pieces as one write (writev),
// as write_file would issue them lying together.
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
inline constexpr bool GATHERED_WRITES = false;
#else
inline constexpr bool GATHERED_WRITES = true;
#endif
// The `first` bytes at `data` and then the `second` at `more`, returning
// how many of them it wrote, as write_file does.
std::size_t write_file_gathered(int fd, const char* data, std::size_t first, const char* more, std::size_t second);
bool close_file(int fd);
bool is_terminal(int fd);
// The size of the regular file behind `fd`, or -1 for anything else (a
// pipe, a FIFO, a device), whose size is not known before it is read.
long long regular_file_size(int fd);
// How many processors this process may run on (its affinity mask), at least 1.
unsigned usable_processors();

enum class ConsoleEncoding { kBytes, kUtf8, kWide };
// How Shift-JIS text is best shown on `fd`: as its own bytes (a file, a
// pipe, or a terminal under any other locale), as UTF-8 (a terminal under a
// UTF-8 locale), or through the console's wide-character output (a Windows
// console, whatever its code page).
ConsoleEncoding console_encoding(int fd);
// Writes UTF-16 text to the console behind `fd`, for kWide only.
bool write_console_wide(int fd, const char16_t* text, std::size_t units);

// Text in the units the console takes where console_encoding() is not
// kBytes: UTF-8 bytes on POSIX (kUtf8), UTF-16 units on Windows (kWide).
#ifdef _WIN32
using ConsoleUnit = char16_t;
#else
using ConsoleUnit = char;
#endif
// The most units one byte of code page 932 becomes: a character is one or
// two bytes and lies in the Basic Multilingual Plane, and U+FFFD stands for
// one byte.
inline constexpr std::size_t CONSOLE_UNITS_PER_CP932_BYTE = sizeof(ConsoleUnit) == 1 ? 3 : 1;
// Writes `units` units of text to the console behind `fd`.
bool write_console_text(int fd, const ConsoleUnit* text, std::size_t units);

// The platform's own decoder of code page 932 text into console units:
// glibc's iconv ("CP932"), Windows' MultiByteToWideChar(932).
class Cp932Decoder {
 public:
  Cp932Decoder() = default;
  ~Cp932Decoder();
  Cp932Decoder(const Cp932Decoder&) = delete;
  Cp932Decoder& operator=(const Cp932Decoder&) = delete;

  // False where the platform cannot decode it: a static program cannot load
  // iconv's modules.
  bool open();

  enum class Stop {
    kEnd,      // all of the text is decoded
    kFull,     // the next character does not fit
    kInvalid,  // the next byte starts no character, or one that the text cuts off
  };
  // Decodes from the front of *text into `out`, at most `capacity` units,
  // takes what it decoded off *text and sets *units to the units written.
  // Only after open().
  Stop decode(std::string_view* text, ConsoleUnit* out, std::size_t capacity, std::size_t* units);

 private:
  void* converter_ = nullptr;
};

// Writes a file name from the command line into a message on `err`, the
// error stream: POSIX its bytes as given; Windows through the console's
// wide-character output, or else in the ANSI code page when every character
// has its own there, or else as UTF-8.
void write_name(OutputStream& err, const char* name);

}  // namespace converter::platform

#endif  // CONVERTER_FRAME_PLATFORM_H_

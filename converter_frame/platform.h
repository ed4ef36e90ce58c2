// The little the frame needs from the operating system. Files are C runtime
// descriptors, opened for binary I/O: the frame does the text conventions.
#ifndef CONVERTER_FRAME_PLATFORM_H_
#define CONVERTER_FRAME_PLATFORM_H_

#include <cstddef>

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
// Opens `name` for writing, empty. Nothing is truncated when it is the same
// file as the open `input` (any kind but a character device) or the same
// regular file as the standard output; *fd is set only for kOpened.
OutputOpen open_output(const char* name, int input, int* fd);

ByteSource::Result read_file(int fd, char* buffer, std::size_t capacity);
// Writes the `size` bytes and returns `size`, or how many it wrote before a
// write failed.
std::size_t write_file(int fd, const char* data, std::size_t size);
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

// Writes a file name from the command line into a message on `err`, the
// error stream: POSIX its bytes as given; Windows through the console's
// wide-character output, or else in the ANSI code page when every character
// has its own there, or else as UTF-8.
void write_name(OutputStream& err, const char* name);

}  // namespace converter::platform

#endif  // CONVERTER_FRAME_PLATFORM_H_

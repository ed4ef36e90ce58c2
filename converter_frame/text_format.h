// Text conventions shared by every stream the converters touch.
//
// Files are DOS text: lines end in CR LF on disk, a lone LF also ends a line,
// a CR not followed by LF is an ordinary byte, and the byte 0x1A ends the
// input (it and everything after it are never read). Inside the programs a
// line is at most MAX_LINE_BYTES bytes, ends in a single LF when the input
// had a line end there, and its content stops at the first NUL byte. Every
// LF written to a file or the console goes out as CR LF; nothing else is
// changed and nothing is appended on close.
//
// A field is a run of bytes up to the next separator; the separators are
// space and tab, nothing else.
#ifndef CONVERTER_FRAME_TEXT_FORMAT_H_
#define CONVERTER_FRAME_TEXT_FORMAT_H_

#include <cstddef>

namespace converter {

inline constexpr std::size_t MAX_LINE_BYTES = 1021;
// What the frame hands the reader: the line and its terminator.
inline constexpr std::size_t LINE_BUFFER_SIZE = MAX_LINE_BYTES + 1;
// Bytes behind every line the reader hands out that may be read, and behind
// every reserved stretch of an output buffer that may be written, so that
// short copies move whole chunks instead of branching on their length.
inline constexpr std::size_t COPY_SLACK = 128;

// Receives a line's first field, which is never longer than the line, and
// its NUL, with COPY_SLACK bytes to spare.
inline constexpr std::size_t FIRST_FIELD_BUFFER_SIZE = 1024 + COPY_SLACK;

inline constexpr char LINE_END = '\n';
inline constexpr char CARRIAGE_RETURN = '\r';
inline constexpr char END_OF_INPUT = 0x1A;
// Space and tab, in that order; nothing else separates fields.
inline constexpr char FIELD_SEPARATORS[] = " \t";

// Block sizes for file and console I/O; large enough that the per-call cost
// of the system vanishes against the copying.
inline constexpr std::size_t READ_BLOCK_SIZE = 256 * 1024;
inline constexpr std::size_t WRITE_BLOCK_SIZE = 256 * 1024;
// Where those blocks begin: the kernel copies to and from a buffer a few
// bytes past a page boundary several times slower.
inline constexpr std::size_t IO_BUFFER_ALIGNMENT = 4096;

}  // namespace converter

#endif  // CONVERTER_FRAME_TEXT_FORMAT_H_

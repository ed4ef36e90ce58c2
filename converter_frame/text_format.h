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

inline constexpr char LINE_END = '\n';
inline constexpr char CARRIAGE_RETURN = '\r';
inline constexpr char END_OF_INPUT = 0x1A;
// Space and tab, in that order; nothing else separates fields.
inline constexpr char FIELD_SEPARATORS[] = " \t";

}  // namespace converter

#endif  // CONVERTER_FRAME_TEXT_FORMAT_H_

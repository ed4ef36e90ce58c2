// Every text the frame writes to the console: the messages on the error
// stream and the progress line on the standard output. A message naming a
// file is its prefix, the name as given, and its suffix.
#ifndef CONVERTER_FRAME_MESSAGES_H_
#define CONVERTER_FRAME_MESSAGES_H_

#include <string_view>

namespace converter {

// "The number of parameters is wrong", in Shift-JIS half-width katakana
// (spelled in bytes whatever the encoding of this file); the argument count
// and a line end follow, then the profile's usage text.
inline constexpr char ARGUMENT_COUNT_MESSAGE[] =
    "\xCA\xDF\xD7\xD2\xC0\xC9\x20\xB6\xBD\xDE\xB6\xDE\x20\xC1\xB6\xDE\xB2\xCF\xBD\x2E\x20";

struct FileMessage {
  std::string_view prefix;
  std::string_view suffix;
};

inline constexpr FileMessage CANNOT_OPEN_INPUT = {"Can't open infile '", "'.\n"};
inline constexpr FileMessage CANNOT_OPEN_OUTPUT = {"can't open outfile '", "'.\n"};
inline constexpr FileMessage OUTPUT_IS_INPUT = {"outfile '", "' is the same file as infile.\n"};
inline constexpr FileMessage CANNOT_WRITE_OUTPUT = {"can't write outfile '", "'.\n"};
inline constexpr FileMessage CANNOT_READ_INPUT = {"Can't read infile '", "'.\n"};
inline constexpr FileMessage STANDARD_OUTPUT_IS_INPUT = {"standard output is the same file as infile '",
                                                         "'.\n"};
inline constexpr FileMessage OUTPUT_IS_STANDARD_OUTPUT = {"outfile '",
                                                          "' is the same file as standard output.\n"};

// Written without the run's buffers, which are what could not be had.
inline constexpr std::string_view NOT_ENOUGH_MEMORY = "not enough memory.\n";

// What --version writes behind the program's own name and version.
inline constexpr std::string_view VERSION_SUFFIX =
    ", " CONVERTER_PACKAGE_NAME " " CONVERTER_PROJECT_VERSION "\n";

// The progress line: cursor up one line, the record's first field, then 20
// blanks over what is left of a longer field before it.
inline constexpr std::string_view PROGRESS_PREFIX = "\x1B[1A";
inline constexpr std::string_view PROGRESS_SUFFIX = "                    \n";

}  // namespace converter

#endif  // CONVERTER_FRAME_MESSAGES_H_

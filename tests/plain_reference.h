// What the programs compute, stated one byte at a time for clarity and
// nothing else: the text conventions, the line cut, the progress line and
// both record conversions. The unit tests and the fuzz targets hold the
// programs' own code to these; nothing here is shared with that code.
#ifndef TESTS_PLAIN_REFERENCE_H_
#define TESTS_PLAIN_REFERENCE_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace plain {

inline constexpr std::size_t MAX_LINE_BYTES = 1021;

inline bool is_separator(char byte) { return byte == ' ' || byte == '\t'; }

// The bytes as a DOS text stream reads them: nothing from the first 0x1A
// on, and each CR LF as one LF; a lone CR and a lone LF stay as they are.
inline std::string text_as_read(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
    const bool cr_of_cr_lf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
    if (!cr_of_cr_lf) text += bytes[i];
  }
  return text;
}

// The lines of `bytes` as the reader delivers them: bytes of the text as
// read are stored until an LF has been stored or MAX_LINE_BYTES have, and
// the end of the text ends the last line; a line's content stops at its
// first NUL.
inline std::vector<std::string> lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string stored;
  const auto deliver = [&] {
    lines.push_back(stored.substr(0, stored.find('\0')));
    stored.clear();
  };
  for (const char byte : text_as_read(bytes)) {
    stored += byte;
    if (byte == '\n' || stored.size() == MAX_LINE_BYTES) deliver();
  }
  if (!stored.empty()) deliver();
  return lines;
}

// A text as it goes to a file or the console: every LF as CR LF.
inline std::string as_written(std::string_view text) {
  std::string written;
  for (const char byte : text) {
    if (byte == '\n') written += '\r';
    written += byte;
  }
  return written;
}

// The bytes before the first space or tab; the whole line when it has none.
inline std::string_view first_field(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && !is_separator(line[n])) ++n;
  return line.substr(0, n);
}

inline std::size_t separators_at(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_separator(text[n])) ++n;
  return n;
}

// Cursor up one line, the first field, 20 blanks, a line end.
inline void progress_line(std::string_view line, std::string& out) {
  out += "\x1B[1A";
  out += first_field(line);
  out += std::string(20, ' ');
  out += '\n';
}

// MOLKEN: the first field without its markers ^ | + and drop bytes ~, a
// tab, for each marker the number of kept bytes behind it plus one (at
// least two digits; "00" when there is no marker), a space, the line.
inline void molken_record(std::string_view line, std::string& out) {
  std::string cleaned;
  std::vector<std::size_t> kept_before;  // per marker, the kept bytes in front of it
  for (const char byte : first_field(line)) {
    if (byte == '^' || byte == '|' || byte == '+') {
      kept_before.push_back(cleaned.size());
    } else if (byte != '~') {
      cleaned += byte;
    }
  }
  out += cleaned;
  out += '\t';
  if (kept_before.empty()) out += "00";
  for (const std::size_t before : kept_before) {
    char code[8];
    std::snprintf(code, sizeof code, "%02zu", cleaned.size() - before + 1);
    out += code;
  }
  out += ' ';
  out += line;
}

// FLOMBIC: the first field, a line end, then the second field in brackets
// and the rest of the line after the separators that follow it. A first
// field with a + is a phrase: each + is written as a space, and "[+]" and
// everything from the second field on follow the line end.
inline void flombic_record(std::string_view line, std::string& out) {
  std::string field(first_field(line));
  const std::string_view after_first = line.substr(field.size());
  const std::string_view second_on = after_first.substr(separators_at(after_first));
  if (field.find('+') != std::string::npos) {
    for (char& byte : field) {
      if (byte == '+') byte = ' ';
    }
    out += field;
    out += "\n[+]";
    out += second_on;
    return;
  }
  const std::string_view second = first_field(second_on);
  const std::string_view after_second = second_on.substr(second.size());
  out += field;
  out += "\n[";
  out += second;
  out += ']';
  out += after_second.substr(separators_at(after_second));
}

using Record = void (*)(std::string_view line, std::string& out);

// A whole conversion: for every line a progress line on the console and a
// record in the output file, both as written.
struct Run {
  std::string output;
  std::string console;
};

inline Run run(Record record, std::string_view input) {
  std::string output, console;
  for (const std::string& line : lines(input)) {
    progress_line(line, console);
    record(line, output);
  }
  return {as_written(output), as_written(console)};
}

}  // namespace plain

#endif  // TESTS_PLAIN_REFERENCE_H_

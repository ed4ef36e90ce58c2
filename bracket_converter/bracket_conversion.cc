#include "bracket_conversion.h"

#include "wide_chunks.h"

namespace flombic {
namespace {

using converter::copy_text;
using converter::MAX_LINE_BYTES;

// The line's bytes at most once each and a CR for its one LF, then our own
// line end and "[+]" (or the two brackets).
constexpr std::size_t MAX_RECORD_BYTES = MAX_LINE_BYTES + 1 + 2 + 3;

// The routines of a level: scans for a separator, past separators and for
// the phrase mark, the phrase's spaces, and the copies of a field and of
// the rest of the line.
struct Chunks {
  static std::size_t span_to_separator(std::string_view text) { return converter::span_to_separator(text); }
  static std::size_t span_to_phrase_mark(std::string_view text) {
    return converter::span_to_any<PHRASE_MARK>(text);
  }
  static std::size_t span_of_separators(std::string_view text) { return converter::span_of_separators(text); }
  static void phrase_marks_to_spaces(char* field, std::size_t size) {
    converter::replace_bytes<PHRASE_MARK, ' '>(field, size);
  }
  static char* copy_field(char* out, std::string_view field) { return converter::copy_short_piece(out, field); }
  static char* copy_rest(char* out, std::string_view text) { return converter::copy_piece(out, text); }
};

#ifdef CONVERTER_WIDE_CHUNKS
struct WideChunks {
  CONVERTER_WIDE static std::size_t span_to_separator(std::string_view text) {
    return converter::wide::span_to_any<converter::FIELD_SEPARATORS[0], converter::FIELD_SEPARATORS[1]>(text);
  }
  CONVERTER_WIDE static std::size_t span_to_phrase_mark(std::string_view text) {
    return converter::wide::span_to_any<PHRASE_MARK>(text);
  }
  CONVERTER_WIDE static std::size_t span_of_separators(std::string_view text) {
    return converter::wide::span_of_any<converter::FIELD_SEPARATORS[0], converter::FIELD_SEPARATORS[1]>(text);
  }
  CONVERTER_WIDE static void phrase_marks_to_spaces(char* field, std::size_t size) {
    converter::wide::replace_bytes<PHRASE_MARK, ' '>(field, size);
  }
  CONVERTER_WIDE static char* copy_field(char* out, std::string_view field) {
    return converter::wide::copy_piece<32>(out, field);
  }
  CONVERTER_WIDE static char* copy_rest(char* out, std::string_view text) {
    return converter::wide::copy_piece<converter::SLACK>(out, text);
  }
};
#endif

template <class Level>
[[gnu::always_inline]] inline void convert_by(std::string_view line, std::size_t first_field_length,
                                              converter::TextBuffer& output) {
  const std::string_view first_field = line.substr(0, first_field_length);
  const std::size_t gap = Level::span_of_separators(line.substr(first_field_length));
  // The second field and all after it.
  const std::string_view text = line.substr(first_field_length + gap);

  char* out = output.reserve(MAX_RECORD_BYTES);
  char* const field_out = out;
  out = Level::copy_field(out, first_field);
  if (Level::span_to_phrase_mark(first_field) < first_field.size()) {
    Level::phrase_marks_to_spaces(field_out, first_field.size());
    out = copy_text(out, "\n");
    out = copy_text(out, "[+]");
    out = Level::copy_rest(out, text);
    output.commit(out);
    return;
  }

  const std::size_t second_length = Level::span_to_separator(text);
  const std::size_t second_gap = Level::span_of_separators(text.substr(second_length));
  out = copy_text(out, "\n");
  *out++ = '[';
  out = Level::copy_field(out, text.substr(0, second_length));
  *out++ = ']';
  out = Level::copy_rest(out, text.substr(second_length + second_gap));
  output.commit(out);
}

// Each level in a function of its own, so that the choice between them
// costs a test and a jump.
[[gnu::noinline]] void convert_chunks(std::string_view line, std::size_t first_field_length,
                                      converter::TextBuffer& output) {
  convert_by<Chunks>(line, first_field_length, output);
}

#ifdef CONVERTER_WIDE_CHUNKS
[[gnu::noinline]] CONVERTER_WIDE void convert_wide(std::string_view line, std::size_t first_field_length,
                                                   converter::TextBuffer& output) {
  convert_by<WideChunks>(line, first_field_length, output);
}
#endif

}  // namespace

void convert_record(std::string_view line, std::size_t first_field_length,
                    converter::TextBuffer& output) {
#ifdef CONVERTER_WIDE_CHUNKS
  if (converter::kernel_level() == converter::KernelLevel::kWide) {
    return convert_wide(line, first_field_length, output);
  }
#endif
  convert_chunks(line, first_field_length, output);
}

}  // namespace flombic

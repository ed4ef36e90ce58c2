#include "bracket_conversion.h"

#include "kernels.h"
#include "record_loop.h"

namespace flombic {
namespace {

using converter::copy_text;
using converter::MAX_LINE_BYTES;

// The line's bytes at most once each and a CR for its one LF, then our own
// line end and "[+]" (or the two brackets).
constexpr std::size_t MAX_RECORD_BYTES = MAX_LINE_BYTES + 1 + 2 + 3;

}  // namespace

// The fields cut where the scan found the separators; the phrase mark
// looked for in the first field alone, and the bytes moved, by the level's
// kernels.
template <class Kernels>
[[gnu::always_inline]] inline void Conversion::convert(const converter::ScannedLine& scanned,
                                                       std::size_t first_field_length, converter::TextBuffer& output) {
  const std::string_view line = scanned.text;
  const std::string_view first_field = line.substr(0, first_field_length);
  // The second field and all after it.
  const std::size_t second_from = scanned.skip_separators(first_field_length);
  const std::string_view text = line.substr(second_from);

  char* out = output.reserve(MAX_RECORD_BYTES);
  char* const field_out = out;
  out = Kernels::copy_field(out, first_field);
  if (Kernels::template span_to_any<PHRASE_MARK>(first_field) < first_field.size()) {
    Kernels::template replace_bytes<PHRASE_MARK, ' '>(field_out, first_field.size());
    out = copy_text(out, "\n");
    out = copy_text(out, "[+]");
    out = Kernels::copy_piece(out, text);
    output.commit(out);
    return;
  }

  const std::size_t second_to = scanned.find_separator(second_from);
  const std::size_t rest_from = scanned.skip_separators(second_to);
  out = copy_text(out, "\n");
  *out++ = '[';
  out = Kernels::copy_field(out, line.substr(second_from, second_to - second_from));
  *out++ = ']';
  out = Kernels::copy_piece(out, line.substr(rest_from));
  output.commit(out);
}

const converter::RecordLoops RECORD_LOOPS = converter::LOOPS_OF<Conversion>;
// For a loop elsewhere that takes each record's turn itself.
template void Conversion::convert<converter::ChunkKernels>(const converter::ScannedLine&, std::size_t,
                                                           converter::TextBuffer&);

}  // namespace flombic

// The program as the page runs it: the native run, whose records also tell
// the page what it shows beside the console: how many there were, the
// first field of the one in hand, and the first few lines with the output
// each made. The page asks through page_report(); it knows no rule of the
// programs.
#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include PAGE_CONVERSION_HEADER
#include "output_stream.h"
#include "record_loop.h"

namespace {

constexpr std::size_t ROWS = 8;

// Read by the page from the module's memory, where worker.js expects it:
// numbers first, as doubles, then bytes.
struct PageReport {
  double records;
  double rows;
  double field_wanted;  // set by the page when it wants the next record's field
  double field_size;
  double row_input_size[ROWS];
  double row_output_start[ROWS];  // in the output file
  double row_output_end[ROWS];
  char field[1024];
  char row_input[ROWS][1024];  // the line with its LF
};
static_assert(offsetof(PageReport, row_input_size) == 4 * 8 && offsetof(PageReport, field) == 28 * 8 &&
              offsetof(PageReport, row_input) == 28 * 8 + 1024 && converter::MAX_LINE_BYTES + 1 <= 1024);

PageReport report;
converter::ConverterProfile page_profile;

// The program's conversion, each record also told to the page. The page's
// build has no threads, so no chunked run: every record is written
// straight into the output stream.
struct TellingConversion {
  template <class Kernels>
  static void convert(const converter::ScannedLine& line, std::size_t first_field_length,
                      converter::TextBuffer& buffer) {
    auto& output = static_cast<converter::OutputStream&>(buffer);
    const std::string_view text = line.text;
    if (report.field_wanted != 0) {
      const std::size_t size = std::min(first_field_length, sizeof report.field);
      std::memcpy(report.field, text.data(), size);
      report.field_size = static_cast<double>(size);
      report.field_wanted = 0;
    }
    if (report.rows < ROWS) {
      const auto row = static_cast<std::size_t>(report.rows++);
      const std::size_t size = std::min(text.size(), sizeof report.row_input[row]);
      std::memcpy(report.row_input[row], text.data(), size);
      report.row_input_size[row] = static_cast<double>(size);
      report.row_output_start[row] = static_cast<double>(output.position());
      PAGE_PROGRAM::Conversion::convert<Kernels>(line, first_field_length, output);
      report.row_output_end[row] = static_cast<double>(output.position());
    } else {
      PAGE_PROGRAM::Conversion::convert<Kernels>(line, first_field_length, output);
    }
    report.records++;
  }
};

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE PageReport* page_report() { return &report; }

int main(int argc, char** argv) {
  page_profile = PAGE_PROGRAM::PROFILE;
  page_profile.record_loops = converter::LOOPS_OF<TellingConversion>;
  return converter::run_converter(argc, argv, page_profile);
}

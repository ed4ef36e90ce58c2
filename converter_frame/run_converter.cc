#include <cstring>
#include <memory>

#include "chunked_run.h"
#include "converter_frame.h"
#include "katakana.h"
#include "platform.h"

namespace converter {
namespace {

constexpr std::string_view PROGRESS_PREFIX = "\x1B[1A";
constexpr std::string_view PROGRESS_SUFFIX = "                    \n";  // 20 blanks

class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  Result read(char* buffer, std::size_t capacity) override {
    return platform::read_file(fd_, buffer, capacity);
  }

 private:
  int fd_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  bool write(const char* data, std::size_t size) override {
    return platform::write_file(fd_, data, size);
  }

 private:
  int fd_;
};

// Everything that lives for the run, allocated once.
struct Console {
  FileSink out_sink{platform::STANDARD_OUTPUT};
  FileSink err_sink{platform::STANDARD_ERROR};
  OutputStream out{out_sink, platform::is_terminal(platform::STANDARD_OUTPUT)};
  OutputStream err{err_sink, platform::is_terminal(platform::STANDARD_ERROR)};
};

struct Files {
  explicit Files(int input_fd, int output_fd)
      : source(input_fd), sink(output_fd), reader(source), output(sink, false) {}
  FileSource source;
  FileSink sink;
  LineReader reader;
  OutputStream output;
};

// One message naming a file: prefix, the name as given, suffix.
void report(OutputStream& err, std::string_view prefix, const char* name,
            std::string_view suffix) {
  err.write(prefix);
  err.write(name);
  err.write(suffix);
  err.end_write();
}

// The Japanese message as the error stream's reader can read it: the
// Shift-JIS bytes themselves unless the console is known to want otherwise.
void write_argument_count(Console& console, int argc, const ConverterProfile& profile) {
  constexpr std::string_view message = ARGUMENT_COUNT_MESSAGE;
  switch (platform::console_encoding(platform::STANDARD_ERROR)) {
    case platform::ConsoleEncoding::kBytes:
      console.err.write(message);
      break;
    case platform::ConsoleEncoding::kUtf8: {
      char utf8[utf8_size_bound(message.size())];
      console.err.write(std::string_view(utf8, halfwidth_katakana_to_utf8(message, utf8)));
      break;
    }
    case platform::ConsoleEncoding::kWide: {
      char16_t wide[message.size()];
      console.err.flush();
      platform::write_console_wide(platform::STANDARD_ERROR, wide,
                                   halfwidth_katakana_to_utf16(message, wide));
      break;
    }
  }
  console.err.write_number(argc);
  console.err.write("\n");
  console.err.write(profile.usage_text);
  console.err.end_write();
}

int finish(Console& console, int status) {
  console.out.flush();
  console.err.flush();
  return status;
}

}  // namespace

void convert_lines(LineReader& reader, OutputStream& console, OutputStream& output,
                   const ConverterProfile& profile) {
  // Conversions may read the bytes behind the field; they start out defined.
  char first_field[FIRST_FIELD_BUFFER_SIZE] = {};
  for (std::string_view line; reader.read_line(line);) {
    std::size_t n = span_to_separator(line);
    copy_field(first_field, line, n);

    char* out = console.reserve(PROGRESS_PREFIX.size() + n + 1 + PROGRESS_SUFFIX.size() + 1);
    out = copy_piece(out, PROGRESS_PREFIX);
    out = copy_piece_with_slack<FIELD_AT_ONCE>(out, line.substr(0, n));
    out = copy_piece(out, PROGRESS_SUFFIX);
    console.commit(out);
    console.end_write();

    profile.convert_record(line, first_field, n, output);
    if (output.failed()) return;
  }
}

int run_converter(int argc, char** argv, const ConverterProfile& profile) {
  platform::prepare_process();
  auto console = std::make_unique<Console>();

  if (argc != 3) {
    write_argument_count(*console, argc, profile);
    return finish(*console, 1);
  }
  const char* input_name = argv[1];
  const char* output_name = argv[2];

  int input_fd = platform::open_input(input_name);
  if (input_fd < 0) {
    report(console->err, "Can't open infile '", input_name, "'.\n");
    return finish(*console, 1);
  }
  // Its memory is had before the output is touched, or the run is sequential.
  std::unique_ptr<ChunkedRun> chunked = plan_chunked_run(input_fd);
  int output_fd = -1;
  switch (platform::open_output(output_name, input_fd, &output_fd)) {
    case platform::OutputOpen::kOpened:
      break;
    case platform::OutputOpen::kCannotOpen:
      platform::close_file(input_fd);
      report(console->err, "can't open outfile '", output_name, "'.\n");
      return finish(*console, 1);
    case platform::OutputOpen::kSameFileAsInput:
      platform::close_file(input_fd);
      report(console->err, "outfile '", output_name, "' is the same file as infile.\n");
      return finish(*console, 1);
  }

  console->out.write(profile.start_banner);
  console->out.end_write();

  auto files = std::make_unique<Files>(input_fd, output_fd);
  ChunkedRun::Outcome outcome = ChunkedRun::Outcome::kNotStarted;
  if (chunked) outcome = chunked->run(files->source, console->out, files->output, profile);
  if (outcome == ChunkedRun::Outcome::kNotStarted) {
    convert_lines(files->reader, console->out, files->output, profile);
    if (files->reader.failed()) outcome = ChunkedRun::Outcome::kReadFailed;
  }
  // Close even after a failure, but a failed write stays failed.
  bool written = files->output.flush();
  written = platform::close_file(output_fd) && written;
  platform::close_file(input_fd);

  if (!written) {
    report(console->err, "can't write outfile '", output_name, "'.\n");
    return finish(*console, 1);
  }
  if (outcome == ChunkedRun::Outcome::kReadFailed) {
    report(console->err, "Can't read infile '", input_name, "'.\n");
    return finish(*console, 1);
  }
  console->out.write(profile.end_banner);
  console->out.end_write();
  return finish(*console, 0);
}

}  // namespace converter

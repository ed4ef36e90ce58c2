#include <memory>

#include "chunked_run.h"
#include "converter_frame.h"
#include "katakana.h"
#include "messages.h"
#include "platform.h"

namespace converter {
namespace {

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

void report(OutputStream& err, const FileMessage& message, const char* name) {
  err.write(message.prefix);
  err.write(name);
  err.write(message.suffix);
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

// A console that cannot be written to (a closed pipe, a closed standard
// output) changes nothing: the status tells how the conversion went.
int finish(Console& console, int status) {
  console.out.flush();
  console.err.flush();
  return status;
}

}  // namespace

void convert_lines(LineReader& reader, OutputStream& console, OutputStream& output,
                   const ConverterProfile& profile) {
  for (std::string_view line; reader.read_line(line);) {
    const std::size_t n = span_to_separator(line);

    char* out = console.reserve(PROGRESS_PREFIX.size() + n + 1 + PROGRESS_SUFFIX.size() + 1);
    out = copy_text(out, PROGRESS_PREFIX);
    out = copy_short_piece(out, line.substr(0, n));
    out = copy_text(out, PROGRESS_SUFFIX);
    console.commit(out);
    console.end_write();

    profile.convert_record(line, n, output);
    if (output.failed()) return;
  }
}

int run_converter(int argc, char** argv, const ConverterProfile& profile) {
  platform::prepare_process();
  auto console = std::make_unique<Console>();

  // Only alone are these options; among other arguments they are file names.
  const std::string_view option = argc == 2 ? argv[1] : "";
  if (option == "--help" || option == "--version") {
    if (option == "--help") {
      console->out.write(profile.help_text);
    } else {
      console->out.write(profile.version_name);
      console->out.write(", molken-flombic " CONVERTER_PROJECT_VERSION "\n");
    }
    return finish(*console, console->out.flush() ? 0 : 1);
  }
  if (argc != 3) {
    write_argument_count(*console, argc, profile);
    return finish(*console, 1);
  }
  const char* input_name = argv[1];
  const char* output_name = argv[2];

  int input_fd = platform::open_input(input_name);
  if (input_fd < 0) {
    report(console->err, CANNOT_OPEN_INPUT, input_name);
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
      report(console->err, CANNOT_OPEN_OUTPUT, output_name);
      return finish(*console, 1);
    case platform::OutputOpen::kSameFileAsInput:
      platform::close_file(input_fd);
      report(console->err, OUTPUT_IS_INPUT, output_name);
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
    report(console->err, CANNOT_WRITE_OUTPUT, output_name);
    return finish(*console, 1);
  }
  if (outcome == ChunkedRun::Outcome::kReadFailed) {
    report(console->err, CANNOT_READ_INPUT, input_name);
    return finish(*console, 1);
  }
  console->out.write(profile.end_banner);
  console->out.end_write();
  return finish(*console, 0);
}

}  // namespace converter

#include <cstdlib>
#include <memory>
#include <new>

#include "chunk_plan.h"
#include "console_text.h"
#include "converter_frame.h"
#include "katakana.h"
#include "messages.h"
#include "platform.h"
#include "read_ahead.h"

namespace converter {
namespace {

class FileSource : public PositionalSource {
 public:
  Result read(char* buffer, std::size_t capacity) override {
    return platform::read_file(fd, buffer, capacity);
  }
  Result read_at(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    return platform::read_file_at(fd, offset, buffer, capacity);
  }
  int fd = -1;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(int descriptor = -1) : fd(descriptor) {}
  std::size_t write(const char* data, std::size_t size) override {
    return platform::write_file(fd, data, size);
  }
  bool gathers() const override { return platform::GATHERED_WRITES; }
  std::size_t write_gathered(const char* data, std::size_t first, const char* more, std::size_t second) override {
    return platform::write_file_gathered(fd, data, first, more, second);
  }
  int fd;
};

struct Console {
  explicit Console(ByteSink& out_sink)
      : out_shown{platform::console_encoding(platform::STANDARD_OUTPUT), out_sink, out_screen},
        out{out_shown.sink(), platform::is_terminal(platform::STANDARD_OUTPUT)} {}
  FileSink err_sink{platform::STANDARD_ERROR};
  // The progress lines' Shift-JIS as the text it is, where the standard
  // output shows text; else their bytes.
  ConsoleWriter out_screen{platform::STANDARD_OUTPUT};
  ConsoleOutput out_shown;
  OwningOutputStream out;
  OwningOutputStream err{err_sink, platform::is_terminal(platform::STANDARD_ERROR)};
};

// Everything that lives for the run, allocated at once before any file is
// opened, so that a lack of memory leaves every file as it was. The files'
// descriptors are filled in as they are opened.
struct RunState {
  FileSink out_sink{platform::STANDARD_OUTPUT};
  FileSource source;
  SequentialInput input{source};
  FileSink sink;
  LineReader reader{input};
  OwningOutputStream output{sink, false};
  RecordLedger::Mark marks[RecordLedger::CAPACITY];
  RecordLedger ledger{marks};
  ConsoleGate gate{out_sink, output, ledger};
  // A terminal shows each progress line before its record is converted;
  // a log is held behind the output, so that it tells how far it got.
  Console console{platform::is_terminal(platform::STANDARD_OUTPUT) ? static_cast<ByteSink&>(out_sink)
                                                                     : gate};
};

// From malloc, not operator new: even its nothrow form throws and catches
// inside, and short of memory there may be none left to throw with.
struct FreeRunState {
  void operator()(RunState* state) const {
    state->~RunState();
    std::free(state);
  }
};
std::unique_ptr<RunState, FreeRunState> allocate_run_state() {
  void* memory = std::malloc(sizeof(RunState));
  if (!memory) return nullptr;
  try {
    return std::unique_ptr<RunState, FreeRunState>(new (memory) RunState);
  } catch (...) {
    // Under AddressSanitizer the buffers are allocations of their own.
    std::free(memory);
    throw;
  }
}

// Without the buffers that were to be had: straight to the error stream.
int report_no_memory() {
  char message[NOT_ENOUGH_MEMORY.size() + 1];
  platform::write_file(platform::STANDARD_ERROR, message,
                       static_cast<std::size_t>(copy_text(message, NOT_ENOUGH_MEMORY) - message));
  return 1;
}

void report(OutputStream& err, const FileMessage& message, const char* name) {
  err.write(message.prefix);
  platform::write_name(err, name);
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

// How the run goes, on the error stream: its workers, the most input in a
// chunk and the chunks in memory at once, or record by record.
void show_plan(OutputStream& err, const ChunkPlan* plan) {
  err.write("plan: ");
  if (plan) {
    err.write_number(static_cast<long>(plan->workers));
    err.write(plan->workers == 1 ? " worker, chunks of " : " workers, chunks of ");
    err.write_number(static_cast<long>(plan->block_size));
    err.write(" bytes, ");
    err.write_number(static_cast<long>(plan->slots));
    err.write(" slots\n");
  } else {
    err.write("record by record\n");
  }
  err.end_write();
}

// A console that cannot be written to (a closed pipe, a closed standard
// output) changes nothing: the status tells how the conversion went.
int finish(Console& console, int status) {
  console.out.flush();
  console.err.flush();
  return status;
}

// The chunked run, whether it ran or never started, left to the process's
// end. Volatile, so that the store stays: leak checkers then see the run
// kept, not lost.
ChunkedRun* volatile kept_run = nullptr;
// The run's state where its read-ahead may still be in a read: that reader
// calls on the state's input source, which must outlive it.
RunState* volatile left_state = nullptr;

}  // namespace

// Only memory can run short: std::bad_alloc is the one exception the run
// can meet, and it must not end the program without a word.
int run_converter(int argc, char** argv, const ConverterProfile& profile) try {
  platform::prepare_process();
  auto state = allocate_run_state();
  if (!state || !platform::take_arguments(&argc, &argv)) return report_no_memory();
  Console* const console = &state->console;

  // Only alone are these options; among other arguments they are file names.
  const std::string_view option = argc == 2 ? argv[1] : "";
  if (option == "--help" || option == "--version") {
    if (option == "--help") {
      console->out.write(profile.help_text);
    } else {
      console->out.write(profile.version_name);
      console->out.write(VERSION_SUFFIX);
    }
    return finish(*console, console->out.flush() ? 0 : 1);
  }
  if (argc != 3) {
    write_argument_count(*console, argc, profile);
    return finish(*console, 1);
  }
  const char* input_name = argv[1];
  const char* output_name = argv[2];

  // The same FIFO would wait for itself as a writer.
  if (platform::same_fifo(input_name, output_name)) {
    report(console->err, OUTPUT_IS_INPUT, output_name);
    return finish(*console, 1);
  }
  int input_fd = platform::open_input(input_name);
  if (input_fd < 0) {
    report(console->err, CANNOT_OPEN_INPUT, input_name);
    return finish(*console, 1);
  }
  // The progress would be appended to the file being read, without end.
  if (platform::standard_output_is(input_fd)) {
    platform::close_file(input_fd);
    report(console->err, STANDARD_OUTPUT_IS_INPUT, input_name);
    return finish(*console, 1);
  }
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
    case platform::OutputOpen::kSameFileAsStandardOutput:
      platform::close_file(input_fd);
      report(console->err, OUTPUT_IS_STANDARD_OUTPUT, output_name);
      return finish(*console, 1);
  }

  ChunkPlan plan;
  std::unique_ptr<ChunkedRun> chunked = chunked_run_for(input_fd, output_fd, plan);
  state->source.fd = input_fd;
  state->sink.fd = output_fd;
  // Emptying a large old output takes long: the chunked run converts the
  // first chunks meanwhile.
  const bool chunked_started = chunked && chunked->start(state->source, profile);
  if (!platform::empty_output(output_fd)) {
    chunked.reset();
    platform::close_file(output_fd);
    platform::close_file(input_fd);
    report(console->err, CANNOT_OPEN_OUTPUT, output_name);
    return finish(*console, 1);
  }

  // The run goes on: the pipes it reads and writes get their room, the
  // console's too, whose progress lines are much of what a run writes, and
  // an input that may wait for its writer is read ahead.
  for (const int fd : {input_fd, output_fd, platform::STANDARD_OUTPUT}) platform::widen_pipe(fd);
  if (!chunked_started) state->input.read_ahead_from(input_fd);
  const char* const show = std::getenv(SHOW_PLAN_VARIABLE);
  if (show && std::string_view(show) == "1") show_plan(console->err, chunked_started ? &plan : nullptr);
  // Out at once, wherever the console goes: held behind the output, it
  // would follow the first records on a pipe that both share.
  console->out.write(profile.start_banner);
  console->out.flush();

  ChunkedRun::Outcome outcome = ChunkedRun::Outcome::kNotStarted;
  if (chunked_started) outcome = chunked->write(console->out, state->output, state->ledger);
  // The ring goes with the process, whose end frees it with everything
  // else: unmapped here, it would interrupt every processor that ran a
  // worker to drop it from its TLB (measured: 0.8 ms of 8.8 at 4 MiB).
  kept_run = chunked.release();
  if (outcome == ChunkedRun::Outcome::kNotStarted) {
    convert_lines(state->reader, console->out, state->output, profile, state->ledger);
    if (state->reader.failed()) outcome = ChunkedRun::Outcome::kReadFailed;
  }
  // A reader that may still wait in a read keeps the input open to the end.
  const bool input_closable = state->input.stop_and_may_close_input();
  RunState* const run = state.get();
  if (!input_closable) left_state = state.release();
  // Close even after a failure, but a failed write stays failed.
  bool written = run->output.flush();
  written = platform::close_file(output_fd) && written;
  if (input_closable) platform::close_file(input_fd);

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
} catch (const std::bad_alloc&) {
  return report_no_memory();
}

}  // namespace converter

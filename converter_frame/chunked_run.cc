#include "chunked_run.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform.h"

namespace converter {
namespace {

constexpr std::size_t PAGE_SIZE = IO_BUFFER_ALIGNMENT;

constexpr std::size_t round_up_to_page(std::size_t size) {
  return (size + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
}

// Where the next chunk begins in `chunk`, which begins a record and is not
// the input's last. Behind the last LF nothing is pending: no CR, no NUL,
// no count towards the line limit. A chunk without LF is one line's
// records, MAX_LINE_BYTES each, and may end behind any of them but one
// whose last byte is a CR that an LF in the next chunk would take.
std::size_t cut_point(const char* chunk, std::size_t size) {
  for (std::size_t at = size; at > 0; --at) {
    if (chunk[at - 1] == LINE_END) return at;
  }
  std::size_t cut = size - size % MAX_LINE_BYTES;
  if (cut == size && chunk[size - 1] == CARRIAGE_RETURN) cut -= MAX_LINE_BYTES;
  return cut;
}

// The workers' readers read their chunks in place and never ask it.
class NoSource : public ByteSource {
 public:
  Result read(char*, std::size_t) override { return {Status::kEnd, 0}; }
};

struct PageAlignedDelete {
  void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{PAGE_SIZE}); }
};

}  // namespace

struct ChunkedRun::Ring {
  struct Output;

  // Takes what one of an output slot's streams hands on. At the end of a
  // chunk it keeps the bytes where they are for the writer; a block that
  // fills in the middle of one goes to the writer at once, and the worker
  // waits until it is written, since the stream reuses it.
  class SlotSink : public ByteSink {
   public:
    bool write(const char* data, std::size_t size) override {
      if (slot->finishing) {
        rest = {data, size};
        return true;
      }
      return ring->hand_over(*slot, is_console, {data, size});
    }
    Ring* ring = nullptr;
    Output* slot = nullptr;
    bool is_console = false;
    std::string_view rest;  // the chunk's last bytes, not yet written
  };

  // The fields are shared under the ring's lock, but for those the worker
  // alone uses. Each thread that waits on a slot has a condition of its
  // own there, so that a change wakes only the one it concerns. Chunk s
  // has the input and the output slot s % slot_count; the reader reads it
  // only once chunk s - slot_count is written, so both are free by then.
  //
  // A chunk as read.
  struct Input {
    std::uint64_t sequence = 0;  // the chunk it holds
    bool filled = false;
    char* chunk = nullptr;  // its worker's to read and rewrite in place
    std::size_t chunk_size = 0;
    bool last = false;         // the input ends with this chunk
    bool read_failed = false;  // ... because a read failed
    std::condition_variable worker_may_go;
  };
  // What a chunk converts to, until the writer has it.
  struct Output {
    bool converted = false;
    bool last = false;
    bool read_failed = false;
    bool handed_over = false;  // a full block waits for the writer
    bool handed_over_is_console = false;
    std::string_view handed_over_bytes;
    std::condition_variable worker_may_go;  // its worker, with a block handed over
    std::condition_variable writer_may_go;

    bool finishing = false;  // the worker's own
    SlotSink output_sink;
    SlotSink console_sink;
    std::optional<OutputStream> output;  // in blocks of the ring's memory
    std::optional<OutputStream> console;
  };

  struct Worker {
    NoSource source;
    std::optional<LineReader> reader;
    std::thread thread;
  };

  Ring(unsigned workers_wanted, std::size_t block_bytes)
      : worker_count(workers_wanted),
        block_size(block_bytes),
        input_size(CARRY_ROOM + round_up_to_page(block_size + SLACK)),
        // A chunk's bytes and half again, which the usual chunk's output does
        // not reach; more goes to the writer in the middle of the chunk.
        stream_block(3 * block_size / 2 > MIN_STREAM_BLOCK ? 3 * block_size / 2 : MIN_STREAM_BLOCK),
        stream_room(round_up_to_page(OutputStream::block_bytes(stream_block))),
        // A chunk for each worker and eight read or converted ahead, as a
        // chunk may take a worker ten times as long as the writer. The
        // reader waits for the writer, and then for a few slots at once, so
        // that the writer, whose pace is the run's, seldom wakes anyone.
        slot_count(worker_count + 8),
        refill_count(slot_count / 4),
        inputs(new (std::nothrow) Input[slot_count]),
        outputs(new (std::nothrow) Output[slot_count]),
        workers(new (std::nothrow) Worker[worker_count]),
        memory(static_cast<char*>(::operator new[](memory_size(), std::align_val_t{PAGE_SIZE},
                                                   std::nothrow))) {
    if (!allocated()) return;
    for (std::size_t i = 0; i < slot_count; ++i) {
      Output& slot = outputs[i];
      for (SlotSink* sink : {&slot.output_sink, &slot.console_sink}) {
        sink->ring = this;
        sink->slot = &slot;
      }
      slot.console_sink.is_console = true;
      char* const streams = memory.get() + slot_count * input_size + i * 2 * stream_room;
      slot.output.emplace(slot.output_sink, false, streams, stream_block);
      slot.console.emplace(slot.console_sink, false, streams + stream_room, stream_block);
    }
    for (unsigned i = 0; i < worker_count; ++i) workers[i].reader.emplace(workers[i].source);
  }

  // Touches all the memory the run will touch, on one thread: the kernel
  // counts the pages that a thread faults in per processor and sums them
  // late, so that pages faulted on many would blur the process's peak
  // memory.
  void touch() { std::memset(memory.get(), 0, memory_size()); }
  std::size_t memory_size() const { return slot_count * (input_size + 2 * stream_room); }
  bool allocated() const { return inputs && outputs && workers && memory; }

  Input& input_at(std::uint64_t sequence) { return inputs[sequence % slot_count]; }
  Output& output_at(std::uint64_t sequence) { return outputs[sequence % slot_count]; }
  // An input slot's bytes: CARRY_ROOM for the tail, then the block on a
  // page boundary, then the SLACK that a worker's reader may read past the
  // chunk, which nothing writes while it does.
  char* input_bytes(std::uint64_t sequence) {
    return memory.get() + sequence % slot_count * input_size;
  }

  void read_chunks();
  void convert_chunks(Worker& worker);
  Outcome write_chunks();
  bool hand_over(Output& slot, bool is_console, std::string_view bytes);
  void stop_all();

  // Room for the usual tail, which is shorter than a page; a longer one
  // moves the read off the page boundary.
  static constexpr std::size_t CARRY_ROOM = PAGE_SIZE;
  static constexpr std::size_t MIN_STREAM_BLOCK = 64 * 1024;
  static_assert(CARRY_ROOM >= MAX_LINE_BYTES);

  const unsigned worker_count;
  const std::size_t block_size;
  const std::size_t input_size;
  const std::size_t stream_block;
  const std::size_t stream_room;  // a stream's whole block, to the next page
  const std::size_t slot_count;
  const std::size_t refill_count;  // slots the reader waits for at once
  const std::unique_ptr<Input[]> inputs;
  const std::unique_ptr<Output[]> outputs;
  const std::unique_ptr<Worker[]> workers;
  const std::unique_ptr<char[], PageAlignedDelete> memory;

  // Set for the run before any thread starts.
  ByteSource* input = nullptr;
  OutputStream* console = nullptr;
  OutputStream* output = nullptr;
  const ConverterProfile* profile = nullptr;

  std::mutex lock;
  // A worker takes the next chunk before it is read and waits for it.
  std::uint64_t next_to_convert = 0;
  std::uint64_t last_sequence = UINT64_MAX;  // known once the reader has it
  bool stopped = false;                      // the output failed: everything ends now
  std::uint64_t chunks_written = 0;
  std::uint64_t reader_awaits = UINT64_MAX;  // chunks_written it sleeps for
  std::condition_variable reader_may_read;
};

void ChunkedRun::Ring::read_chunks() {
  const char* tail = nullptr;
  std::size_t tail_size = 0;
  for (std::uint64_t sequence = 0;; ++sequence) {
    Input& slot = input_at(sequence);
    {
      std::unique_lock guard(lock);
      if (!stopped && sequence >= chunks_written + slot_count) {
        reader_awaits = sequence - slot_count + refill_count;
        reader_may_read.wait(guard, [&] { return stopped || chunks_written >= reader_awaits; });
        reader_awaits = UINT64_MAX;
      }
      if (stopped) return;
    }
    // The tail goes in front of the block, which then starts on a page; a
    // tail longer than that room (a long line's) goes first and the read
    // follows it.
    char* const bytes = input_bytes(sequence);
    const bool short_tail = tail_size <= CARRY_ROOM;
    char* const chunk = short_tail ? bytes + CARRY_ROOM - tail_size : bytes;
    char* const block = chunk + tail_size;
    const std::size_t room = short_tail ? block_size : CARRY_ROOM + block_size - tail_size;
    if (tail_size > 0) std::memcpy(chunk, tail, tail_size);
    std::size_t filled = 0;
    bool last = false;
    bool failed = false;
    while (filled < room) {
      const ByteSource::Result got = input->read(block + filled, room - filled);
      if (got.status != ByteSource::Status::kData || got.bytes == 0) {
        last = true;
        failed = got.status == ByteSource::Status::kError;
        break;
      }
      // Ctrl-Z ends the input: nothing behind it is handed on or read.
      if (const void* eof = std::memchr(block + filled, END_OF_INPUT, got.bytes)) {
        filled = static_cast<std::size_t>(static_cast<const char*>(eof) - block);
        last = true;
        break;
      }
      filled += got.bytes;
    }
    std::size_t size = tail_size + filled;
    if (!last) {
      const std::size_t cut = cut_point(chunk, size);
      tail = chunk + cut;
      tail_size = size - cut;
      size = cut;
    }
    {
      std::lock_guard guard(lock);
      slot.sequence = sequence;
      slot.chunk = chunk;
      slot.chunk_size = size;
      slot.last = last;
      slot.read_failed = failed;
      slot.filled = true;
      if (last) last_sequence = sequence;
    }
    slot.worker_may_go.notify_all();
    if (last) {
      // Workers that took a chunk behind the last one leave.
      for (std::size_t i = 0; i < slot_count; ++i) inputs[i].worker_may_go.notify_all();
      return;
    }
  }
}

void ChunkedRun::Ring::convert_chunks(Worker& worker) {
  for (;;) {
    std::unique_lock guard(lock);
    const std::uint64_t sequence = next_to_convert++;
    Input& in = input_at(sequence);
    Output& out = output_at(sequence);
    const auto gone = [&] { return stopped || sequence > last_sequence; };
    in.worker_may_go.wait(guard, [&] { return gone() || (in.filled && in.sequence == sequence); });
    if (gone()) return;
    out.last = in.last;
    out.read_failed = in.read_failed;
    guard.unlock();

    out.output_sink.rest = {};
    out.console_sink.rest = {};
    out.finishing = false;
    worker.reader->restart_in(in.chunk, in.chunk_size);
    convert_lines(*worker.reader, *out.console, *out.output, *profile);
    out.finishing = true;
    out.output->flush();
    out.console->flush();

    guard.lock();
    in.filled = false;
    out.converted = true;
    guard.unlock();
    out.writer_may_go.notify_one();
  }
}

bool ChunkedRun::Ring::hand_over(Output& slot, bool is_console, std::string_view bytes) {
  std::unique_lock guard(lock);
  slot.handed_over = true;
  slot.handed_over_is_console = is_console;
  slot.handed_over_bytes = bytes;
  slot.writer_may_go.notify_one();
  slot.worker_may_go.wait(guard, [&] { return stopped || !slot.handed_over; });
  return !slot.handed_over;
}

ChunkedRun::Outcome ChunkedRun::Ring::write_chunks() {
  // Through the run's own streams, which write the most of a slot's bytes
  // from where they are. A console that fails is dropped and the run goes
  // on; output bytes go before console bytes, so that a failed output shows
  // no progress beyond it.
  auto write = [&](bool is_console, std::string_view bytes) {
    (is_console ? console : output)->write_through(bytes);
    return !output->failed();
  };
  for (std::uint64_t sequence = 0;; ++sequence) {
    Output& slot = output_at(sequence);
    std::unique_lock guard(lock);
    for (;;) {
      slot.writer_may_go.wait(guard, [&] { return slot.handed_over || slot.converted; });
      if (!slot.handed_over) break;
      const bool is_console = slot.handed_over_is_console;
      const std::string_view bytes = slot.handed_over_bytes;
      guard.unlock();
      const bool written = write(is_console, bytes);
      guard.lock();
      if (!written) {
        guard.unlock();
        stop_all();
        return Outcome::kInputEnded;
      }
      slot.handed_over = false;
      slot.worker_may_go.notify_all();
    }
    guard.unlock();
    if (!write(false, slot.output_sink.rest)) {
      stop_all();
      return Outcome::kInputEnded;
    }
    write(true, slot.console_sink.rest);
    if (slot.last) return slot.read_failed ? Outcome::kReadFailed : Outcome::kInputEnded;
    guard.lock();
    slot.converted = false;
    const bool wake_reader = ++chunks_written == reader_awaits;
    guard.unlock();
    if (wake_reader) reader_may_read.notify_one();
  }
}

void ChunkedRun::Ring::stop_all() {
  {
    std::lock_guard guard(lock);
    stopped = true;
  }
  for (std::size_t i = 0; i < slot_count; ++i) {
    inputs[i].worker_may_go.notify_all();
    outputs[i].worker_may_go.notify_all();
  }
  reader_may_read.notify_all();
}

ChunkedRun::ChunkedRun(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {
  // While the output is opened (truncating a large file takes long), or
  // here and now if no thread can be had.
  try {
    toucher_ = std::thread([ring = ring_.get()] { ring->touch(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (!toucher_.joinable()) ring_->touch();
}

ChunkedRun::~ChunkedRun() {
  if (toucher_.joinable()) toucher_.join();
}

std::unique_ptr<ChunkedRun> ChunkedRun::create(unsigned workers, std::size_t block_size) {
  std::unique_ptr<Ring> ring(new (std::nothrow) Ring(workers > 0 ? workers : 1,
                                                     block_size > MIN_CHUNK_BLOCK_SIZE ? block_size
                                                                                       : MIN_CHUNK_BLOCK_SIZE));
  if (!ring || !ring->allocated()) return nullptr;
  return std::unique_ptr<ChunkedRun>(new (std::nothrow) ChunkedRun(std::move(ring)));
}

ChunkedRun::Outcome ChunkedRun::run(ByteSource& input, OutputStream& console, OutputStream& output,
                                    const ConverterProfile& profile) {
  // The writer's own streams fill as the run goes, on whichever processor
  // it is then on; touched here, they count as the ring does.
  for (OutputStream* stream : {&console, &output}) {
    std::memset(stream->reserve(OutputStream::WRITE_BLOCK_SIZE), 0, OutputStream::WRITE_BLOCK_SIZE);
  }
  if (toucher_.joinable()) toucher_.join();
  Ring& ring = *ring_;
  ring.input = &input;
  ring.console = &console;
  ring.output = &output;
  ring.profile = &profile;

  // A thread that cannot be had is no failure: the others do its share,
  // or the sequential run all of it.
  auto start = [](std::thread& thread, auto body) {
    try {
      thread = std::thread(body);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return thread.joinable();
  };
  unsigned started = 0;
  while (started < ring.worker_count &&
         start(ring.workers[started].thread, [&ring, &worker = ring.workers[started]] {
           ring.convert_chunks(worker);
         })) {
    ++started;
  }
  std::thread reader;
  const bool running = started > 0 && start(reader, [&ring] { ring.read_chunks(); });

  const Outcome outcome = running ? ring.write_chunks() : Outcome::kNotStarted;
  if (!running) ring.stop_all();
  if (reader.joinable()) reader.join();
  for (unsigned i = 0; i < started; ++i) ring.workers[i].thread.join();
  return outcome;
}

unsigned worker_count(const char* setting, unsigned processors) {
  if (setting != nullptr && *setting != '\0') {
    unsigned value = 0;
    const char* digit = setting;
    for (; *digit >= '0' && *digit <= '9' && value <= MAX_WORKERS; ++digit) {
      value = value * 10 + static_cast<unsigned>(*digit - '0');
    }
    if (*digit == '\0' && value >= 1 && value <= MAX_WORKERS) return value;
  }
  if (processors < 1) return 1;
  return processors < DEFAULT_MAX_WORKERS ? processors : DEFAULT_MAX_WORKERS;
}

std::unique_ptr<ChunkedRun> plan_chunked_run(int input_fd) {
  if (platform::is_terminal(platform::STANDARD_OUTPUT)) return nullptr;
  const long long size = platform::regular_file_size(input_fd);
  if (size >= 0 && static_cast<unsigned long long>(size) <= CHUNK_BLOCK_SIZE) return nullptr;
  for (unsigned workers = worker_count(std::getenv(WORKERS_VARIABLE), platform::usable_processors());
       workers > 1; workers /= 2) {
    if (std::unique_ptr<ChunkedRun> run = ChunkedRun::create(workers)) return run;
  }
  return nullptr;
}

}  // namespace converter

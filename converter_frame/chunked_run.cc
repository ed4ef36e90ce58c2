#include "chunked_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "chunked_run_turns.h"
#include "slack_buffer.h"

namespace converter {
namespace {

constexpr std::size_t ROOM_ALIGNMENT = IO_BUFFER_ALIGNMENT;

constexpr std::size_t round_up_to_alignment(std::size_t size) {
  return (size + ROOM_ALIGNMENT - 1) / ROOM_ALIGNMENT * ROOM_ALIGNMENT;
}

struct PageAlignedDelete {
  void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{ROOM_ALIGNMENT}); }
};

// Starts `body` on `thread`. A thread that cannot be had is no failure: the
// others do its share, or the sequential run all of it.
template <class Body>
bool start_thread(std::thread& thread, Body body) {
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return thread.joinable();
}

}  // namespace

struct ChunkedRun::Pipeline {
  // A slot's streams never hand on a byte: their batch goes to the writer
  // while each still has room for a record.
  class NoSink : public ByteSink {
   public:
    std::size_t write(const char*, std::size_t) override { return 0; }
  };

  // A chunk as read and, once a worker has taken it, as converted: the
  // reader fills the first fields, the chunk's worker the rest, and each
  // says so in its turn before anyone else looks.
  struct Slot {
    char* chunk = nullptr;  // in the slot's input room; its worker rewrites it in place
    std::size_t chunk_size = 0;
    bool last = false;         // the input ends with this chunk
    bool read_failed = false;  // ... because a read failed
    SlackFence input_fence;    // behind the chunk's slack, the reader's

    // In the slot's memory: a batch of the chunk's records, each marked
    // where its progress line and its output end, all counted from the
    // batch's start. A chunk is one batch unless its records outgrow the
    // streams or the ledger.
    NoSink sink;
    std::optional<OutputStream> output;
    std::optional<OutputStream> console;
    std::optional<RecordLedger> ledger;
  };

  struct Worker {
    LineSplitter lines;
    std::thread thread;
  };

  explicit Pipeline(const ChunkPlan& plan)
      : worker_count(plan.workers),
        block_size(plan.block_size),
        slot_count(plan.slots),
        input_room(round_up_to_alignment(CARRY_ROOM + block_size + SLACK)),
        output_block(std::max(block_size / 4 * OUTPUT_QUARTERS, MIN_STREAM_BLOCK)),
        console_block(std::max(block_size / 4 * CONSOLE_QUARTERS, MIN_STREAM_BLOCK)),
        output_room(round_up_to_alignment(OutputStream::block_bytes(output_block))),
        console_room(round_up_to_alignment(OutputStream::block_bytes(console_block))),
        // A mark for every eight bytes of a block, as lines are longer.
        ledger_capacity(block_size / 8 > RecordLedger::CAPACITY ? block_size / 8 : RecordLedger::CAPACITY),
        ledger_room(round_up_to_alignment(ledger_capacity * sizeof(RecordLedger::Mark))),
        slot_room(input_room + output_room + console_room + ledger_room),
        turns(slot_count),
        memory(static_cast<char*>(::operator new[](slot_count * slot_room, std::align_val_t{ROOM_ALIGNMENT},
                                                   std::nothrow))),
        slots(new (std::nothrow) Slot[slot_count]),
        workers(new (std::nothrow) Worker[worker_count]) {
    if (!allocated()) return;
    for (std::size_t i = 0; i < slot_count; ++i) {
      Slot& slot = slots[i];
      char* const streams = slot_memory(i) + input_room;
      slot.output.emplace(slot.sink, false, streams, output_block);
      slot.console.emplace(slot.sink, false, streams + output_room, console_block);
      slot.ledger.emplace(reinterpret_cast<RecordLedger::Mark*>(streams + output_room + console_room),
                          ledger_capacity);
    }
  }

  bool allocated() const { return turns.allocated() && slots && workers && memory; }
  char* slot_memory(std::size_t index) { return memory.get() + index * slot_room; }
  Slot& slot_of(std::uint64_t sequence) { return slots[sequence % slot_count]; }

  bool start_worker();
  void read_chunks();
  // Fences off what lies behind the slack of `slot`'s chunk, up to its
  // room's end: from there on its worker has nothing to read.
  void fence_behind(Slot& slot) {
    const std::size_t index = static_cast<std::size_t>(&slot - slots.get());
    slot.input_fence.fence(slot.chunk + slot.chunk_size + SLACK, slot_memory(index) + input_room);
  }
  void convert_chunks(LineSplitter& lines);
  // Begins a batch of the slot's chunk, the streams and the ledger empty.
  static void start_batch(Slot& slot);
  Outcome write_chunks();
  bool write_batch(const Slot& slot);

  // What a slot's streams hold, in quarters of its block of input; beyond
  // it the chunk goes to the writer in batches, and its worker waits for
  // the writer after each. The most a byte of input makes:
  //   MOLKEN's output: 8 on lines of a lone LF; under 4 on lines of 100
  //     bytes or more (mostly markers); 2 + 6/D on D-byte lines with no
  //     separator and no marker; 1.27 on the benchmark's dictionary lines;
  //   FLOMBIC's output: 6 on lines of a lone LF, 1 + 6/D on D-byte lines;
  //   the console of either: 28 on lines of a lone LF, 1 + 28/D on D-byte
  //     lines with no separator, 0.66 on dictionary lines.
  // So 9/4 holds MOLKEN's separator-less lines of 24 bytes or more, and 2
  // the console's of 28 bytes or more. Every byte of a slot may be touched
  // on short lines: more would take eight workers past 32 MiB.
  static constexpr std::size_t OUTPUT_QUARTERS = 9;
  static constexpr std::size_t CONSOLE_QUARTERS = 8;
  static constexpr std::size_t MIN_STREAM_BLOCK = 64 * 1024;

  const unsigned worker_count;
  const std::size_t block_size;
  const std::size_t slot_count;
  // An input room: CARRY_ROOM for the tail of the chunk before, then the
  // block on a page boundary, then the SLACK that a worker may read past
  // the chunk. The usual tail is shorter than a page; a longer one moves
  // the read off the page boundary.
  const std::size_t input_room;
  const std::size_t output_block;
  const std::size_t console_block;
  const std::size_t output_room;  // a stream's whole block, to the next page
  const std::size_t console_room;
  const std::size_t ledger_capacity;
  const std::size_t ledger_room;
  const std::size_t slot_room;
  ChunkTurns turns;
  // Before the slots, whose fences lie in it and are lifted as they go.
  const std::unique_ptr<char[], PageAlignedDelete> memory;
  const std::unique_ptr<Slot[]> slots;
  const std::unique_ptr<Worker[]> workers;

  // Set for the run before any thread starts.
  ByteSource* input = nullptr;
  const ConverterProfile* profile = nullptr;
  // The writer's, set before it writes.
  OutputStream* console = nullptr;
  OutputStream* output = nullptr;
  RecordLedger* ledger = nullptr;

  std::thread reader;
  // Workers started: the first by start(), before the reader, the others
  // by the reader, one after each chunk it reads, since the writer's own
  // thread has the old output to empty meanwhile. Read by others only once
  // the reader has ended.
  unsigned started = 0;
};

bool ChunkedRun::Pipeline::start_worker() {
  Worker& worker = workers[started];
  if (!start_thread(worker.thread, [this, &worker] { convert_chunks(worker.lines); })) return false;
  ++started;
  return true;
}

void ChunkedRun::Pipeline::read_chunks() {
  std::string_view tail;  // the chunk before's bytes behind its cut
  Slot* unfenced = nullptr;  // the chunk before's, until its tail is copied
  bool starting = true;  // until all workers run or a thread cannot be had
  for (std::uint64_t sequence = 0;; ++sequence) {
    if (!turns.reader_waits_for_slot(sequence)) return;
    Slot& slot = slot_of(sequence);
    char* const room = slot_memory(sequence % slot_count);
    slot.input_fence.lift();
    const bool short_tail = tail.size() <= CARRY_ROOM;
    char* const chunk = short_tail ? room + CARRY_ROOM - tail.size() : room;
    char* const block_start = chunk + tail.size();
    const std::size_t wanted = short_tail ? block_size : CARRY_ROOM + block_size - tail.size();
    if (!tail.empty()) std::memmove(chunk, tail.data(), tail.size());  // else data() may be null
    if (unfenced) fence_behind(*unfenced);
    std::size_t filled = 0;
    bool last = false;
    bool failed = false;
    while (filled < wanted) {
      const ByteSource::Result got = input->read(block_start + filled, wanted - filled);
      if (got.status != ByteSource::Status::kData || got.bytes == 0) {
        last = true;
        failed = got.status == ByteSource::Status::kError;
        break;
      }
      const std::size_t kept = before_end_of_input(block_start + filled, got.bytes);
      filled += kept;
      if (kept < got.bytes) {
        last = true;
        break;
      }
    }
    std::size_t size = tail.size() + filled;
    // What a worker's scans read past its chunk is never undefined: the
    // next chunk's first bytes, then zeros.
    std::memset(chunk + size, 0, SLACK);
    if (!last) {
      const std::size_t cut = last_record_boundary(chunk, size);
      tail = {chunk + cut, size - cut};
      size = cut;
    }
    slot.chunk = chunk;
    slot.chunk_size = size;
    slot.last = last;
    slot.read_failed = failed;
    unfenced = &slot;
    if (last) fence_behind(slot);
    turns.chunk_read(sequence, last);
    if (last) return;
    // One worker more for the chunks to come.
    if (starting && started < worker_count) starting = start_worker();
  }
}

void ChunkedRun::Pipeline::convert_chunks(LineSplitter& lines) {
  for (std::uint64_t sequence; turns.worker_takes_chunk(&sequence);) {
    Slot& slot = slot_of(sequence);
    start_batch(slot);
    lines.reset(slot.chunk, slot.chunk_size, true);
    for (std::string_view line; lines.read_line(line);) {
      if (slot.ledger->full() || slot.output->room() <= OutputStream::MAX_RESERVE ||
          slot.console->room() <= OutputStream::MAX_RESERVE) {
        // The writer takes the batch's turns while the worker waits.
        if (turns.worker_hands_over(sequence, false, slot.console->unwritten()) == 0) return;
        start_batch(slot);
      }
      put_record(line, *slot.console, *slot.output, *profile);
      slot.ledger->mark(slot.console->position(), slot.output->position());
    }
    turns.chunk_converted(sequence);
  }
}

void ChunkedRun::Pipeline::start_batch(Slot& slot) {
  slot.output->restart();
  slot.console->restart();
  slot.ledger->clear(0, 0);
}

ChunkedRun::Outcome ChunkedRun::Pipeline::write_chunks() {
  for (std::uint64_t sequence = 0;; ++sequence) {
    Slot& slot = slot_of(sequence);
    while (turns.writer_takes(sequence).handed_over) {
      if (!write_batch(slot)) return Outcome::kOutputFailed;
      turns.writer_wrote(sequence);
    }
    if (!write_batch(slot)) return Outcome::kOutputFailed;
    if (slot.last) return slot.read_failed ? Outcome::kReadFailed : Outcome::kInputEnded;
    turns.writer_releases(sequence);
  }
}

// Takes the turns of the batch's records in order, as the sequential run
// does, with the bytes they have. Between two records where a stream would
// hand on a block or the ledger fill, the turns change nothing but the
// streams' bytes and the ledger's marks, so those records are taken at once.
bool ChunkedRun::Pipeline::write_batch(const Slot& slot) {
  const char* const console_bytes = slot.console->unwritten().data();
  const char* const output_bytes = slot.output->unwritten().data();
  const RecordLedger::Mark* const marks = slot.ledger->marks();
  const std::size_t records = slot.ledger->size();
  const std::uint64_t console_base = console->position();
  const std::uint64_t output_base = output->position();
  RecordLedger::Mark done{0, 0};  // where the records taken end
  for (std::size_t next = 0; next < records;) {
    // The first record whose progress line or output fills its stream's
    // block, or that finds the ledger full.
    const std::uint64_t console_fills = console->position() + console->room();
    const std::uint64_t output_fills = output->position() + output->room();
    const RecordLedger::Mark* const from = marks + next;
    const RecordLedger::Mark* const until = marks + std::min(records, next + (ledger->capacity() - ledger->size()));
    const RecordLedger::Mark* const event = std::partition_point(from, until, [&](const RecordLedger::Mark& m) {
      return console_base + m.console < console_fills && output_base + m.output < output_fills;
    });
    if (event != from) {
      const RecordLedger::Mark last = event[-1];
      console->write_through({console_bytes + done.console, last.console - done.console});
      output->write_through({output_bytes + done.output, last.output - done.output});
      for (const RecordLedger::Mark* m = from; m != event; ++m) {
        ledger->mark(console_base + m->console, output_base + m->output);
      }
      done = last;
      next = static_cast<std::size_t>(event - marks);
    }
    if (next == records) break;
    const RecordLedger::Mark mark = marks[next];
    const bool going_on = take_record_turn(*console, *output, *ledger, [&] {
      console->write_through({console_bytes + done.console, mark.console - done.console});
      console->end_write();
      output->write_through({output_bytes + done.output, mark.output - done.output});
    });
    if (!going_on) return false;
    done = mark;
    ++next;
  }
  return true;
}

ChunkedRun::ChunkedRun(std::unique_ptr<Pipeline> pipeline) : pipeline_(std::move(pipeline)) {}

ChunkedRun::~ChunkedRun() { stop(); }

void ChunkedRun::stop() {
  Pipeline& pipeline = *pipeline_;
  pipeline.turns.stop();
  if (pipeline.reader.joinable()) pipeline.reader.join();
  for (unsigned i = 0; i < pipeline.started; ++i) {
    if (pipeline.workers[i].thread.joinable()) pipeline.workers[i].thread.join();
  }
}

std::unique_ptr<ChunkedRun> ChunkedRun::create(const ChunkPlan& plan) {
  ChunkPlan sized = plan;
  if (sized.workers < 1) sized.workers = 1;
  if (sized.slots < 1) sized.slots = 1;
  if (sized.block_size < MIN_CHUNK_BLOCK_SIZE) sized.block_size = MIN_CHUNK_BLOCK_SIZE;
  std::unique_ptr<Pipeline> pipeline(new (std::nothrow) Pipeline(sized));
  if (!pipeline || !pipeline->allocated()) return nullptr;
  return std::unique_ptr<ChunkedRun>(new (std::nothrow) ChunkedRun(std::move(pipeline)));
}

bool ChunkedRun::start(ByteSource& input, const ConverterProfile& profile) {
  Pipeline& pipeline = *pipeline_;
  pipeline.input = &input;
  pipeline.profile = &profile;
  // Nothing is read unless a worker is there to take it.
  if (!pipeline.start_worker()) return false;
  if (start_thread(pipeline.reader, [&pipeline] { pipeline.read_chunks(); })) return true;
  stop();
  return false;
}

ChunkedRun::Outcome ChunkedRun::write(OutputStream& console, OutputStream& output, RecordLedger& ledger) {
  Pipeline& pipeline = *pipeline_;
  // Else nobody would ever hand the writer a chunk.
  if (!pipeline.reader.joinable()) return Outcome::kNotStarted;
  pipeline.console = &console;
  pipeline.output = &output;
  pipeline.ledger = &ledger;
  const Outcome outcome = pipeline.write_chunks();
  stop();
  return outcome;
}

}  // namespace converter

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
  // A slot's stream sink: a block that fills before the chunk is converted
  // goes to the writer at once, and the worker waits until it is written,
  // since the stream reuses it.
  class HandOver : public ByteSink {
   public:
    std::size_t write(const char* data, std::size_t size) override {
      return turns->worker_hands_over(*sequence, is_console, {data, size});
    }
    ChunkTurns* turns = nullptr;
    const std::uint64_t* sequence = nullptr;
    bool is_console = false;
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

    std::uint64_t sequence = 0;  // the chunk its worker converts
    HandOver output_sink;
    HandOver console_sink;
    // In the ring's memory; the console behind the output as in the
    // sequential run, each chunk's positions counted from its start.
    std::optional<OutputStream> output;
    std::optional<RecordLedger> ledger;
    std::optional<ConsoleGate> gate;
    std::optional<OutputStream> console;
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
      for (HandOver* sink : {&slot.output_sink, &slot.console_sink}) {
        sink->turns = &turns;
        sink->sequence = &slot.sequence;
      }
      slot.console_sink.is_console = true;
      slot.output.emplace(slot.output_sink, false, streams, output_block);
      slot.ledger.emplace(reinterpret_cast<RecordLedger::Mark*>(streams + output_room + console_room),
                          ledger_capacity);
      slot.gate.emplace(slot.console_sink, *slot.output, *slot.ledger);
      slot.console.emplace(*slot.gate, false, streams + output_room, console_block);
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
  Outcome write_chunks();
  bool write_output(std::string_view bytes);
  void write_console_to_cut(Slot& slot, std::uint64_t chunk_output_start);

  // What a slot's streams hold, in quarters of its block of input; beyond
  // it a block goes to the writer in the middle of the chunk, and the
  // worker waits until the writer is there. The most a byte of input makes:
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
    slot.sequence = sequence;
    slot.output->restart();
    slot.console->restart();
    slot.gate->restart();
    slot.ledger->clear(0, 0);
    lines.reset(slot.chunk, slot.chunk_size, true);
    convert_lines(lines, *slot.console, *slot.output, *profile, *slot.ledger);
    turns.chunk_converted(sequence);
  }
}

ChunkedRun::Outcome ChunkedRun::Pipeline::write_chunks() {
  for (std::uint64_t sequence = 0;; ++sequence) {
    Slot& slot = slot_of(sequence);
    const std::uint64_t chunk_output_start = output->position();
    for (ChunkTurns::Turn turn; (turn = turns.writer_takes(sequence)).handed_over;) {
      // A console that fails is dropped and the run goes on.
      if (turn.is_console) {
        console->write_through(turn.bytes);
      } else if (!write_output(turn.bytes)) {
        write_console_to_cut(slot, chunk_output_start);
        return Outcome::kOutputFailed;
      }
      turns.writer_wrote(sequence);
    }
    if (!write_output(slot.output->unwritten())) {
      write_console_to_cut(slot, chunk_output_start);
      return Outcome::kOutputFailed;
    }
    console->write_through(slot.console->unwritten());
    if (slot.last) return slot.read_failed ? Outcome::kReadFailed : Outcome::kInputEnded;
    turns.writer_releases(sequence);
  }
}

// Through the run's stream, which writes a slot's bytes from where they
// are, in one write, unless they are few; all of them reach the file
// before any console byte of theirs goes on.
bool ChunkedRun::Pipeline::write_output(std::string_view bytes) {
  output->write_through(bytes);
  return output->flush();
}

// The console bytes of the failed chunk that the gate would let through:
// those up to its cut, found in the chunk's own ledger. Its worker is done
// with them, or waits for the block it handed over.
void ChunkedRun::Pipeline::write_console_to_cut(Slot& slot, std::uint64_t chunk_output_start) {
  const std::string_view unwritten = slot.console->unwritten();
  const std::uint64_t from = slot.console->position() - unwritten.size();
  const std::uint64_t cut = slot.ledger->console_cut(output->accepted() - chunk_output_start);
  console->write_through(before_cut(unwritten, from, cut));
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

ChunkedRun::Outcome ChunkedRun::write(OutputStream& console, OutputStream& output) {
  Pipeline& pipeline = *pipeline_;
  // Else nobody would ever hand the writer a chunk.
  if (!pipeline.reader.joinable()) return Outcome::kNotStarted;
  pipeline.console = &console;
  pipeline.output = &output;
  const Outcome outcome = pipeline.write_chunks();
  stop();
  return outcome;
}

}  // namespace converter

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lent_bytes.h"
#include "memory_io.h"
#include "slot_buffer.h"

namespace converter {
namespace {

using testing::PaddedText;
using testing::StringSink;

TEST(OutputStream, WritesEveryLfAsCrLfAndNothingElse) {
  StringSink sink;
  OwningOutputStream out(sink, false);
  out.write("x\ny");
  out.put('\n');
  out.write("\r\x1A\t");
  out.put('z');
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.bytes, "x\r\ny\r\n\r\x1A\tz");
}

// The piece copies the hot paths write with, each as it goes to disk.
struct PieceCopy {
  const char* name;
  char* (*copy)(char*, std::string_view);
  bool exact;  // writes nothing beyond what it returns
};
const PieceCopy kPieceCopies[] = {
    {"copy_text", copy_text, true},
    {"copy_piece", copy_piece, false},
    {"copy_short_piece", copy_short_piece, false},
};

// `piece` in a line of its own with the reader's slack behind it, copied
// into a reserve; what lands there before the returned end, and whether
// anything lands past it where it must not.
void expect_copied(const PieceCopy& c, std::string_view piece, std::string_view disk) {
  const PaddedText line(std::string(piece) + std::string(SLACK, '\n'));
  PaddedText padded_out(std::string(1 + disk.size() + SLACK, '.'));
  char* const end = c.copy(padded_out.data() + 1, line.text());
  const std::string_view out = padded_out.bytes();
  const auto where = [&] {
    return ::testing::Message() << c.name << ", " << piece.size() << " bytes";
  };
  ASSERT_EQ(end - out.data(), static_cast<std::ptrdiff_t>(1 + disk.size())) << where();
  EXPECT_EQ(out.substr(0, 1 + disk.size()), "." + std::string(disk)) << where();
  if (c.exact) {
    EXPECT_EQ(out.substr(1 + disk.size()), std::string(out.size() - 1 - disk.size(), '.'))
        << where();
  }
}

TEST(OutputStream, CopiesPiecesWithLfAsCrLf) {
  struct {
    const char* piece;
    const char* disk;
  } const cases[] = {
      {"", ""}, {"ab", "ab"}, {"ab\n", "ab\r\n"}, {"\n", "\r\n"}, {"a\rb\n", "a\rb\r\n"},
  };
  for (const PieceCopy& c : kPieceCopies) {
    for (const auto& row : cases) expect_copied(c, row.piece, row.disk);
  }
}

TEST(OutputStream, CopiesPiecesOfEveryLength) {
  std::string source;
  for (std::size_t i = 0; i < 4 * SLACK; ++i) source += static_cast<char>('!' + i % 90);
  for (const PieceCopy& c : kPieceCopies) {
    for (std::size_t n = 0; n <= 3 * SLACK; ++n) {
      const std::string piece = source.substr(3, n);
      expect_copied(c, piece, piece);
      expect_copied(c, piece + "\n", piece + "\r\n");
    }
  }
}

TEST(OutputStream, FormatsNumbers) {
  struct {
    long value;
    int digits;
    const char* text;
  } const cases[] = {{3, 2, "03"}, {12, 2, "12"}, {104, 2, "104"}, {0, 2, "00"},
                     {1, 1, "1"},  {4, 1, "4"},   {-7, 1, "-7"},   {1022, 2, "1022"}};
  for (const auto& c : cases) {
    StringSink sink;
    OwningOutputStream out(sink, false);
    out.write_number(c.value, c.digits);
    out.flush();
    EXPECT_EQ(sink.bytes, c.text) << c.value << " with " << c.digits << " digits";
  }
}

TEST(OutputStream, HoldsBytesUntilAFullBlockOrFlush) {
  StringSink sink;
  OwningOutputStream out(sink, false);
  out.write("abc");
  out.end_write();
  EXPECT_EQ(sink.bytes, "");
  std::string big(OutputStream::WRITE_BLOCK_SIZE, 'b');
  out.write(big);
  EXPECT_EQ(sink.bytes.size(), OutputStream::WRITE_BLOCK_SIZE);
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.bytes, "abc" + big);
}

// Records each write's size and where its bytes lay, as well as the bytes.
class WriteLog : public StringSink {
 public:
  std::size_t write(const char* data, std::size_t size) override {
    sizes.push_back(size);
    starts.push_back(data);
    return StringSink::write(data, size);
  }
  std::vector<std::size_t> sizes;
  std::vector<const char*> starts;
};

// The front goes, the rest stays where the next bytes join it.
TEST(OutputStream, FlushBeforeHandsOnTheFrontOnly) {
  const struct {
    std::uint64_t first, second;  // the positions flushed before, in turn
    std::vector<std::size_t> writes;
  } kCases[] = {
      {0, 0, {}},
      {2, 5, {2, 3}},
      {5, 2, {5}},  // behind what is handed on already: nothing
      {6, 6, {6}},
      {100, 0, {6}},  // past the end: all there is
  };
  for (const auto& c : kCases) {
    WriteLog sink;
    OwningOutputStream out(sink, false);
    out.write("abcdef");
    EXPECT_TRUE(out.flush_before(c.first));
    EXPECT_TRUE(out.flush_before(c.second));
    const std::string row = std::to_string(c.first) + " then " + std::to_string(c.second);
    EXPECT_EQ(sink.sizes, c.writes) << row;
    EXPECT_EQ(out.handed_on(), sink.bytes.size()) << row;
    out.write("g");
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(sink.bytes, "abcdefg") << row;
  }
}

// A slot, which claims its block ahead, holds the bytes a stream would
// hand on, through records that cross its claims, text that runs past them
// and a restart: its zeros never land on bytes it holds.
TEST(SlotBuffer, ClaimingAheadChangesNoByte) {
  constexpr std::size_t kCapacity = 1024 * 1024;
  std::vector<char> block(SlotBuffer::block_bytes(kCapacity), '#');
  SlotBuffer slot(block.data(), kCapacity);
  for (int round = 0; round < 2; ++round) {
    StringSink sink;
    OwningOutputStream out(sink, false);
    for (std::size_t n = 0; n < 1500; ++n) {
      const std::size_t size = 1 + (n * 37 + static_cast<std::size_t>(round)) % 300;
      for (TextBuffer* buffer : {static_cast<TextBuffer*>(&slot), static_cast<TextBuffer*>(&out)}) {
        char* const room = buffer->reserve(size);
        for (std::size_t i = 0; i < size; ++i) room[i] = static_cast<char>('a' + (n + i) % 26);
        buffer->commit(room + size);
        if (n % 97 == 0) buffer->write("text\n");
        // Text, which claims nothing, past the claimed bytes.
        if (n % 400 == 7) buffer->write(std::string(SlotBuffer::CLAIM_BYTES + 5, 't') + "\n");
      }
    }
    ASSERT_TRUE(out.flush());
    ASSERT_EQ(slot.position(), sink.bytes.size()) << "round " << round;
    EXPECT_TRUE(std::string_view(slot.bytes(), sink.bytes.size()) == sink.bytes) << "round " << round;
    EXPECT_EQ(slot.room(), kCapacity - sink.bytes.size()) << "round " << round;
    slot.restart();
  }
}

// Blocks leave whole, cut where the bytes reach a block's end, however the
// bytes were put in: in one piece, as they are, or as records through
// reserve(). The chunked run's writer cuts its writes where the sequential
// run does by this.
TEST(OutputStream, LeavesInBlocksCutByThePositionAlone) {
  constexpr std::size_t kBlock = OutputStream::WRITE_BLOCK_SIZE;
  const std::size_t kSizes[] = {0, 1, 5000, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 7};
  for (std::size_t before : {std::size_t{0}, std::size_t{5}, kBlock - 3}) {
    for (std::size_t size : kSizes) {
      std::string bytes;
      for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 23);
      const std::string row = std::to_string(before) + " then " + std::to_string(size);
      std::vector<std::size_t> writes((before + size) / kBlock, kBlock);
      if ((before + size) % kBlock != 0) writes.push_back((before + size) % kBlock);
      for (int how = 0; how < 3; ++how) {
        WriteLog sink;
        OwningOutputStream out(sink, false);
        out.write(std::string(before, 'b'));
        if (how == 0) {
          out.write(bytes);
        } else {
          // In records of 1000 bytes, or of a byte each.
          const std::size_t record = how == 1 ? 1000 : 1;
          for (std::size_t at = 0; at < size; at += record) {
            const std::size_t n = std::min(record, size - at);
            char* const room = out.reserve(n);
            std::memcpy(room, bytes.data() + at, n);
            out.commit(room + n);
          }
        }
        ASSERT_TRUE(out.flush());
        EXPECT_EQ(sink.bytes, std::string(before, 'b') + bytes) << row << ", way " << how;
        EXPECT_EQ(sink.sizes, writes) << row << ", way " << how;
      }
    }
  }
}

TEST(OutputStream, WritesWholeBlocksStraightFromTheBytes) {
  WriteLog sink;
  OwningOutputStream out(sink, false);
  out.write("ab");
  const std::string bulk(4 * OutputStream::WRITE_BLOCK_SIZE, 't');
  out.write(bulk);
  // The first block from the stream's own, the held bytes before the bulk's
  // front; then blocks from where the bulk lies, not copied.
  constexpr std::size_t kBlock = OutputStream::WRITE_BLOCK_SIZE;
  EXPECT_EQ(sink.sizes, (std::vector<std::size_t>(4, kBlock)));
  ASSERT_EQ(sink.starts.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(sink.starts[i], bulk.data() + i * kBlock - 2) << i;
  EXPECT_EQ(out.position() - out.handed_on(), 2u);
}

// The same, taking two pieces in one write.
class GatheringLog : public WriteLog {
 public:
  bool gathers() const override { return true; }
  std::size_t write_gathered(const char* data, std::size_t first, const char* more, std::size_t second) override {
    sizes.push_back(first + second);
    starts.push_back(data);
    return StringSink::write_gathered(data, first, more, second);
  }
};

// Lent bytes leave in the very writes the block would have made of them,
// and the same bytes, whatever comes between them.
TEST(LentBytes, LeaveAsTheBlockWouldWriteThem) {
  constexpr std::size_t kBlock = OutputStream::WRITE_BLOCK_SIZE;
  std::string bytes;  // where the pieces lie, as a slot's buffers
  for (std::size_t i = 0; i < 5 * kBlock; ++i) bytes += static_cast<char>('a' + i % 23);
  // Each loan: the stream's own bytes, then bytes from `at` taken in pieces,
  // each piece followed by a flush of all but the last `flush` bytes
  // unless that is 0.
  struct Take {
    std::size_t size, flush;
  };
  struct Loan {
    const char* own;
    std::size_t at;
    std::vector<Take> takes;
  };
  const struct {
    const char* name;
    std::size_t before;
    std::vector<Loan> loans;
  } kRows[] = {
      {"one piece of blocks", 7, {{"", 0, {{3 * kBlock + 5, 0}}}}},
      {"pieces that join", 0, {{"", 0, {{1000, 0}, {kBlock, 0}, {kBlock - 1000, 0}}}}},
      {"a loan elsewhere", 5, {{"", 0, {{kBlock - 9, 0}}}, {"", 2 * kBlock, {{30, 0}}}}},
      {"the stream's own between loans",
       0,
       {{"", 0, {{100, 0}}}, {"x\n", 100, {{kBlock, 0}}}, {"yy", 100 + kBlock, {{5, 0}}}}},
      {"flushed in the piece", 10, {{"", 0, {{5000, 4000}, {kBlock, 20}}}}},
      {"flushed in the block", 10, {{"", 0, {{5000, 5005}, {kBlock, 0}}}}},
      {"loans that follow on", 3, {{"", 0, {{kBlock - 3, 0}}}, {"", kBlock - 3, {{kBlock + 1, 0}}}}},
  };
  for (const auto& row : kRows) {
    WriteLog copied;
    GatheringLog gathered;
    OwningOutputStream copying(copied, false);
    OwningOutputStream in_place(gathered, false);
    for (OutputStream* out : {&copying, &in_place}) {
      out->write(std::string(row.before, 'b'));
      for (const Loan& loan : row.loans) {
        out->write(loan.own);
        LentBytes lent(*out, bytes.data() + loan.at);
        for (const Take& take : loan.takes) {
          lent.take(take.size);
          if (take.flush > 0) {
            ASSERT_TRUE(out->flush_before(out->position() - take.flush));
          }
          EXPECT_LT(out->position() - out->handed_on(), kBlock) << row.name;
        }
      }
      ASSERT_TRUE(out->flush()) << row.name;
    }
    EXPECT_EQ(gathered.bytes, copied.bytes) << row.name;
    EXPECT_EQ(gathered.sizes, copied.sizes) << row.name;
  }
}

TEST(OutputStream, ConsoleStreamHandsOnEachWrite) {
  StringSink sink;
  OwningOutputStream out(sink, true);
  out.write("one\n");
  out.end_write();
  EXPECT_EQ(sink.bytes, "one\r\n");
}

TEST(OutputStream, FirstFailureSticks) {
  StringSink sink(OutputStream::WRITE_BLOCK_SIZE);
  OwningOutputStream out(sink, false);
  out.write(std::string(OutputStream::WRITE_BLOCK_SIZE + 1, 'a'));
  EXPECT_FALSE(out.failed());
  out.write(std::string(OutputStream::WRITE_BLOCK_SIZE, 'a'));
  EXPECT_TRUE(out.failed());
  EXPECT_FALSE(out.flush_before(out.position() - 1));
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(sink.bytes.size(), OutputStream::WRITE_BLOCK_SIZE);
}

TEST(OutputStream, FailureWritingWholeBlocksSticks) {
  StringSink sink(0);
  OwningOutputStream out(sink, false);
  out.write(std::string(2 * OutputStream::WRITE_BLOCK_SIZE + 1, 'a'));
  EXPECT_TRUE(out.failed());
  // Counted as handed on, not as taken: where the console is cut.
  EXPECT_EQ(out.accepted(), 0u);
  EXPECT_EQ(out.handed_on(), 2 * OutputStream::WRITE_BLOCK_SIZE);
  // The sink would take these, but nothing after a failure reaches it.
  out.write(std::string(2 * OutputStream::WRITE_BLOCK_SIZE, 'b'));
  out.write("c");
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace converter

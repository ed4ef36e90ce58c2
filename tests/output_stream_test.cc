#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "memory_io.h"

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

// A stream that claims its block ahead writes the same bytes in the same
// writes as one that does not, through records that cross its claims, text
// that runs past them, a flush of the front, full blocks and a restart: its
// zeros never land on bytes it holds.
TEST(OutputStream, ClaimingAheadChangesNoByte) {
  constexpr std::size_t kCapacity = 3 * OutputStream::CLAIM_BYTES + 100;
  WriteLog logs[2];
  std::vector<char> blocks[2];
  for (int claims = 0; claims < 2; ++claims) {
    blocks[claims].assign(OutputStream::block_bytes(kCapacity), '#');
    OutputStream out(logs[claims], false, blocks[claims].data(), kCapacity);
    if (claims) out.claim_ahead();
    for (int round = 0; round < 2; ++round) {
      for (std::size_t n = 0; n < 1500; ++n) {
        const std::size_t size = 1 + (n * 37) % 300;
        char* const room = out.reserve(size);
        for (std::size_t i = 0; i < size; ++i) room[i] = static_cast<char>('a' + (n + i) % 26);
        out.commit(room + size);
        if (n % 97 == 0) out.write("text\n");
        // Text, which claims nothing, past the claimed bytes.
        if (n % 400 == 7) out.write(std::string(OutputStream::CLAIM_BYTES + 5, 't') + "\n");
        if (n % 250 == 0) out.flush_before(out.position() - 10);
      }
      ASSERT_TRUE(out.flush());
      out.restart();
    }
  }
  EXPECT_EQ(logs[1].sizes, logs[0].sizes);
  EXPECT_TRUE(logs[1].bytes == logs[0].bytes);
}

// Many bytes go whole, in one write behind what the stream held; few wait
// in the stream.
TEST(OutputStream, WritesThroughInOneWrite) {
  constexpr std::size_t kThrough = OutputStream::THROUGH_BYTES;
  constexpr std::size_t kBlock = OutputStream::WRITE_BLOCK_SIZE;
  const struct {
    std::size_t before;  // bytes written as is first
    std::size_t through;
  } kCases[] = {
      {0, 0},
      {0, 1},
      {5, kThrough - 1},
      {5, kThrough},
      {0, 2 * kThrough},
      {0, 3 * kThrough + 7},
      {5, 2 * kThrough - 6},
      {5, 2 * kThrough - 5},
      {kThrough - 1, 300 * 1000},
      {kBlock - 3, 300 * 1000},
      {kBlock + 17, 2 * kBlock + 1},
  };
  for (const auto& c : kCases) {
    WriteLog sink;
    OwningOutputStream out(sink, false);
    std::string before(c.before, 'b');
    std::string through;
    for (std::size_t i = 0; i < c.through; ++i) through += static_cast<char>('a' + i % 23);
    out.write(before);
    out.write_through(through);
    out.write("z");
    ASSERT_TRUE(out.flush());
    const std::string row = std::to_string(c.before) + " then " + std::to_string(c.through);
    EXPECT_EQ(sink.bytes, before + through + "z") << row;
    // Full blocks of the bytes before; then their rest, the bulk and the
    // "z", or all three at once when the bulk is small and waits with them.
    std::vector<std::size_t> writes(c.before / kBlock, kBlock);
    if (c.through < kThrough) {
      writes.push_back(c.before % kBlock + c.through + 1);
    } else {
      if (c.before % kBlock != 0) writes.push_back(c.before % kBlock);
      writes.push_back(c.through);
      writes.push_back(1);
    }
    EXPECT_EQ(sink.sizes, writes) << row;
  }
}

TEST(OutputStream, WritesTheBulkStraightFromTheBytes) {
  WriteLog sink;
  OwningOutputStream out(sink, false);
  out.write("ab");
  const std::string bulk(4 * OutputStream::THROUGH_BYTES, 't');
  out.write_through(bulk);
  // What the stream held goes first, from its block; then the bulk from
  // where it lies, not copied.
  EXPECT_EQ(sink.sizes, (std::vector<std::size_t>{2, bulk.size()}));
  ASSERT_EQ(sink.starts.size(), 2u);
  EXPECT_EQ(sink.starts[1], bulk.data());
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

TEST(OutputStream, FailureWritingThroughSticks) {
  StringSink sink(OutputStream::WRITE_BLOCK_SIZE);
  OwningOutputStream out(sink, false);
  out.write_through(std::string(OutputStream::WRITE_BLOCK_SIZE + OutputStream::THROUGH_BYTES, 'a'));
  EXPECT_TRUE(out.failed());
  // Counted as handed on, not as taken: where the console is cut.
  EXPECT_EQ(out.accepted(), 0u);
  EXPECT_EQ(out.handed_on(), out.position());
  // The sink would take these, but nothing after a failure reaches it.
  out.write_through(std::string(2 * OutputStream::THROUGH_BYTES, 'b'));
  out.write("c");
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace converter

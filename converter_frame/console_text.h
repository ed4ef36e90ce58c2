// The standard output where it shows text rather than keeps bytes (a
// terminal under a UTF-8 locale, a Windows console): the programs' console
// bytes are code page 932, and go out there as the text they are.
#ifndef CONVERTER_FRAME_CONSOLE_TEXT_H_
#define CONVERTER_FRAME_CONSOLE_TEXT_H_

#include <cstddef>

#include "messages.h"
#include "output_stream.h"
#include "platform.h"
#include "text_format.h"

namespace converter {

// The longest write the console stream hands on for a progress line: the
// longest first field, its LF as CR LF, between the prefix and the blanks.
inline constexpr std::size_t LONGEST_PROGRESS_LINE =
    PROGRESS_PREFIX.size() + MAX_LINE_BYTES + 1 + PROGRESS_SUFFIX.size() + 1;

// Where text in console units goes: the console, or memory in tests.
class ConsoleUnitSink {
 public:
  virtual ~ConsoleUnitSink() = default;
  // Writes all `count` units or reports failure.
  virtual bool write(const platform::ConsoleUnit* units, std::size_t count) = 0;
};

// The console behind a descriptor.
class ConsoleWriter : public ConsoleUnitSink {
 public:
  explicit ConsoleWriter(int fd) : fd_(fd) {}
  bool write(const platform::ConsoleUnit* units, std::size_t count) override {
    return platform::write_console_text(fd_, units, count);
  }

 private:
  int fd_;
};

// Takes code page 932 bytes and hands on their text: one write for each
// write of up to LONGEST_PROGRESS_LINE bytes, so that a progress line
// reaches the screen whole. Each write stands alone. A byte that starts no
// character, or one cut off by the end of the write, shows as U+FFFD: one
// character, as wide on the screen as the byte.
class Cp932TextSink : public ByteSink {
 public:
  Cp932TextSink(platform::Cp932Decoder& decoder, ConsoleUnitSink& console)
      : decoder_(decoder), console_(console) {}
  std::size_t write(const char* data, std::size_t size) override;

  static constexpr std::size_t CAPACITY =
      LONGEST_PROGRESS_LINE * platform::CONSOLE_UNITS_PER_CP932_BYTE;

 private:
  platform::Cp932Decoder& decoder_;
  ConsoleUnitSink& console_;
  platform::ConsoleUnit units_[CAPACITY];
};

// The sink for a console stream, chosen once: the text where `encoding`
// wants text and the platform can decode code page 932, else `bytes`, which
// takes the bytes as they are.
class ConsoleOutput {
 public:
  ConsoleOutput(platform::ConsoleEncoding encoding, ByteSink& bytes, ConsoleUnitSink& console)
      : text_(decoder_, console),
        sink_(encoding != platform::ConsoleEncoding::kBytes && decoder_.open()
                  ? static_cast<ByteSink&>(text_)
                  : bytes) {}
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;
  ByteSink& sink() { return sink_; }

 private:
  platform::Cp932Decoder decoder_;
  Cp932TextSink text_;
  ByteSink& sink_;
};

}  // namespace converter

#endif  // CONVERTER_FRAME_CONSOLE_TEXT_H_

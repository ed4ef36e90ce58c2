// The buffer of a line reader or an output stream, with the slack that the
// fast routines may read or write past the data at its end. It lies in the
// object that owns it. Under AddressSanitizer it is an allocation of its
// own instead, which ends where the slack does, and the bytes right behind
// the slack of the data last handed out are fenced off, so that a routine
// straying one byte past its slack is reported where it does so, even amid
// the buffer.
#ifndef CONVERTER_FRAME_SLACK_BUFFER_H_
#define CONVERTER_FRAME_SLACK_BUFFER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define CONVERTER_SLACK_FENCE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONVERTER_SLACK_FENCE 1
#endif
#endif

#ifdef CONVERTER_SLACK_FENCE
#include <memory>
#include <sanitizer/asan_interface.h>
#endif

#include "byte_chunks.h"

namespace converter {

// A fence of up to SLACK bytes inside a block that the caller owns, moved
// along as the data in the block grows; nothing outside AddressSanitizer.
class SlackFence {
 public:
  SlackFence() = default;
  SlackFence(const SlackFence&) = delete;
  SlackFence& operator=(const SlackFence&) = delete;
#ifdef CONVERTER_SLACK_FENCE
  ~SlackFence() { lift(); }
  // Fences off the SLACK bytes from `from` on, or those up to `end`, after
  // lifting the fence before.
  void fence(const char* from, const char* end) {
    lift();
    fenced_ = from;
    fenced_size_ = from < end ? std::min(SLACK, static_cast<std::size_t>(end - from)) : 0;
    ASAN_POISON_MEMORY_REGION(fenced_, fenced_size_);
  }
  void lift() {
    ASAN_UNPOISON_MEMORY_REGION(fenced_, fenced_size_);
    fenced_size_ = 0;
  }

 private:
  const char* fenced_ = nullptr;
  std::size_t fenced_size_ = 0;
#else
  void fence(const char*, const char*) {}
  void lift() {}
#endif
};

template <std::size_t kBytes>
class SlackBuffer {
 public:
  SlackBuffer() = default;
  SlackBuffer(const SlackBuffer&) = delete;
  SlackBuffer& operator=(const SlackBuffer&) = delete;

#ifdef CONVERTER_SLACK_FENCE
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  // Fences off the SLACK bytes from `from` on, or those up to the end,
  // after lifting the fence before.
  void fence_from(const char* from) { fence_.fence(from, bytes_.get() + kBytes); }
  void lift_fence() { fence_.lift(); }

 private:
  const std::unique_ptr<char[]> bytes_ = std::make_unique_for_overwrite<char[]>(kBytes);
  SlackFence fence_;  // lifted before the bytes go
#else
  char* data() { return bytes_ + io_offset(); }
  const char* data() const { return bytes_ + io_offset(); }
  void fence_from(const char*) {}
  void lift_fence() {}

 private:
  // Where in bytes_ the data begins on an I/O boundary, wherever the
  // owner lies.
  std::size_t io_offset() const {
    return (IO_BUFFER_ALIGNMENT - reinterpret_cast<std::uintptr_t>(bytes_) % IO_BUFFER_ALIGNMENT) %
           IO_BUFFER_ALIGNMENT;
  }
  char bytes_[kBytes + IO_BUFFER_ALIGNMENT - 1];
#endif
};

}  // namespace converter

#endif  // CONVERTER_FRAME_SLACK_BUFFER_H_

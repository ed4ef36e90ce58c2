// Under AddressSanitizer, the bytes right behind the slack that a buffer
// allows are fenced off, so that a fast routine that strays one byte past
// its slack is reported where it does so, even where the buffer goes on
// (a line amid its block). Elsewhere a fence is nothing.
#ifndef CONVERTER_FRAME_SLACK_FENCE_H_
#define CONVERTER_FRAME_SLACK_FENCE_H_

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define CONVERTER_SLACK_FENCE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONVERTER_SLACK_FENCE 1
#endif
#endif

#ifdef CONVERTER_SLACK_FENCE
#include <sanitizer/asan_interface.h>
#endif

#include "byte_chunks.h"

namespace converter {

#ifdef CONVERTER_SLACK_FENCE
// One fenced window at a time; as wide as the slack, so that even a chunk
// that starts inside the slack meets it.
class SlackFence {
 public:
  SlackFence() = default;
  SlackFence(const SlackFence&) = delete;
  SlackFence& operator=(const SlackFence&) = delete;
  ~SlackFence() { lift(); }

  // Fences the bytes from `from` on, but none from `limit` on (where the
  // allocation ends, which the sanitizer guards itself).
  void raise(const char* from, const char* limit) {
    lift();
    begin_ = from;
    size_ = from < limit ? std::min(SLACK, static_cast<std::size_t>(limit - from)) : 0;
    ASAN_POISON_MEMORY_REGION(begin_, size_);
  }
  void lift() {
    ASAN_UNPOISON_MEMORY_REGION(begin_, size_);
    size_ = 0;
  }

 private:
  const char* begin_ = nullptr;
  std::size_t size_ = 0;
};
#else
class SlackFence {
 public:
  void raise(const char*, const char*) {}
  void lift() {}
};
#endif

}  // namespace converter

#endif  // CONVERTER_FRAME_SLACK_FENCE_H_

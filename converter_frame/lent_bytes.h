#ifndef CONVERTER_FRAME_LENT_BYTES_H_
#define CONVERTER_FRAME_LENT_BYTES_H_

#include <cstddef>

#include "output_stream.h"

namespace converter {

// Bytes already as they go to disk (each LF behind its CR) that lie
// elsewhere, lent to an output stream for as long as this object lives:
// one call, the chunked run's writer taking the turns of one batch from
// its slot. take() gives the stream the next of them as if they were
// written to it. A stream whose sink gathers leaves them where they lie and
// hands them on behind its block's bytes in one gathered write, in the
// very writes its block would have made of them; any other copies them at
// once. When the loan ends, the stream copies into its block what it has
// not handed on, less than a block. Nothing else is written to the stream
// meanwhile.
class LentBytes {
 public:
  LentBytes(OutputStream& stream, const char* bytes) : stream_(stream), next_(bytes) {}
  ~LentBytes() { stream_.keep_lent(); }
  LentBytes(const LentBytes&) = delete;
  LentBytes& operator=(const LentBytes&) = delete;

  void take(std::size_t size) {
    stream_.take_lent(next_, size);
    next_ += size;
  }

 private:
  OutputStream& stream_;
  const char* next_;
};

}  // namespace converter

#endif  // CONVERTER_FRAME_LENT_BYTES_H_

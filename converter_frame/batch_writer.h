// The chunked run's writer: batches of records that workers put elsewhere,
// their turns taken in input order on the run's own streams.
#ifndef CONVERTER_FRAME_BATCH_WRITER_H_
#define CONVERTER_FRAME_BATCH_WRITER_H_

#include <cstddef>

#include "console_gate.h"
#include "output_stream.h"

namespace converter {

// Records as a worker put them: their progress lines, their output, and
// where each record's end in both, counted from the batch's start.
struct RecordBatch {
  const char* console;
  const char* output;
  const RecordLedger::Mark* marks;
  std::size_t records;
};

// Takes the turns of each batch's records in order, as convert_lines takes
// them, on `console` and `output` held together by `ledger`: so it issues
// the very writes that convert_lines issues for the same records, a failed
// write included, whatever the batches they come in.
//
// Between two events, a record whose progress line or output fills its
// stream's block or that finds the ledger full, a record's turn changes
// nothing but the streams' bytes and the ledger's marks: no stream hands on
// a byte, the console does not flush at the end of a write, and the ledger
// is not cleared. So the records between two events are taken at once,
// their bytes given to the streams in one piece each and their marks made
// in a row, and only an event's record takes its turn as convert_lines
// does. A console made to flush each write hands on at every record: there
// every record is an event.
class BatchWriter {
 public:
  BatchWriter(OutputStream& console, OutputStream& output, RecordLedger& ledger)
      : console_(console), output_(output), ledger_(ledger) {}
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // False once the output has failed: the turns stop at the record it
  // failed in. The batch's bytes are needed only during the call.
  bool write(const RecordBatch& batch);

 private:
  OutputStream& console_;
  OutputStream& output_;
  RecordLedger& ledger_;
};

}  // namespace converter

#endif  // CONVERTER_FRAME_BATCH_WRITER_H_

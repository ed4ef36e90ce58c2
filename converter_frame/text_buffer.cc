/*
 * Cuts text at its LFs so that append() gets only LF-free runs and the CR LF pair, and builds a
 * number backwards in a local array to append it whole.
 */
#include "text_buffer.h"

namespace converter {

void TextBuffer::write(std::string_view text) {
  const char* data = text.data();
  std::size_t size = text.size();
  while (const void* found = std::memchr(data, LINE_END, size)) {
    std::size_t before = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    append(data, before);
    append(DISK_LINE_END, sizeof DISK_LINE_END);
    data += before + 1;
    size -= before + 1;
  }
  append(data, size);
}

void TextBuffer::write_number(long value, int min_digits) {
  char digits[32];
  char* end = digits + sizeof digits;
  char* p = end;
  // Negated as unsigned, since the lowest long has no positive counterpart.
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                      : static_cast<unsigned long>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (end - p < min_digits && p > digits + 1) *--p = '0';
  // The padding stops short of the array's first byte, leaving room for the sign, which min_digits
  // does not count: -5 with 2 gives -05.
  if (value < 0) *--p = '-';
  append(p, static_cast<std::size_t>(end - p));
}

}  // namespace converter

/*
 * Copies n bytes and appends a NUL, so destination needs n + 1.
 */
#include "fields.h"

#include <cstring>

namespace converter {

void copy_field(char* destination, std::string_view text, std::size_t n) {
  std::memcpy(destination, text.data(), n);
  destination[n] = '\0';
}

}  // namespace converter

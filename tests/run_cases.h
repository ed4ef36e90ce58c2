// What the chunked run's tests and the read-ahead's share: both programs, a
// few records of each kind, and a wait on another thread.
#ifndef TESTS_RUN_CASES_H_
#define TESTS_RUN_CASES_H_

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "bracket_conversion.h"
#include "converter_frame.h"
#include "marker_conversion.h"

namespace converter::testing {

inline const ConverterProfile* const kProfiles[] = {&molken::PROFILE, &flombic::PROFILE};

inline const std::string kSample = "ab^cd\tREST\r\nA+B\tREAD\tREST\r\nword\r\n\x83\x5E~x y\r\nlast\tone\r\n";

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Waits until `done` holds, for `limit` at most; whether it held.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace converter::testing

#endif  // TESTS_RUN_CASES_H_

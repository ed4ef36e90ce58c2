// Runs a check at every kernel level this processor has, the narrower ones
// forced, so that the levels it would not pick are tested too.
#ifndef TESTS_KERNEL_LEVELS_H_
#define TESTS_KERNEL_LEVELS_H_

#include <gtest/gtest.h>

#include "wide_chunks.h"

namespace converter::testing {

template <class Check>
void at_every_kernel_level(Check check) {
  const KernelLevel best = best_kernel_level();
  for (const KernelLevel level : {KernelLevel::kChunks, KernelLevel::kWide}) {
    if (level == KernelLevel::kWide && best != KernelLevel::kWide) continue;
    force_kernel_level_for_tests(level);
    SCOPED_TRACE(level == KernelLevel::kWide ? "wide kernels" : "chunk kernels");
    check();
  }
  force_kernel_level_for_tests(best);
}

}  // namespace converter::testing

#endif  // TESTS_KERNEL_LEVELS_H_

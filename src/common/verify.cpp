/*
 * Prints up to 1000 frames of the calling thread's stack, one per line.
 */
#include "common/verify.hpp"

#include <execinfo.h>

#include <cstdlib>
#include <iostream>

void print_stacktrace() {
  std::cout << "=== Stack Trace ===" << std::endl;
  void* frames[1000];
  const int count = backtrace(frames, 1000);
  char** symbols = backtrace_symbols(frames, count);
  if (symbols == nullptr) return;
  for (int i = 0; i < count; ++i) std::cerr << symbols[i] << std::endl;
  // The strings share this one block.
  free(symbols);
}

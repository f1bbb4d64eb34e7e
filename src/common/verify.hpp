// Last-resort diagnostics for broken internal invariants: a stack trace, the failed
// condition through the standard assertion, and an abnormal end. Only a defect can
// make a VERIFY fail; problems with input are reported as UserError instead.
#pragma once

#include <cassert>
#include <cstdlib>

/// Writes "=== Stack Trace ===" to standard output and the frames to standard error.
void print_stacktrace();

#define VERIFY(expr)      \
  do {                    \
    if (!(expr)) {        \
      print_stacktrace(); \
      assert(expr);       \
      abort();            \
    }                     \
  } while (0)

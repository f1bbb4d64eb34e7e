// Silence for htslib while the project's readers and writers use it: the library reports
// its problems on standard error itself, and they are reported as one UserError line instead.
#pragma once

#include <htslib/hts.h>

namespace io {

/// Turns htslib's logging off for its lifetime and restores the earlier level after.
class QuietHtslib {
 public:
  QuietHtslib() : saved_(hts_get_log_level()) { hts_set_log_level(HTS_LOG_OFF); }
  ~QuietHtslib() { hts_set_log_level(saved_); }
  QuietHtslib(const QuietHtslib&) = delete;
  QuietHtslib& operator=(const QuietHtslib&) = delete;

 private:
  enum htsLogLevel saved_;
};

}  // namespace io

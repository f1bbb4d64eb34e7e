// The one exception type for problems a user can cause or fix: an unreadable or malformed
// input file, an unwritable output file, a bad option value. Library code throws it with
// a complete one-line message; the program's entry prints it and chooses the exit status.
#pragma once

#include <stdexcept>
#include <string>

class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

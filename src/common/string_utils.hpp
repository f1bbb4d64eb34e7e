// Small text helpers shared by every part of the program: zero-padded numbers,
// white-space trimming and suffix tests.
#pragma once

#include <cstddef>
#include <string>

/// Decimal digits of `val`, with '0' put in front until at least `min_size` long (7, 2 -> "07").
std::string itos(size_t val, size_t min_size = 0);

/// `s` without leading and trailing white space (blank, \t, \n, \v, \f, \r).
std::string trim(std::string s);

/// True when `str` ends with exactly the bytes of `suffix`; true for an empty suffix.
bool endsWith(const std::string& str, const std::string& suffix);

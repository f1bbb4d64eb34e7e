/*
 * Pads numbers, trims white space and tests suffixes by plain byte operations.
 */
#include "common/string_utils.hpp"

#include <cctype>

std::string itos(size_t val, size_t min_size) {
  std::string digits = std::to_string(val);
  // Longer numbers stay whole: itos(123, 2) is "123".
  if (digits.size() < min_size) digits.insert(0, min_size - digits.size(), '0');
  return digits;
}

std::string trim(std::string s) {
  // isspace is undefined for negative char values, hence the cast.
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  size_t end = s.size();
  while (end > 0 && is_space(s[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && is_space(s[begin])) ++begin;
  s.erase(end);
  s.erase(0, begin);
  return s;
}

bool endsWith(const std::string& str, const std::string& suffix) {
  // The size test keeps the unsigned subtraction from wrapping.
  return str.size() >= suffix.size() &&
         str.compare(str.size() - suffix.size(), suffix.size(), suffix) == 0;
}

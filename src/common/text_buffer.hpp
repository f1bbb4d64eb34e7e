// Text formatted into a fixed buffer and handed to a stream in large blocks: integers by
// std::to_chars, without the locale, sentry and virtual calls a stream pays for each item.
// For report files of millions of rows; the bytes are those `os << value` would write.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <ostream>
#include <string_view>
#include <type_traits>

namespace text {

class Buffer {
 public:
  /// Appends to `os`; whatever is still buffered goes to `os` on Flush or destruction, and
  /// a failed write shows in `os`'s state as it would with `os << ...`.
  explicit Buffer(std::ostream& os) : os_(os) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { Flush(); }

  Buffer& operator<<(std::string_view text) {
    if (text.size() > Free()) {
      Flush();
      if (text.size() > buffer_.size()) {
        os_.write(text.data(), static_cast<std::streamsize>(text.size()));
        return *this;
      }
    }
    std::char_traits<char>::copy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
    return *this;
  }

  Buffer& operator<<(char letter) {
    if (Free() == 0) Flush();
    buffer_[used_++] = letter;
    return *this;
  }

  template <typename Int,
            typename = std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, char> &&
                                        !std::is_same_v<Int, bool>>>
  Buffer& operator<<(Int value) {
    // 20 digits and a sign hold every 64-bit value.
    constexpr size_t kWidest = 21;
    if (Free() < kWidest) Flush();
    char* const begin = buffer_.data() + used_;
    used_ += static_cast<size_t>(std::to_chars(begin, begin + kWidest, value).ptr - begin);
    return *this;
  }

  void Flush() {
    if (used_ == 0) return;
    os_.write(buffer_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

 private:
  size_t Free() const { return buffer_.size() - used_; }

  std::ostream& os_;
  std::array<char, 1 << 16> buffer_;
  size_t used_ = 0;
};

}  // namespace text

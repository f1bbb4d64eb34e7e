// A nucleotide sequence packed two bits per base into 64-bit words. Copies share one
// reference-counted buffer, so passing a Sequence around never copies its bases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "seqio/IntrusiveRefCntPtr.hpp"

class Sequence {
 public:
  using ST = uint64_t;
  static constexpr size_t STBits = 64;  // bits per word
  static constexpr size_t STN = 32;     // nucleotides per word
  static constexpr size_t STNBits = 5;  // log2(STN)

  /// The packed words of one text, released with the last Sequence that refers to them.
  class ManagedNuclBuffer : public ThreadSafeRefCountedBase<ManagedNuclBuffer> {
   public:
    explicit ManagedNuclBuffer(size_t words) : _data(new ST[words]) {}
    ST* data() { return _data.get(); }
    const ST* data() const { return _data.get(); }

   private:
    std::unique_ptr<ST[]> _data;
  };

  /// Packs `s`. Its first character selects the coding: a nucleotide letter (either case)
  /// or a code (is_dignucl); anything else throws UserError "Bad nucleotide sequence
  /// <size> <s>". Every character must be valid in that coding (FindInvalid(s) == npos).
  explicit Sequence(const std::string& s, bool rtl = false);

  /// Whether `first` may open a packed text (see the constructor).
  static bool IsValidStart(char first);
  /// Index of the first character of `s` that is not valid in the coding its first
  /// character selects, or std::string::npos. Requires an empty `s` or IsValidStart(s[0]).
  static size_t FindInvalid(const std::string& s);

  /// Words needed for `n` nucleotides.
  static constexpr size_t DataSize(size_t n) { return (n + STN - 1) >> STNBits; }

  size_t size() const { return size_; }
  /// The words of the shared buffer: nucleotide i in bits 2(i mod 32) and up of word i / 32,
  /// every bit past the last nucleotide zero.
  const ST* data() const { return data_->data(); }
  /// The bases as upper-case letters, reverse-complemented when the view is.
  std::string str() const;

 private:
  void InitFromNucls(const std::string& s, bool rtl);
  uint8_t CodeAt(size_t index) const;

  size_t from_;
  size_t size_;
  bool rtl_;
  IntrusiveRefCntPtr<ManagedNuclBuffer> data_;
};

/*
 * Packs nucleotide text into two-bit codes, 32 to a word, and turns it back into letters. The
 * first character picks one of two lookup tables, letters or raw codes 0 to 3, and that choice
 * holds for the whole text in both checking and packing. The words keep the order of the text even
 * for a reverse-complemented sequence; str() applies the direction when it reads them.
 */
#include "seqio/sequence.hpp"

#include <algorithm>
#include <array>

#include "common/user_error.hpp"
#include "seqio/nucl.hpp"
#include "common/verify.hpp"

namespace {

// Code of every byte in one coding; kInvalid marks bytes the coding does not accept.
constexpr uint8_t kInvalid = 4;
using CodeTable = std::array<uint8_t, 256>;

constexpr CodeTable LetterCodes() {
  CodeTable table{};
  for (int c = 0; c < 256; ++c)
    table[c] = is_nucl(static_cast<char>(c)) ? dignucl(static_cast<char>(c)) : kInvalid;
  return table;
}

constexpr CodeTable DigitCodes() {
  CodeTable table{};
  for (int c = 0; c < 256; ++c) table[c] = c < 4 ? static_cast<uint8_t>(c) : kInvalid;
  return table;
}

constexpr CodeTable kLetterCodes = LetterCodes();
constexpr CodeTable kDigitCodes = DigitCodes();

const CodeTable& CodingOf(const std::string& s) {
  return !s.empty() && is_dignucl(s[0]) ? kDigitCodes : kLetterCodes;
}

uint8_t CodeOf(const CodeTable& coding, char c) {
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  return coding[static_cast<unsigned char>(c)];
}

}  // namespace

Sequence::Sequence(const std::string& s, bool rtl) {
  InitFromNucls(s, rtl);
}

bool Sequence::IsValidStart(char first) {
  return is_dignucl(first) || is_nucl(first);
}

size_t Sequence::FindInvalid(const std::string& s) {
  const CodeTable& coding = CodingOf(s);
  for (size_t i = 0; i < s.size(); ++i) {
    if (CodeOf(coding, s[i]) == kInvalid) return i;
  }
  return std::string::npos;
}

void Sequence::InitFromNucls(const std::string& s, bool rtl) {
  if (!s.empty() && !IsValidStart(s[0]))
    throw UserError("Bad nucleotide sequence " + std::to_string(s.size()) + " " + s);

  from_ = 0;
  size_ = s.size();
  rtl_ = rtl;
  data_ = IntrusiveRefCntPtr<ManagedNuclBuffer>(new ManagedNuclBuffer(DataSize(size_)));

  const CodeTable& coding = CodingOf(s);
  ST* words = data_->data();
  uint8_t invalid_seen = 0;
  for (size_t word = 0; word < DataSize(size_); ++word) {
    const size_t begin = word << STNBits;
    // The last word may be partly filled: with 40 nucleotides, word 1 takes indexes 32 to 39 and
    // its upper 48 bits stay zero.
    const size_t end = std::min(begin + STN, size_);
    ST packed = 0;
    for (size_t i = begin; i < end; ++i) {
      const uint8_t code = CodeOf(coding, s[i]);
      // Codes 0 to 3 never set the bit of kInvalid, so one test after the loop covers every
      // character.
      invalid_seen |= code;
      packed |= ST(code & 3) << (2 * (i - begin));
    }
    words[word] = packed;
  }
  // Callers check the text first (FindInvalid); a bad character here is a defect.
  VERIFY((invalid_seen & kInvalid) == 0);
}

uint8_t Sequence::CodeAt(size_t index) const {
  // Index 37 is in word 1, shifted down by 10 bits.
  const ST word = data_->data()[index >> STNBits];
  return static_cast<uint8_t>((word >> (2 * (index & (STN - 1)))) & 3);
}

std::string Sequence::str() const {
  VERIFY(size_ < 1000000000000ull);
  std::string result(size_, 'A');
  for (size_t i = 0; i < size_; ++i) {
    // Reversed, the codes are read from the end and complemented: ACG gives CGT.
    result[i] = rtl_ ? nucl(complement(CodeAt(from_ + size_ - 1 - i))) : nucl(CodeAt(from_ + i));
  }
  return result;
}

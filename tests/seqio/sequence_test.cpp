/*
 * Checks how Sequence packs bases into words of 32 bases with two bits each, and how it reads them
 * back. Random texts, given as letters or as the codes 0 to 3, are packed both by Sequence and by
 * a simple twin, and the words are compared along with the text from str. Other tests cover the
 * reversed view, the two ways invalid text is found, and the buffer that copies share.
 */
#include "seqio/sequence.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "common/user_error.hpp"

namespace {

// Straightforward twin of the packing: base i in bits 2(i mod 32) of word i / 32.
std::vector<Sequence::ST> NaivePack(const std::string& codes) {
  // Rounds up to whole words: no bases need 0 words, 32 need 1 and 33 need 2. The words start as
  // zero because the loop only sets bits.
  std::vector<Sequence::ST> words((codes.size() + 31) / 32, 0);
  for (size_t i = 0; i < codes.size(); ++i)
    words[i / 32] |= Sequence::ST(codes[i]) << (2 * (i % 32));
  return words;
}

std::vector<Sequence::ST> WordsOf(const Sequence& sequence) {
  return std::vector<Sequence::ST>(sequence.data(),
                                   sequence.data() + Sequence::DataSize(sequence.size()));
}

// Lengths just below, at and just above one and two full words, where an error in the rounding or
// the shift would show.
const size_t kLengths[] = {0, 1, 31, 32, 33, 63, 64, 65, 1000};

TEST(Sequence, PacksLettersOfEitherCaseAndReadsThemBackUpperCase) {
  std::mt19937 random(17);
  for (size_t length : kLengths) {
    std::string text, upper, codes;
    for (size_t i = 0; i < length; ++i) {
      const int code = static_cast<int>(random() % 4);
      const char letter = "ACGT"[code];
      text += random() % 2 ? letter : static_cast<char>(std::tolower(letter));
      upper += letter;
      codes += static_cast<char>(code);
    }
    const Sequence sequence(text);
    EXPECT_EQ(sequence.size(), length);
    EXPECT_EQ(sequence.str(), upper) << length;
    EXPECT_EQ(WordsOf(sequence), NaivePack(codes)) << length;  // also: zero bits past the end
  }
}

TEST(Sequence, TextOfCodesIsPackedAsCodes) {
  std::mt19937 random(23);
  for (size_t length : kLengths) {
    // An empty text has no first character to mark it as codes, and the test with letters covers
    // it.
    if (length == 0) continue;
    std::string codes, letters;
    for (size_t i = 0; i < length; ++i) {
      const int code = static_cast<int>(random() % 4);
      codes += static_cast<char>(code);
      letters += "ACGT"[code];
    }
    const Sequence sequence(codes);
    EXPECT_EQ(sequence.str(), letters) << length;
    EXPECT_EQ(WordsOf(sequence), NaivePack(codes)) << length;
  }
}

TEST(Sequence, ReverseComplementViewReadsBackwardsComplemented) {
  // Read backwards AACGTTG is GTTGCAA, and its complement is CAACGTT.
  EXPECT_EQ(Sequence("AACGTTG", true).str(), "CAACGTT");
  EXPECT_EQ(Sequence("", true).str(), "");
}

TEST(Sequence, BadFirstCharacterIsRejectedWithTheWholeText) {
  // "4" is the digit character, not a code, so it is refused like the others.
  for (const std::string text : {"N", "NACGT", "-A", " ACGT", "4", "xy"}) {
    try {
      Sequence sequence(text);
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Bad nucleotide sequence " + std::to_string(text.size()) + " " + text);
    }
  }
}

TEST(Sequence, FindInvalidGivesTheFirstCharacterOutsideTheCoding) {
  struct Case {
    std::string text;
    size_t expected;
  };
  const size_t none = std::string::npos;
  // The first character settles whether a text is letters or codes, and the rest must keep to
  // that: A is invalid after the codes 0 and 1, and code 1 is invalid after "acg".
  for (const Case& c : {Case{"", none}, Case{"ACGTacgt", none}, Case{"ACNGT", 2}, Case{"ACGT-", 4},
                        Case{"acg\x01", 3}, Case{std::string("\0\1\2\3", 4), none},
                        Case{std::string("\0\1A", 3), 2}, Case{"\x80", 0}}) {
    // FindInvalid is tried only on texts that are empty or whose start is accepted; "\x80" is such
    // a start and is still reported, at 0.
    ASSERT_TRUE(c.text.empty() || Sequence::IsValidStart(c.text[0])) << c.text;
    EXPECT_EQ(Sequence::FindInvalid(c.text), c.expected) << c.text;
  }
}

TEST(Sequence, CopiesShareOneBufferThatOutlivesTheOriginal) {
  const std::string text(100, 'G');
  auto original = std::make_unique<Sequence>(text + "ACGT");
  const Sequence copy = *original;
  EXPECT_EQ(copy.data(), original->data());
  original.reset();
  EXPECT_EQ(copy.str(), text + "ACGT");
}

}  // namespace

#include "seqio/nucl.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Nucl, LettersOfEitherCaseAndCodesMapToTheSameCodes) {
  const std::string upper = "ACGT", lower = "acgt";
  for (uint8_t code = 0; code < 4; ++code) {
    EXPECT_EQ(dignucl(upper[code]), code);
    EXPECT_EQ(dignucl(lower[code]), code);
    EXPECT_EQ(dignucl(static_cast<char>(code)), code);
    EXPECT_EQ(nucl(code), upper[code]);
    EXPECT_EQ(nucl(complement(code)), "TGCA"[code]);
  }
}

TEST(Nucl, ExactlyEightLettersAreNucleotides) {
  std::string letters;
  for (int c = 0; c < 256; ++c) {
    if (is_nucl(static_cast<char>(c))) letters += static_cast<char>(c);
  }
  EXPECT_EQ(letters, "ACGTacgt");
}

// The code test reads the byte as signed, so bytes from 128 on pass it as well.
TEST(Nucl, DigitalTestAcceptsBytesBelowFourReadAsSigned) {
  for (int c = 0; c < 256; ++c) EXPECT_EQ(is_dignucl(static_cast<char>(c)), c < 4 || c >= 128) << c;
}

}  // namespace

// Fuzzes the command-line parser with corvane's option table. The input is the argument
// words after the program path, separated by NUL bytes. Findings are crashes, sanitizer
// reports, any exception, and broken invariants of what the parser hands back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/reader_input.hpp"
#include "common/cl_parser.hpp"

namespace {

const std::vector<std::string> kLongParams = {
    "output-dir=", "first=", "second=", "max_count=50", "debug", "force_highfreq_search"};
const std::vector<std::string> kShortParams = {"o=output-dir", "f=first", "s=second",
                                               "f=max_count"};
// The declared value options in byte order, the order check() walks them in.
const std::vector<std::string> kValueNames = {"first", "max_count", "output-dir", "second"};

std::vector<std::string> SplitWords(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"corvane"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  return words;
}

bool StartsWithDash(const std::string& word) {
  return !word.empty() && word[0] == '-';
}

void CheckCommandLine(const CLParser& parser, const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += word + " ";
  if (parser.getCL() != joined) fuzz::Fail("getCL() is not the words each followed by a blank");
}

// check() names the first empty value in byte order: one of the declared options, or an
// undeclared one that the words gave an empty value ("--name" followed by "").
void CheckMissing(const CLParser& parser, const std::vector<std::string>& words) {
  const std::string missing = parser.check();
  if (parser.check() != missing) fuzz::Fail("check() changed between two calls");
  const std::string suffix = " missing";
  if (!missing.empty() &&
      (missing.size() <= suffix.size() ||
       missing.compare(missing.size() - suffix.size(), suffix.size(), suffix) != 0)) {
    fuzz::Fail("check() returned '" + missing + "'");
  }
  const std::string name = missing.empty() ? "" : missing.substr(0, missing.size() - suffix.size());
  for (const std::string& declared : kValueNames) {
    const bool empty = parser.getValue(declared).empty();
    if (!missing.empty() && declared == name) {
      if (!empty) fuzz::Fail("check() names " + name + ", which has a value");
      return;
    }
    if (empty && (missing.empty() || declared < name))
      fuzz::Fail("check() passed over the empty value of " + declared);
  }
  if (!missing.empty() && std::find(words.begin(), words.end(), "--" + name) == words.end())
    fuzz::Fail("check() names " + name + ", which neither the table nor the words hold");
}

void CheckWordsAccountedFor(const CLParser& parser, const std::vector<std::string>& words) {
  const std::set<std::string> given(words.begin(), words.end());
  for (const std::string& error : parser.getErrors()) {
    const std::string prefix = "Unknown option ";
    if (error.compare(0, prefix.size(), prefix) != 0) fuzz::Fail("error text '" + error + "'");
    const std::string word = error.substr(prefix.size());
    if (!StartsWithDash(word) || given.count(word) == 0)
      fuzz::Fail("error names a word that is not an option word: " + word);
  }
  if (parser.getStart().empty() || parser.getStart().front() != words.front())
    fuzz::Fail("the program path is not the first positional word");
  const size_t positional = parser.getStart().size() + parser.getExtra().size();
  if (positional > words.size()) fuzz::Fail("more positional words than words");
  for (const std::vector<std::string>* list : {&parser.getStart(), &parser.getExtra()}) {
    for (const std::string& word : *list) {
      if (StartsWithDash(word) || given.count(word) == 0)
        fuzz::Fail("positional word '" + word + "' was not given or is an option");
    }
  }
  // Words before the first option word are positional and go to start, in order.
  const auto first_option = std::find_if(words.begin(), words.end(), StartsWithDash);
  if (!std::equal(words.begin(), first_option, parser.getStart().begin(),
                  parser.getStart().end())) {
    fuzz::Fail("start is not the words before the first option");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> words = SplitWords(data, size);
  std::vector<char*> argv;
  std::vector<std::string> storage = words;
  for (std::string& word : storage) argv.push_back(word.data());
  argv.push_back(nullptr);

  CLParser parser(kLongParams, {}, kShortParams);
  parser.parseCL(static_cast<int>(words.size()), argv.data());
  CheckCommandLine(parser, words);
  CheckMissing(parser, words);
  CheckWordsAccountedFor(parser, words);
  for (const char* flag : {"debug", "force_highfreq_search"}) {
    if (parser.getCheck(flag) &&
        std::find(words.begin(), words.end(), std::string("--") + flag) == words.end()) {
      fuzz::Fail(std::string("flag ") + flag + " set without its word");
    }
  }
  return 0;
}

/*
 * Turns the declared option texts into lookup tables, then overwrites those tables from the
 * command line. The constructor seeds defaults, flags and aliases; parseCL walks the words,
 * carrying in `name` an option that still waits for its value. Problems are collected rather than
 * raised, so check() and getErrors() tell something useful only after parsing. The getters just
 * read the tables.
 */
#include "common/cl_parser.hpp"

#include <cstdlib>
#include <iostream>
#include <string_view>
#include <utility>

const std::string CLParser::emptystring;

CLParser::CLParser(std::vector<std::string> _long_params, std::vector<std::string> _list_params,
                   std::vector<std::string> _short_params)
    : long_params(std::move(_long_params)),
      list_params(std::move(_list_params)),
      short_params(std::move(_short_params)) {
  for (const std::string& option : long_params) {
    const size_t eq = option.find('=');
    if (eq == std::string::npos) {
      checks[option] = false;
    } else {
      values[option.substr(0, eq)] = option.substr(eq + 1);
    }
  }
  for (const std::string& option : list_params) {
    const size_t eq = option.find('=');
    if (eq == std::string::npos) {
      // A lone "," marks a list with no default: it is not empty, so check() does not report it,
      // and parseCL appends to it instead of replacing it.
      values[option] = ",";
    } else {
      values[option.substr(0, eq)] = option.substr(eq + 1);
    }
  }
  for (const std::string& option : short_params) {
    // at() and substr() throw std::out_of_range for an option text shorter than two
    // characters; the second character is a separator and is not examined.
    const char letter = option.at(0);
    // "t=threads" maps 't' to "threads".
    short_to_long[letter] = option.substr(2);
  }
}

void CLParser::parseCL(const std::vector<std::string>& args) {
  for (const std::string& word : args) command_line += word + " ";

  std::string name;
  bool isstart = true;
  for (const std::string& word : args) {
    // The word after a value option is its value whatever it looks like, so "-5" is accepted
    // there.
    if (!name.empty()) {
      auto it = values.find(name);
      if (it != values.end() && !it->second.empty() && it->second[0] == ',') {
        // Values a and b turn "," into ",,a" and then ",,a,b".
        it->second += "," + word;
      } else {
        values[name] = word;
      }
      name.clear();
      continue;
    }
    if (!word.empty() && word[0] == '-') {
      // From the first option on, positional words go to `extra` instead of `start`.
      isstart = false;
      if (word.size() >= 2 && word[1] == '-') {
        name = word.substr(2);
      } else {
        // A lone '-' looks up the NUL character, which never has an alias.
        const char letter = word.size() >= 2 ? word[1] : '\0';
        auto alias = short_to_long.find(letter);
        name = alias == short_to_long.end() ? emptystring : alias->second;
      }
      if (checks.count(name) != 0) {
        checks[name] = true;
        name.clear();
      } else if (values.count(name) == 0) {
        errors.push_back("Unknown option " + word);
      }
      continue;
    }
    (isstart ? start : extra).push_back(word);
  }
}

void CLParser::parseCL(int argc, char** argv) {
  parseCL(std::vector<std::string>(argv, argv + argc));
}

std::string CLParser::check() const {
  for (const auto& [name, value] : values) {
    if (value.empty()) return name + " missing";
  }
  return "";
}

const std::string& CLParser::getValue(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) {
    std::cerr << "Missing parameter " << name << std::endl;
    std::exit(1);
  }
  return it->second;
}

bool CLParser::getCheck(const std::string& name) const {
  auto it = checks.find(name);
  return it != checks.end() && it->second;
}

std::vector<std::string> CLParser::getListValue(const std::string& name) const {
  // A list option given on the command line holds "," followed by ",value" per occurrence;
  // otherwise it holds its default, itself a comma-separated list.
  std::string_view text = getValue(name);
  if (!text.empty() && text[0] == ',') {
    text.remove_prefix(1);
    // Only the marker is left: the option was never given, so the list is empty rather than
    // holding one empty string.
    if (text.empty()) return {};
    if (text[0] == ',') text.remove_prefix(1);
  }
  std::vector<std::string> result;
  while (true) {
    const size_t comma = text.find(',');
    // Without a further comma, `comma` is npos and substr takes the whole rest as the last item.
    result.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return result;
    text.remove_prefix(comma + 1);
  }
}

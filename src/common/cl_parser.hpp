// Command-line parser: declared long options with defaults, flags and one-letter
// aliases; parsing never prints or stops, problems are collected for the caller.
#pragma once

#include <map>
#include <string>
#include <vector>

class CLParser {
 public:
  /// `long_params`: "name" (a flag) or "name=default" (a value; an empty default makes it
  /// required); `list_params` likewise for list options; `short_params`: "x=long-name".
  CLParser(std::vector<std::string> long_params, std::vector<std::string> list_params,
           std::vector<std::string> short_params);

  void parseCL(const std::vector<std::string>& args);
  /// Parses all argc words, the program path included.
  void parseCL(int argc, char** argv);

  /// "<name> missing" for the first required value (in byte order of names) still empty;
  /// empty when none is.
  std::string check() const;

  /// The stored value; for an undeclared name prints "Missing parameter <name>" and exits 1.
  const std::string& getValue(const std::string& name) const;
  /// The state of a declared flag; false for any other name.
  bool getCheck(const std::string& name) const;
  /// The values given for a list option, in command-line order.
  std::vector<std::string> getListValue(const std::string& name) const;

  const std::vector<std::string>& getStart() const { return start; }
  const std::vector<std::string>& getExtra() const { return extra; }
  const std::vector<std::string>& getErrors() const { return errors; }
  const std::string& getCL() const { return command_line; }

 private:
  const std::vector<std::string> long_params;
  const std::vector<std::string> list_params;
  const std::vector<std::string> short_params;
  std::map<std::string, std::string> values;
  std::map<std::string, bool> checks;
  std::map<char, std::string> short_to_long;
  std::vector<std::string> start;
  std::vector<std::string> extra;
  std::vector<std::string> errors;
  static const std::string emptystring;
  std::string command_line;
};

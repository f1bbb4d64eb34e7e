// Runs a program of this build as a child process and captures what it prints,
// so that end-to-end tests can check exit status, standard output and standard error.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + signal number when killed by a signal
  std::string stdout_text;
  std::string stderr_text;
};

/// Runs `program` with `args` (argv[0] is `program` itself) in `working_dir`; no shell.
ProcessResult RunProcess(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::filesystem::path& working_dir = std::filesystem::current_path());

/// Path of a program built into this build's bin directory.
std::filesystem::path BuiltProgram(const std::string& name);

/// Path of a file below tests/data.
std::filesystem::path TestData(const std::string& relative);

}  // namespace test_support

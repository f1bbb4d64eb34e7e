/*
 * Runs a child process to its end and hands back its exit status and both output streams. The
 * streams go to two files in a temporary directory and are read only after the wait, so the child
 * can print at length without the parent having to drain a pipe. Two small functions build paths
 * from directories set as macros at compile time.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace test_support {
namespace {

// Opens a fresh file for a child's output stream; returns its descriptor.
int OpenCapture(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create capture file " + path.string());
  return fd;
}

}  // namespace

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& working_dir) {
  const TempDir capture_dir;
  const std::filesystem::path out_path = capture_dir / "stdout";
  const std::filesystem::path err_path = capture_dir / "stderr";
  const int out_fd = OpenCapture(out_path);
  const int err_fd = OpenCapture(err_path);

  // argv holds pointers into words, so the strings are all in place before the first pointer is
  // taken; a later push_back could move them.
  std::vector<std::string> words;
  words.push_back(program.string());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    // A relative program path is resolved after this change of directory. Leaving by _exit keeps a
    // failed child from running on into the parent's code and removing the capture directory.
    if (::chdir(working_dir.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_fd);
  ::close(err_fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // Anything but an interruption leaves the status unknown; it must not read as success.
    if (errno != EINTR) throw std::runtime_error("waitpid failed for " + program.string());
  }

  ProcessResult result;
  // A child killed by signal 9 gives 128 + 9 = 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.stdout_text = ReadFile(out_path);
  result.stderr_text = ReadFile(err_path);
  return result;
}

std::filesystem::path BuiltProgram(const std::string& name) {
  return std::filesystem::path(CORVANE_BIN_DIR) / name;
}

std::filesystem::path TestData(const std::string& relative) {
  return std::filesystem::path(CORVANE_TEST_DATA_DIR) / relative;
}

}  // namespace test_support

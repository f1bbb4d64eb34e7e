/*
 * Creates directories on demand and replaces output files in one step, by filling a temporary
 * sibling and renaming it over the target.
 */
#include "output/dir_utils.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "common/user_error.hpp"

void ensure_dir_existance(const std::filesystem::path& path) {
  if (!std::filesystem::is_directory(path)) std::filesystem::create_directories(path);
}

void writeFileAtomically(const std::filesystem::path& path,
                         const std::function<void(std::ostream&)>& write) {
  std::filesystem::path temporary = path;
  // The process id keeps concurrent runs apart; the shared directory keeps the rename within one
  // file system.
  temporary += ".tmp." + std::to_string(::getpid());
  // Never returns: a cleanup error is dropped so that the original reason is the one thrown.
  auto fail = [&](const std::string& reason) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw UserError("cannot write output file " + path.string() + ": " + reason);
  };

  {
    errno = 0;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) fail(std::strerror(errno));
    errno = 0;
    write(out);
    out.close();
    // The stream keeps its failure state through close(), so a full disk shows here.
    if (!out) fail(errno != 0 ? std::strerror(errno) : "write failed");
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) fail(error.message());
}

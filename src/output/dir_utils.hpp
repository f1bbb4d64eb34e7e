// File-system helpers: directories created on demand, and output files that are either
// complete or absent.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

/// Creates `path` with all missing parents unless it already is a directory (following
/// links). File-system errors propagate as std::filesystem::filesystem_error.
void ensure_dir_existance(const std::filesystem::path& path);

/// Writes a file completely or not at all: `write` fills a temporary file in the same
/// directory, which replaces `path` only after it was written and closed without error.
/// Throws UserError naming `path` when it cannot be created or fully written.
void writeFileAtomically(const std::filesystem::path& path,
                         const std::function<void(std::ostream&)>& write);

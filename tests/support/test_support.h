// Shared helpers for the test programs.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sheet/platform.h"

namespace testsupport {

// Absolute path of a file under tests/fixtures/.
std::string fixture(const std::string& name);
// Absolute path of the corpus folder shared beside the project (../shared/corpus).
std::string corpusDir();
// A fresh empty folder under the system's temporary folder, removed at exit.
std::string tempDir();

// A UTF-8 path for std::filesystem (which on Windows would read a byte string in the ANSI code
// page).
inline std::filesystem::path fsPath(const std::string& utf8) { return sheet::platform::fs_path(utf8); }
// Whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);
// Writes a file whole, replacing what it held.
void writeFile(const std::string& path, const std::string& content);
// The names in a folder, sorted (empty when it cannot be read).
std::vector<std::string> folderNames(const std::string& dir);
// A copy of a folder tree (a fixture folder) in a fresh temporary folder, with some files
// replaced by fixtures: pairs of (path inside the tree, fixture name). Returns the copy's path.
std::string copyTree(const std::string& from,
                     const std::vector<std::pair<std::string, std::string>>& replaced = {});

}  // namespace testsupport

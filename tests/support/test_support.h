// Shared helpers for the test programs.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Absolute path of a file under tests/fixtures/.
std::string fixture(const std::string& name);
// Absolute path of the corpus folder shared beside the project (../shared/corpus).
std::string corpusDir();
// A fresh empty folder under the system's temporary folder, removed at exit.
std::string tempDir();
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

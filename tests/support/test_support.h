// Shared helpers for the test programs.
#pragma once

#include <string>

namespace testsupport {

// Absolute path of a file under tests/fixtures/.
std::string fixture(const std::string& name);
// Absolute path of the corpus folder shared beside the project (../shared/corpus).
std::string corpusDir();
// A fresh empty folder under the system's temporary folder, removed at exit.
std::string tempDir();
// Whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

}  // namespace testsupport

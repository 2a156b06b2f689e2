// Shared helpers for the test programs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sheet/platform.h"

namespace testsupport {

// Absolute path of a file under tests/fixtures/.
std::string fixture(const std::string& name);

// The folder of the spreadsheet corpus: $MARROWIN_CORPUS_DIR when set, otherwise the corpus
// shared beside the project (../shared/corpus).
std::string corpusDir();

// Whether the corpus is at dir, and what a test that reads it does when it is not: it fails,
// unless MARROWIN_NO_CORPUS (set, and not "0") says that running without it is intended, when
// it is skipped. The message says where the corpus was looked for and how to provide it.
struct CorpusCheck {
    enum Verdict { Present, Skip, Fail };
    Verdict verdict = Present;
    std::string message;  // "" when present
};
CorpusCheck checkCorpus(const std::string& dir);

// A fresh empty folder under the system's temporary folder. The process that made it removes it
// with all it holds when the test program ends (a forked child leaves its parent's folders alone).
std::string tempDir();
// Removes the folders tempDir() made in this process. False, each reason on standard error, when
// one of them stays. The test program's main calls it after the tests; a program ended by exit()
// calls it on its way out.
bool removeTempDirs();
// Removes a folder tree whatever it holds: names that are not UTF-8, folders a test made
// read-only. Symbolic links are removed, never followed. False, with the reason, when the tree stays.
bool removeTree(const std::string& path, std::string* error);

// Where a test saves a picture of a window: in the folder $MARROWIN_SCREENSHOT_DIR names (made
// when missing), to be looked at; otherwise in a temporary folder of the test's own.
std::string screenshotFile(const std::string& name);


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

// At the start of a test that reads the corpus: fails the test when the corpus is missing, or
// skips it, saying so, when running without the corpus is intended (see checkCorpus).
#define REQUIRE_CORPUS()                                                 \
    do {                                                                 \
        const ::testsupport::CorpusCheck corpus_check_ =                 \
            ::testsupport::checkCorpus(::testsupport::corpusDir());      \
        if (corpus_check_.verdict == ::testsupport::CorpusCheck::Fail) { \
            FAIL() << corpus_check_.message;                             \
        }                                                                \
        if (corpus_check_.verdict == ::testsupport::CorpusCheck::Skip) { \
            GTEST_SKIP() << corpus_check_.message;                       \
        }                                                                \
    } while (0)

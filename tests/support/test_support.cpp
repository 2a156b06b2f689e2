#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "sheet/platform.h"

#ifdef MARROWIN_TEST_GUI
#include <QApplication>
#include "ui/startup.h"
#else
#include <QCoreApplication>
#endif

namespace testsupport {

std::string fixture(const std::string& name) {
    return std::string(MARROWIN_SOURCE_DIR) + "/tests/fixtures/" + name;
}

std::string corpusDir() { return MARROWIN_CORPUS_DIR; }

std::string tempDir() {
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path().toStdString();
}

std::string readFile(const std::string& path) {
    std::ifstream in(sheet::platform::fs_path(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(sheet::platform::fs_path(path), std::ios::binary) << content;
}

std::vector<std::string> folderNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sheet::platform::fs_path(dir), ec))
        names.push_back(sheet::platform::utf8_path(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string copyTree(const std::string& from,
                     const std::vector<std::pair<std::string, std::string>>& replaced) {
    namespace fs = std::filesystem;
    const fs::path to = sheet::platform::fs_path(tempDir()) / "tree";
    std::error_code ec;
    fs::copy(sheet::platform::fs_path(from), to, fs::copy_options::recursive, ec);
    EXPECT_FALSE(ec) << ec.message();
    for (const auto& [path, fix] : replaced) {
        fs::copy_file(sheet::platform::fs_path(fixture(fix)), to / sheet::platform::fs_path(path),
                      fs::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << path << ": " << ec.message();
    }
    return sheet::platform::utf8_path(to);
}

}  // namespace testsupport

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef MARROWIN_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::prepareApplication(app);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#ifdef MARROWIN_TEST_GUI
#include <QApplication>
#include "ui/startup.h"
#else
#include <QCoreApplication>
#endif

namespace testsupport {

std::string fixture(const std::string& name) { return std::string(MARROWIN_SOURCE_DIR) + "/tests/fixtures/" + name; }

std::string corpusDir() { return MARROWIN_CORPUS_DIR; }

std::string tempDir() {
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path().toStdString();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace testsupport

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef MARROWIN_TEST_GUI
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ui::prepareApplication(app);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}

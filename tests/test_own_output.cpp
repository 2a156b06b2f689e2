// This program's results told apart from the user's workbooks: every workbook the writer saves
// carries the mark (the application named in its document properties) and is_own_output finds
// it; a result saved again by a spreadsheet program, every workbook of the corpus and anything
// hostile or not a package is not ours. The temporaries the writer makes are known by their
// names. Fixtures: own_output/ (see make_fixtures.sh there); the rest is written here.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sheet/own_output.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "support/hostile.h"
#include "support/readback.h"
#include "support/test_support.h"

namespace {

using sheet::CellValue;
using sheet::Row;
using sheet::RowList;

std::string part(const std::string& path, const char* name) {
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    if (!z) return "<no package>";
    std::string out = "<no part>";
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0)
        if (zip_file_t* f = zip_fopen(z, name, 0)) {
            out.assign(st.size, '\0');
            if (zip_fread(f, out.data(), st.size) != zip_int64_t(st.size)) out = "<short read>";
            zip_fclose(f);
        }
    zip_close(z);
    return out;
}

const RowList kRows{Row{CellValue::text("名称"), CellValue::text("数量")},
                    Row{CellValue::text("甲"), CellValue::integer(3)}};

// ---- the mark ----------------------------------------------------------------------------------

// Every result carries it, however it was saved; readers take the workbook as any other.
TEST(OwnOutput, EverySavedWorkbookCarriesTheMark) {
    const std::string dir = testsupport::tempDir();
    const struct {
        const char* name;
        std::function<bool(const std::string&)> save;
    } saves[] = {
        {"rows at once", [](const std::string& p) { return sheet::save_xlsx(p, kRows, nullptr); }},
        {"no rows", [](const std::string& p) { return sheet::save_xlsx(p, RowList{}, nullptr); }},
        {"rows streamed",
         [](const std::string& p) {
             sheet::XlsxRowStream stream(p);
             stream.add_rows(kRows);
             return stream.finish(nullptr);
         }},
    };
    for (const auto& s : saves) {
        const std::string path = dir + "/" + s.name + ".xlsx";
        ASSERT_TRUE(s.save(path)) << s.name;
        EXPECT_TRUE(sheet::is_own_output(path)) << s.name;
        const std::string app = part(path, "docProps/app.xml");
        EXPECT_NE(app.find("<Application>Marrowin</Application>"), std::string::npos)
            << s.name << ": " << app;
        // Claiming no other program's name or version.
        EXPECT_EQ(app.find("Microsoft"), std::string::npos) << s.name;
        EXPECT_EQ(app.find("AppVersion"), std::string::npos) << s.name;
        sheet::Sheet first;
        ASSERT_TRUE(testsupport::readBack(path, first)) << s.name;
    }
    sheet::Sheet back;
    ASSERT_TRUE(testsupport::readBack(dir + "/rows at once.xlsx", back));
    EXPECT_EQ(back.value(1, 0).text_view(), "甲");
}

// A result opened and saved again by a spreadsheet program is the user's workbook from then on.
TEST(OwnOutput, AResultSavedAgainByAnotherProgramIsNotOurs) {
    for (const char* name : {"own_output/resaved_libreoffice.xlsx", "own_output/resaved_openpyxl.xlsx"}) {
        const std::string path = testsupport::fixture(name);
        sheet::Sheet back;
        ASSERT_TRUE(testsupport::readBack(path, back)) << name;
        EXPECT_GE(back.rows(), 2) << name;
        EXPECT_FALSE(sheet::is_own_output(path)) << name;
    }
}

// No workbook of the corpus (written by many programs and libraries, some damaged on purpose)
// is taken for ours.
TEST(OwnOutput, NoWorkbookOfTheCorpusIsOurs) {
    REQUIRE_CORPUS();
    std::ifstream index(testsupport::corpusDir() + "/index.tsv");
    ASSERT_TRUE(index) << "corpus index";
    std::string line;
    std::getline(index, line);  // the heading
    int packages = 0;
    while (std::getline(index, line)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
        if (fields.size() < 6) continue;
        const std::string path = testsupport::corpusDir() + "/files/" + fields[0];
        EXPECT_FALSE(sheet::is_own_output(path)) << fields[0];
        if (fields[5] == "xlsx") ++packages;
    }
    EXPECT_GE(packages, 100);
}

// Whatever the file, the answer comes without a crash or a wait, and is "not ours" unless the
// package's document properties hold the mark within their first 16 KB.
TEST(OwnOutput, HostileAndForeignFilesAreNotOurs) {
    const std::string dir = testsupport::tempDir();
    const std::string mark = "<Application>Marrowin</Application>";
    const std::string props =
        "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "extended-properties\">";
    auto package = [&](std::vector<std::pair<std::string, std::string>> parts, bool deflate = true) {
        return [parts, deflate](const std::string& path) {
            hostile::ZipOut z(path);
            for (const auto& [name, data] : parts) z.add(name, data, deflate);
            return z.close();
        };
    };
    auto bytes = [](std::string content) {
        return [content](const std::string& path) {
            testsupport::writeFile(path, content);
            return true;
        };
    };
    // Document properties of a gigabyte of spaces with the mark at their end, stated as so
    // many bytes (< 0: their true size).
    auto bomb = [&](std::int64_t stated) {
        return [&, stated](const std::string& path) {
            hostile::ZipOut z(path);
            z.begin("docProps/app.xml");
            z.write(props);
            z.write_repeated(std::string(1 << 16, ' '), 1 << 14);
            z.write(mark);
            z.end(stated);
            return z.close();
        };
    };
    const std::string ours = dir + "/ours.xlsx";
    ASSERT_TRUE(sheet::save_xlsx(ours, kRows, nullptr));
    const std::string whole = testsupport::readFile(ours);

    const struct {
        const char* name;
        std::function<bool(const std::string&)> make;
        bool own;
    } cases[] = {
        {"an empty file", bytes(""), false},
        {"text under a workbook's name", bytes("名称,数量\n甲,3\n"), false},
        {"a compound document", bytes(hostile::compound_document({{"Workbook", std::string(600, 'x')}})),
         false},
        {"a package cut in half", bytes(whole.substr(0, whole.size() / 2)), false},
        {"a package without document properties", package({{"[Content_Types].xml", "<Types/>"}}), false},
        {"another program's name",
         package({{"docProps/app.xml", props + "<Application>Microsoft Excel</Application></Properties>"}}),
         false},
        {"the mark in another part", package({{"docProps/core.xml", props + mark + "</Properties>"}}), false},
        {"the mark beyond the first 16 KB",
         package({{"docProps/app.xml", props + std::string(20000, ' ') + mark + "</Properties>"}}), false},
        {"document properties that inflate to a gigabyte", bomb(-1), false},
        {"a gigabyte of properties said to be small", bomb(200), false},
        {"the mark, the part stored", package({{"docProps/app.xml", props + mark + "</Properties>"}}, false),
         true},
        {"the mark, the part deflated", package({{"docProps/app.xml", props + mark + "</Properties>"}}),
         true},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/case.xlsx";
        std::remove(path.c_str());
        ASSERT_TRUE(c.make(path)) << c.name;
        EXPECT_EQ(sheet::is_own_output(path), c.own) << c.name;
    }

    // Not a file that can be read as one.
    const std::string folder = dir + "/folder.xlsx";
    ASSERT_TRUE(std::filesystem::create_directory(testsupport::fsPath(folder)));
    EXPECT_FALSE(sheet::is_own_output(folder));
#ifndef _WIN32  // named pipes in the file system: POSIX only
    const std::string pipe = dir + "/pipe.xlsx";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_FALSE(sheet::is_own_output(pipe));  // and does not wait for a writer
#endif
    EXPECT_FALSE(sheet::is_own_output(dir + "/missing.xlsx"));
    EXPECT_FALSE(sheet::is_own_output(""));
}

// ---- the temporaries -------------------------------------------------------------------------

// The temporary folder of a save under way, as the writer names it, is known for what it is
// (and the file inside it, which bears the target's name, is no workbook of ours yet; the
// spools of the parts that are written last are beside it); once
// the save is done, the result is ours and the temporary is gone.
TEST(OwnOutput, TheWritersTemporariesAreKnownByTheirNames) {
    for (const std::string& name : {std::string("结果.xlsx"), std::string(".hidden.xlsx"),
                                    std::string("a.b.c.xlsx"), std::string(245, 'n') + ".xlsx"}) {
        const std::string dir = testsupport::tempDir();
        const std::string label = name.substr(0, 20);
        std::string temporary;
        {
            sheet::XlsxRowStream stream(dir + "/" + name);
            stream.add_rows(kRows);
            for (int i = 0; i < 60000 && temporary.empty(); ++i) {
                for (const std::string& entry : testsupport::folderNames(dir))
                    if (entry != name) temporary = entry;
                if (temporary.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_FALSE(temporary.empty()) << label << ": no temporary while the save was under way";
            EXPECT_TRUE(sheet::is_unfinished_save_name(temporary)) << label << ": " << temporary;
            // The file being written (made just after its folder), and the spools of the parts
            // written last.
            std::vector<std::string> inside = testsupport::folderNames(dir + "/" + temporary);
            for (int i = 0; i < 60000 && std::find(inside.begin(), inside.end(), name) == inside.end(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                inside = testsupport::folderNames(dir + "/" + temporary);
            }
            EXPECT_NE(std::find(inside.begin(), inside.end(), name), inside.end()) << label;
            for (const std::string& entry : inside)
                EXPECT_TRUE(entry == name || entry == ".rows" || entry == ".strings") << label << ": " << entry;
            EXPECT_FALSE(sheet::is_unfinished_save_name(name)) << label;
            std::string error;
            ASSERT_TRUE(stream.finish(&error)) << label << ": " << error;
        }
        EXPECT_EQ(testsupport::folderNames(dir), std::vector<std::string>{name}) << label;
        EXPECT_TRUE(sheet::is_own_output(dir + "/" + name)) << label;
    }
    // Names that only look like one.
    for (const char* name : {"结果.xlsx", ".结果.xlsx", ".结果.xlsx.tmp", ".结果.xlsx.0123456.tmp",
                             ".结果.xlsx.0123456G.tmp", ".结果.xlsx.0123ABCD.tmp", "结果.xlsx.01234567.tmp"})
        EXPECT_FALSE(sheet::is_unfinished_save_name(name)) << name;
}

}  // namespace

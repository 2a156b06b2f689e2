// Hostile workbooks (tests/support/hostile.h, written at run time into a temporary folder):
// each must open with the right content or fail with the expected kind, through the reader
// and through both labelled-table readers, and no cell may ever show the content of a file
// that a workbook names from outside. The big members live in bench/bench_hostile.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "sheet/folder.h"
#include "sheet/labelled.h"
#include "sheet/reasons.h"
#include "sheet/format.h"
#include "sheet/workbook.h"
#include "sheet/xlsx/package.h"
#include "sheet/xlsx/xlsx_internal.h"
#include "support/hostile.h"
#include "support/test_support.h"

namespace {

// The gates the tools pass in, written out: the two-table window's as it loads A and B (the
// dot rule or fewer than 8 characters) and the merge window's (fewer than n characters).
const sheet::Gate kTwoTableGate{.dot = true, .max_len = 8};
sheet::Gate lengthGate(int n) { return {.max_len = n}; }

bool shows_secret(const std::string& s) { return s.find(hostile::kSecret) != std::string::npos; }

TEST(Hostile, EveryMemberGivesItsContentOrItsFailure) {
    const std::string dir = testsupport::tempDir();
    ASSERT_TRUE(hostile::write_secret(dir));
    for (const hostile::Member& m : hostile::members(hostile::Scale::Small, dir)) {
        SCOPED_TRACE(m.name);
        const std::string path = dir + "/" + m.name;
        ASSERT_TRUE(m.write(path));
        const bool opens = m.expect.error == sheet::OpenError::None;
        {
            const sheet::OpenResult r = sheet::open_workbook(path);
            EXPECT_EQ(hostile::mismatch(m.expect, r), "");
            if (!r.ok()) {
                EXPECT_FALSE(r.message.empty());
            }
        }

        // Loading table A or B: label row 1, data from row 2, every row as wide as the sheet,
        // long texts whole.
        std::string error;
        const sheet::RowList table = sheet::GetLstDicMoban(
            path, {.labelR = 1, .dataR = 2, .gate = kTwoTableGate, .bDelYZJGlb = false}, &error);
        if (opens) {
            ASSERT_FALSE(table.empty()) << error;
            if (m.expect.rows >= 0) {
                EXPECT_EQ(int(table.size()), m.expect.rows);
            }
            for (const sheet::Row& row : table) {
                if (m.expect.cols >= 0) {
                    ASSERT_EQ(int(row.size()), m.expect.cols);
                }
                for (const sheet::CellValue& v : row) ASSERT_FALSE(shows_secret(std::string(v.text_view())));
            }
            for (const hostile::Probe& p : m.expect.probes) {
                if (p.row == 0 || !p.make_text) continue;  // labels are cleaned; numbers tried
                EXPECT_TRUE(table[std::size_t(p.row)][std::size_t(p.col)].text_view() == p.make_text())
                    << "row " << p.row << " column " << p.col;
            }
        } else {
            EXPECT_TRUE(table.empty());
            EXPECT_FALSE(error.empty());
        }

        // Capturing a merge template: the label row alone (a failure is the same failure as
        // above: not repeated).
        if (opens) {
            const std::vector<std::string> labels =
                sheet::GetXlsColumns(path, {.labelR = 1, .bDelYZJGlb = true}, &error);
            if (m.expect.cols >= 0) {
                EXPECT_EQ(int(labels.size()), m.expect.cols);
            }
            for (const std::string& l : labels) ASSERT_FALSE(shows_secret(l));
        }
        std::remove(path.c_str());
    }
}

TEST(Hostile, AwkwardFileNamesAreFoundAndRead) {
    const std::string dir = testsupport::tempDir();
    const std::vector<std::string> names = hostile::write_odd_names_folder(dir, 30);
    ASSERT_EQ(names.size(), 30u);
    std::vector<std::string> found;
    sheet::walk_folder(dir, [&](const sheet::FoundFile& f) {
        found.push_back(f.name);
        EXPECT_EQ(f.path, dir + "/" + f.name);
    });
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              std::set<std::string>(names.begin(), names.end()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "file " << i + 1);
        const std::string path = dir + "/" + names[i];
        EXPECT_TRUE(sheet::is_workbook_file_name(names[i]));
        EXPECT_EQ(sheet::GetXlsColumns(path), (std::vector<std::string>{"序号", "文件"}));
        const sheet::RowList t =
            sheet::GetLstDicMoban(path, {.labelR = 1, .dataR = 2, .gate = lengthGate(8), .bDelYZJGlb = true});
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(sheet::text_of(t[1][0]), std::to_string(i + 1));
        EXPECT_EQ(sheet::text_of(t[1][1]), "文件" + std::to_string(i + 1));
    }
    // The odd ones are there, as written.
#ifdef _WIN32
    EXPECT_NE(std::find(names.begin(), names.end(), "表情\xF0\x9F\x98\x80文件.xlsx"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "[一]（二）#3;$HOME.xlsx"), names.end());
#else
    EXPECT_NE(std::find(names.begin(), names.end(), "换行\n文件.xlsx"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "<b>粗体.xlsx"), names.end());
#endif
    EXPECT_NE(std::find(names.begin(), names.end(), "&amp;.xlsx"), names.end());
    EXPECT_TRUE(
        std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.size() == 250; }));
}

TEST(Hostile, ALongTextSharedDownAColumnIsTriedOnceAndRightEverywhere) {
    // A shared string of 300 characters that parses as a number (blanks around 1.5) and one
    // that does not: every cell gets the same answer.
    const std::string dir = testsupport::tempDir();
    const std::string number = std::string(150, ' ') + "1.5" + std::string(147, ' ');
    const std::string text = std::string(299, 'y') + ".";
    ASSERT_TRUE(hostile::write_shared_text_workbook(dir + "/n.xlsx", number, 500));
    ASSERT_TRUE(hostile::write_shared_text_workbook(dir + "/t.xlsx", text, 500));
    const sheet::RowList n = sheet::GetLstDicMoban(
        dir + "/n.xlsx", {.labelR = 1, .dataR = 2, .gate = kTwoTableGate, .bDelYZJGlb = false});
    const sheet::RowList t = sheet::GetLstDicMoban(
        dir + "/t.xlsx", {.labelR = 1, .dataR = 2, .gate = kTwoTableGate, .bDelYZJGlb = false});
    ASSERT_EQ(n.size(), 500u);
    ASSERT_EQ(t.size(), 500u);
    for (std::size_t r = 1; r < 500; ++r) {
        ASSERT_TRUE(n[r][0].is_decimal()) << r;
        EXPECT_EQ(n[r][0].decimal_value(), 1.5);
        ASSERT_EQ(t[r][0].text_view(), text) << r;
    }
    // The merge variant's gate (length only) keeps the number-like text as it is.
    const sheet::RowList m = sheet::GetLstDicMoban(
        dir + "/n.xlsx", {.labelR = 1, .dataR = 2, .gate = lengthGate(8), .bDelYZJGlb = false});
    ASSERT_EQ(m.size(), 500u);
    for (std::size_t r = 1; r < 500; ++r) ASSERT_EQ(m[r][0].text_view(), number) << r;
}

TEST(Hostile, InflatedBytesAreCountedAgainstTheCompressedSize) {
    // 8 MiB of blanks deflate to a few KiB. With a free size of 1 MiB, a ratio of 100 refuses
    // the part (however small the size it states), a ratio of 5000 lets it through.
    const std::string dir = testsupport::tempDir();
    const std::string blanks(63, ' ');
    ASSERT_TRUE(hostile::write_bomb_workbook(dir + "/true.xlsx", blanks + "\n", 8 << 20));
    ASSERT_TRUE(hostile::write_bomb_workbook(dir + "/lying.xlsx", blanks + "\n", 8 << 20, 1000));
    sheet::xlsx::PackageLimits strict;
    strict.free_part = 1 << 20;
    strict.ratio = 100;
    sheet::xlsx::PackageLimits lenient = strict;
    lenient.ratio = 5000;
    for (const char* name : {"true.xlsx", "lying.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string bytes = testsupport::readFile(dir + "/" + name);
        const sheet::OpenResult refused = sheet::xlsx::open_memory(bytes, {}, strict);
        EXPECT_EQ(refused.error, sheet::OpenError::TooLarge) << refused.message;
        const sheet::OpenResult read = sheet::xlsx::open_memory(bytes, {}, lenient);
        ASSERT_TRUE(read.ok()) << read.message;
        EXPECT_EQ(sheet::text_of(read.book->sheets.at(0).value(0, 0)), "1.0");
        // The whole package likewise: its free size, then the ratio to the package's size.
        sheet::xlsx::PackageLimits total = lenient;
        total.free_total = 2 << 20;
        total.ratio = 100;
        total.free_part = 64 << 20;
        EXPECT_EQ(sheet::xlsx::open_memory(bytes, {}, total).error, sheet::OpenError::TooLarge);
    }
}

TEST(Hostile, SheetBuilderKeepsWhatItHoldsWithinItsLimit) {
    // What the rows hold passes the limit (three slots a row, the values each row has room
    // for): refused at once, before the rows are made.
    sheet::SheetBuilder b("s", 100);
    EXPECT_TRUE(b.set(0, 0, sheet::CellValue::integer(1), sheet::CellType::Number));
    EXPECT_TRUE(b.set(9, 9, sheet::CellValue::integer(2), sheet::CellType::Number));  // 10 x 10
    EXPECT_FALSE(b.set(40, 0, sheet::CellValue::integer(3), sheet::CellType::Number));
    EXPECT_TRUE(b.too_large());

    // One cell at the far corner is held by its rows and its own row, but no sheet spans that
    // far: the sheet fails as it is finished.
    sheet::SheetBuilder far("s");
    EXPECT_TRUE(far.set(sheet::kMaxRows - 1, sheet::kMaxCols - 1, sheet::CellValue::integer(1),
                        sheet::CellType::Number));
    sheet::Sheet s;
    sheet::OpenError kind = sheet::OpenError::None;
    std::string error;
    EXPECT_FALSE(far.finish(s, kind, error));
    EXPECT_EQ(kind, sheet::OpenError::TooLarge);

    sheet::SheetBuilder fits("s", 100);
    EXPECT_TRUE(fits.set(9, 9, sheet::CellValue::integer(2), sheet::CellType::Number));
    ASSERT_TRUE(fits.finish(s, kind, error)) << error;
    EXPECT_FALSE(s.sparse());
    EXPECT_EQ(s.rows(), 10);
    EXPECT_EQ(s.cols(), 10);
    EXPECT_EQ(fits.held(), 100u);
}

TEST(Hostile, WhatAReaderThrowsBecomesItsFailure) {
    // Every format's entry point runs its reader through the one guard: nothing it throws
    // reaches the caller.
    const sheet::OpenResult oom = sheet::guard_reader([]() -> sheet::OpenResult { throw std::bad_alloc(); });
    EXPECT_FALSE(oom.ok());
    EXPECT_EQ(oom.error, sheet::OpenError::TooLarge);
    EXPECT_EQ(oom.message, sheet::reason_text(sheet::Reason::OutOfMemory));
    const sheet::OpenResult odd =
        sheet::guard_reader([]() -> sheet::OpenResult { throw std::runtime_error("unexpected"); });
    EXPECT_FALSE(odd.ok());
    EXPECT_EQ(odd.error, sheet::OpenError::Damaged);
    EXPECT_EQ(odd.message, sheet::reason_text(sheet::Reason::Damaged));
    EXPECT_EQ(sheet::guard_reader([] { return sheet::OpenResult{}; }).error, sheet::OpenError::None);
}

TEST(Hostile, OneFailureBuilderTellsTheReasonAndTheSheet) {
    struct Case {
        const char* name;
        sheet::Failure failure;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the kind's own reason",
         {sheet::OpenError::Damaged, "part"},
         sheet::reason_text(sheet::Reason::Damaged)},
        {"a more precise reason",
         {.error = sheet::OpenError::Unrecognised, .reason = sheet::Reason::EmptyFile},
         sheet::reason_text(sheet::Reason::EmptyFile)},
        {"in a sheet",
         {.error = sheet::OpenError::TooLarge, .detail = "sheet too large", .sheet = "数据"},
         sheet::reason_in_sheet(sheet::Reason::TooLarge, "数据")},
    };
    for (const Case& c : cases) {
        const std::string detail = c.failure.detail;
        const sheet::OpenResult r = sheet::open_failure(c.failure);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error, c.failure.error) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(r.detail, detail) << c.name;  // kept apart from what the user reads
    }
}

}  // namespace

// Text files saved as workbooks, read by their content: web pages holding tables, XML
// spreadsheets, tab- and comma-separated text. Every fixture cell by cell, the rules of each
// reader in tables of small cases, and hostile or damaged input failing with its reason.
#include <gtest/gtest.h>
#include <iconv.h>
#ifdef _WIN32
// std::system gives the program's exit code itself.
#define WEXITSTATUS(status) (status)
// On Windows std::system returns -1 when the command interpreter cannot be started. In every other
// case it returns an exit code, so anything but -1 counts as a normal exit.
#define WIFEXITED(status) ((status) != -1)
#else
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sheet/labelled.h"
#include "sheet/number_format.h"
#include "sheet/textfile/textfile.h"
#include "sheet/workbook.h"
#include "support/test_support.h"

using sheet::CellType;
using sheet::OpenError;
using sheet::OpenResult;

namespace {

std::string fx(const std::string& name) { return testsupport::fixture("textbooks/" + name); }

// Every cell that holds something: "row,col type:text" (numbers and dates by their text).
std::vector<std::string> cells(const sheet::Sheet& s) {
    // The list runs row by row and left to right, and the tests compare it as a whole, so expected
    // lists must be written in that order. The number before the colon is the CellType as an
    // integer. In the lists below 1 is text, 2 a number, 3 a date, 4 a truth value and 5 an error.
    std::vector<std::string> out;
    for (int r = 0; r < s.rows(); ++r)
        for (int c = 0; c < s.cols(); ++c) {
            const CellType t = s.type(r, c);
            // Cells that show nothing leave no entry, so an expected list proves a cell empty by
            // leaving out its position. Trailing empty columns or rows cannot be seen this way.
            // Where the width matters, it is checked separately.
            if (t == CellType::Empty || t == CellType::Blank) continue;
            out.push_back(std::to_string(r) + "," + std::to_string(c) + " " + std::to_string(int(t)) + ":" +
                          sheet::text_of(s.value(r, c)));
        }
    return out;
}

// The literals are copied into strings, so a pointer into a temporary may be passed as long as it
// lives until the call returns. Each item ends at its first NUL, as with any C string.
std::vector<std::string> V(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

// The cells of the rows from `from` on, numbered from there.
std::vector<std::string> cells_from(const sheet::Sheet& s, int from) {
    std::vector<std::string> out;
    // A `from` at or past the last row gives an empty list. Each row is walked to its own length
    // here, not to the sheet's width as in cells().
    for (int r = from; r < s.rows(); ++r)
        for (int c = 0; c < int(s.row(r).size()); ++c) {
            const CellType t = s.type(r, c);
            if (t == CellType::Empty || t == CellType::Blank) continue;
            out.push_back(std::to_string(r - from) + "," + std::to_string(c) + " " + std::to_string(int(t)) +
                          ":" + sheet::text_of(s.value(r, c)));
        }
    return out;
}

// UTF-8 text in another encoding (the system's converter).
std::string encoded(const std::string& utf8, const char* to) {
    // An encoding name the converter does not know gives iconv_t(-1), and the caller gets an empty
    // string. An empty result therefore means failure for any text that is not empty itself.
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // Four bytes of output for each byte of input, and a few more for a byte order mark, hold the
    // result in any encoding used here. A Chinese character of three UTF-8 bytes takes two in
    // UTF-16 or GB2312, and GB18030 never needs more than four for one character. One call to
    // iconv is thus enough, with no loop to enlarge the buffer.
    std::string out(utf8.size() * 4 + 16, '\0');
    // iconv takes a pointer to non-const input but only moves that pointer along and does not
    // write to the text, so the cast does not put the caller's string at risk.
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size(), out_left = out.size();
    char* dst = out.data();
    const bool ok = iconv(cd, &in, &in_left, &dst, &out_left) != std::size_t(-1);
    iconv_close(cd);
    // out_left is the room not used, so the difference is the number of bytes written. A failed
    // conversion drops even what was converted before the failure, so no caller compares against
    // half a text.
    out.resize(ok ? out.size() - out_left : 0);
    return out;
}

// Lines of two fields, "a" and a run of x, after a title line, the last one padded so that
// the text so far is `bytes` bytes of UTF-8 long; the number of lines written.
int filler(std::string& s, std::size_t bytes) {
    s = "用户\n";
    int lines = 1;
    const std::string line = "a," + std::string(1021, 'x') + "\n";
    while (s.size() + line.size() + 16 < bytes) {
        s += line;
        ++lines;
    }
    // The three bytes taken off are "a," and the line end. The loop stops while more than 16 bytes
    // are still to fill, so the count stays positive. `bytes` must be at least 10, since the
    // subtraction is unsigned and would wrap around below that.
    s += "a," + std::string(bytes - s.size() - 3, 'x') + "\n";
    // The count includes the title and the padded line, so it is also the zero-based row at which
    // text appended afterwards begins.
    return lines + 1;
}

const std::vector<std::string> kDelimitedCells = V({
    "0,0 1:姓名",
    "0,1 1:编号",
    "0,2 1:金额",
    "0,3 1:备注",
    "1,0 1:张三",
    "1,1 1:0012",
    "1,2 2:12.5",
    "1,3 1:含,逗号",
    "2,0 1:李四",
    "2,1 1:110101199001011234",
    "2,2 2:-3.0",
    "2,3 1:引号\"内\"和\n换行",
    "4,0 1:王五",
    "4,2 1:1e3",
    "4,3 1: 前后空格 ",
});

const std::vector<std::string> kWebCells = V({
    "0,0 1:姓名",
    "0,1 1:编号",
    "0,2 1:金额",
    "0,3 1:备注",
    "1,0 1:张三",
    "1,1 1:0012",
    "1,2 2:12.5",
    "1,3 1:A & B <c>",
    // 张三 spans two rows: the second row's cells start right of it.
    "2,1 1:110101199001011234",
    "2,2 2:-3.0",
    "2,3 1:第一行\n第二行",
    // 合计 spans two columns; a cell of only a no-break space shows nothing.
    "3,0 1:合计",
    "3,2 2:9.5",
    // A number marked as text stays text; blanks inside a cell are one blank.
    "4,0 1:李四",
    "4,1 1:500",
    "4,2 1:1,234",
    "4,3 1:两个 空格",
    // A table inside a cell: its text, rows as lines.
    "5,0 1:王五",
    "5,1 1:内 表\n二",
    "5,2 1:1e3",
    "5,3 1:中文",
});

}  // namespace

// Opens each fixture through the public entry point, so telling the kind of file, decoding it and
// reading it are tested together. All but one of the files are named .xls whatever they hold, so
// the name cannot help to choose the reader.
TEST(TextWorkbooks, FixturesCellByCell) {
    struct Case {
        const char* file;
        // Each sheet's name with its cells, in workbook order. Tables of a page and delimited text
        // carry no sheet name, so they come out as Sheet1, Sheet2 by position. Dates appear as
        // serial day numbers with the time as a fraction: 45000.5 is noon of day 45000. In
        // xml2003.xls the long code at 2,1 is a number, so its text is 1.1010119900101123e+17,
        // while the same code in the delimited and web lists stays text and keeps all its digits.
        std::vector<std::pair<std::string, std::vector<std::string>>> sheets;
    } cases[] = {
        {"csv_utf8_bom.xls", {{"Sheet1", kDelimitedCells}}},
        {"csv_utf8.xls", {{"Sheet1", kDelimitedCells}}},
        {"tsv_utf16le.xls", {{"Sheet1", kDelimitedCells}}},
        {"tsv_utf16be.xls", {{"Sheet1", kDelimitedCells}}},
        {"csv_gb18030.xls", {{"Sheet1", kDelimitedCells}}},
        {"web_export.xls",
         {{"Sheet1", kWebCells}, {"Sheet2", V({"0,0 1:第二表", "0,1 2:2.0", "1,0 1:x", "1,1 1:y"})}}},
        {"web_gbk.xls",
         {{"Sheet1", kWebCells}, {"Sheet2", V({"0,0 1:第二表", "0,1 2:2.0", "1,0 1:x", "1,1 1:y"})}}},
        {"web_nometa.xls", {{"Sheet1", V({"0,0 1:名称", "0,1 1:数量", "1,0 1:苹果", "1,1 2:3.0"})}}},
        {"xml2003.xls",
         {{"明细", V({"0,0 1:姓名", "0,1 1:编号", "0,2 1:日期", "0,3 1:金额", "0,4 1:备注", "1,0 1:张三",
                      "1,1 1:0012", "1,2 3:45000.0", "1,3 2:12.5", "1,4 1:粗体\n换行",
                      "2,1 2:1.1010119900101123e+17", "2,2 3:45000.5", "2,3 4:1", "2,4 5:#DIV/0!",
                      "4,0 1:合计", "4,3 2:-3.0", "4,4 1:  两端空格  "})},
          {"Sheet2", V({"2,0 1:第三行", "2,2 4:0"})}}},
        {"xml2003_gbk.xml", {{"表一", V({"0,0 1:中文", "0,1 2:7.0"})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const OpenResult r = sheet::open_workbook(fx(c.file));
        ASSERT_TRUE(r.ok()) << r.message << " / " << r.detail;
        // This has to be an ASSERT, because the loop below uses one index for both lists and would
        // run past the shorter one.
        ASSERT_EQ(r.book->sheets.size(), c.sheets.size());
        for (std::size_t i = 0; i < c.sheets.size(); ++i) {
            EXPECT_EQ(r.book->sheets[i].name(), c.sheets[i].first);
            EXPECT_EQ(cells(r.book->sheets[i]), c.sheets[i].second) << "sheet " << i;
        }
        // Every row as wide as the sheet.
        for (const auto& s : r.book->sheets)
            for (int row = 0; row < s.rows(); ++row) EXPECT_EQ(int(s.row(row).size()), s.cols());
    }
}

// A text becomes a number only in one plain form: an optional minus, digits without a needless
// leading zero, and a point only with digits on both sides. Signs with plus, exponents, thousands
// separators, blanks, full-width digits and minus zero are all refused. 15 digits are accepted and
// 16 are not, so identity numbers and long codes keep every digit as text.
TEST(TextWorkbooks, PlainNumbers) {
    struct Case {
        const char* text;
        bool number;
        double value;
    } cases[] = {
        {"0", true, 0},
        {"12", true, 12},
        {"-3", true, -3},
        {"12.50", true, 12.5},
        {"0.001", true, 0.001},
        {"-0.5", true, -0.5},
        {"123456789012345", true, 123456789012345.0},
        {"1234567890123456", false, 0},  // 16 digits: the number would not keep them
        {"110101199001011234", false, 0},
        {"0012", false, 0},
        {"00", false, 0},
        {"-0", false, 0},
        {"-0.0", false, 0},
        {"+5", false, 0},
        {"5.", false, 0},
        {".5", false, 0},
        {"1e3", false, 0},
        {"1,234", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"１２", false, 0},
        {"1.2.3", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"0x10", false, 0},
        {"12a", false, 0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so a call that returns true without setting v fails the comparison
        // below. After a refusal v is not looked at, and callers cannot rely on its value.
        double v = -99;
        EXPECT_EQ(sheet::textfile::plain_number(c.text, v), c.number) << c.text;
        if (c.number) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Small pages: (page, cells of the first sheet).
TEST(TextWorkbooks, WebPageRules) {
    // The grid is filled as a browser lays it out. In the second case m covers rows 0 and 1 of
    // columns 0 and 1, so r lands at 0,2 and s at 1,2. Row 2 is free again and t starts at 2,0. A
    // span reads its leading digits: ' 2x' is 2, which moves d to 0,4, while colspan 0 and rowspan
    // x count as one. A row span stops at the end of its row group, however large its number.
    struct Case {
        const char* name;
        // What makes a cell text or number is decided from the nearest mark outwards. x:num on the
        // cell wins over a text format of its class: class xl65 with x:num gives 5.0. A style on
        // the cell wins over its class, which makes 789 a number. Of two rules for one class the
        // later counts, so xl66 gives 1.5, and rules inside CSS comments do not count, so xl70
        // changes nothing. x:num without a value still needs plain digits in the cell: 1,5 stays
        // text.
        const char* page;
        // The order of rows follows the browser too, not the source. The first head moves to the
        // top and the first foot to the bottom, and later ones stay where they stand. In the foot
        // case 合计 is written second but expected in row 4, below the second foot's 注 in row 3. The
        // first head counts as the first even when it has no rows, so the head after it is not
        // moved up.
        std::vector<std::string> cells;
    } cases[] = {
        {"cells outside any row, tags left open", "<table><td>a<td>b<tr><td>c</table>",
         V({"0,0 1:a", "0,1 1:b", "1,0 1:c"})},
        {"rowspan and colspan together",
         "<table><tr><td rowspan=2 colspan=2>m</td><td>r</td></tr><tr><td>s</td></tr><tr><td>t</td><td>u</td></tr></table>",
         V({"0,0 1:m", "0,2 1:r", "1,2 1:s", "2,0 1:t", "2,1 1:u"})},
        {"spans that browsers read as one",
         "<table><tr><td colspan=0>a</td><td rowspan=x>b</td><td colspan=' 2x'>c</td><td>d</td></tr></table>",
         V({"0,0 1:a", "0,1 1:b", "0,2 1:c", "0,4 1:d"})},
        {"spreadsheet attributes",
         "<table><tr><td x:num=\"45000\">2023/3/15</td><td x:num>1,5</td><td x:str=\"007\">7</td>"
         "<td x:bool=\"TRUE\">TRUE</td><td x:err=\"#N/A\">#N/A</td><td x:num>7</td></tr></table>",
         V({"0,0 2:45000.0", "0,1 1:1,5", "0,2 1:007", "0,3 4:1", "0,4 5:#N/A", "0,5 2:7.0"})},
        {"text marked as text stays text",
         "<table><tr><td style=\"mso-number-format:'\\@'\">12</td><td style='mso-number-format:\"\\@\"'>13</td><td>14</td></tr></table>",
         V({"0,0 1:12", "0,1 1:13", "0,2 2:14.0"})},
        {"breaks, blanks and references",
         "<table><tr><td>\n  a  <br/>  b\t c &lt;&amp;&gt; &#x41;&#66;  </td><td><br></td><td>&nbsp;x&nbsp;</td></tr></table>",
         V({"0,0 1:a\nb c <&> AB", "0,2 1:\xC2\xA0x\xC2\xA0"})},  // a lone break shows nothing
        {"sixty-four attributes, and tags in scripts and comments, are not too many",
         "<table><tr><td a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 b0 b1 b2 b3 b4 b5 b6 b7 b8 b9 c0 c1 c2 c3 c4 c5 c6 c7 c8 c9 "
         "d0 d1 d2 d3 d4 d5 d6 d7 d8 d9 e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 g0 g1 g2 g3>x"
         "<script>if (a<b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n o p q r s t u v w x y z "
         "a b c d e f g h i j k l m n o p) {}</script><!-- <a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j "
         "k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n o p --></td></tr></table>",
         V({"0,0 1:x"})},
        {"script, style and comments are not text",
         "<table><tr><td>a<script>b</script><style>c</style><!-- d -->e</td></tr></table>", V({"0,0 1:ae"})},
        {"header cells are cells",
         "<table><thead><tr><th>h1<th>h2</thead><tbody><tr><td>1<td>2</tbody></table>",
         V({"0,0 1:h1", "0,1 1:h2", "1,0 2:1.0", "1,1 2:2.0"})},
        {"empty rows keep their place",
         "<table><tr><td>a</td></tr><tr></tr><tr><td></td></tr><tr><td>b</td></tr></table>",
         V({"0,0 1:a", "3,0 1:b"})},
        {"the first foot below the body, as a browser shows it; a later foot in place",
         "<table><thead><tr><th>姓名<th>金额</thead><tfoot><tr><td>合计<td>9</tfoot><tbody><tr><td>张三<td>4"
         "<tr><td>李四<td>5</tbody><tfoot><tr><td>注<td>x</tfoot></table>",
         V({"0,0 1:姓名", "0,1 1:金额", "1,0 1:张三", "1,1 2:4.0", "2,0 1:李四", "2,1 2:5.0", "3,0 1:注",
            "3,1 1:x", "4,0 1:合计", "4,1 2:9.0"})},
        {"the first head above the body wherever it stands, as a browser shows it; a later head in place",
         "<table><tr><td>a<td rowspan=2>b<tr><td>c<tbody><tr><td>d</tbody><thead><tr><th>h<th rowspan=5>i<tr><th>j"
         "</thead><tfoot><tr><td>f</tfoot><thead><tr><td>k</thead></table>",
         V({"0,0 1:h", "0,1 1:i", "1,0 1:j", "2,0 1:a", "2,1 1:b", "3,0 1:c", "4,0 1:d", "5,0 1:k",
            "6,0 1:f"})},
        {"a first head without rows adds none, and the next one stays in place",
         "<table><tr><td>a</td></tr><thead></thead><tfoot><tr><td>f</tfoot><thead><tr><td>h</thead></table>",
         V({"0,0 1:a", "1,0 1:h", "2,0 1:f"})},
        {"a head after a foot alone is the top",
         "<table><tfoot><tr><td>f</tfoot><thead><tr><td>h</thead><tr><td>a</table>",
         V({"0,0 1:h", "1,0 1:a", "2,0 1:f"})},
        {"a row span ends with its row group",
         "<table><thead><tr><th rowspan=3>h<th>i</thead><tbody><tr><td>a<td>b</tbody>"
         "<tbody><tr><td rowspan=9>c<td>d</tr></tbody><tr><td>e<td>f</tr></table>",
         V({"0,0 1:h", "0,1 1:i", "1,0 1:a", "1,1 1:b", "2,0 1:c", "2,1 1:d", "3,0 1:e", "3,1 1:f"})},
        {"a row span of 0 reaches the end of its group",
         "<table><tbody><tr><td rowspan=0>a<td>b<tr><td>c<tr><td>d</tbody><tbody><tr><td>e<td>f</tbody></table>",
         V({"0,0 1:a", "0,1 1:b", "1,1 1:c", "2,1 1:d", "3,0 1:e", "3,1 1:f"})},
        {"number formats of the page's style sheet: text keeps its digits",
         "<html><head><style><!--\ntable {mso-displayed-decimal-separator:\"\\.\";}\ntd {mso-number-format:General;}\n"
         "/* .xl70 {mso-number-format:\"\\@\";} */\n.xl65, td.xl67 {mso-number-format:\"\\@\"; color:red}\n"
         ".xl66 {mso-number-format:\"\\@\";}\n.xl66 {mso-number-format:\"0\\.00\";}\n@page {margin:1in;}\n--></style>"
         "</head><body><table><tr><td class=xl65>13800138000</td><td class=\"a xl67\">1.10</td><td class=xl66>1.50</td>"
         "<td class=xl65 style=\"mso-number-format:General\">789</td><td class=xl70>12</td><td class=xl65 x:num>5</td>"
         "</tr></table></body></html>",
         V({"0,0 1:13800138000", "0,1 1:1.10", "0,2 2:1.5", "0,3 2:789.0", "0,4 2:12.0", "0,5 2:5.0"})},
        {"a number in a date or time format is a date; a text's apostrophe mark is no character",
         "<html><head><style>.d1 {mso-number-format:\"Short Date\";} .d2 {mso-number-format:\"yyyy\\/m\\/d\\ h\\:mm\";}\n"
         ".d3 {mso-number-format:\"yyyy\\0022\u5e74\\0022m\\0022\u6708\\0022\";} .n {mso-number-format:\"0\\.00_ \";}\n"
         ".s {mso-number-format:Standard;} .p {mso-number-format:\"\\#\\,\\#\\#0\\.00\\0022\u5143\\0022\";}</style></head>"
         "<table><tr><td class=d1 x:num=\"45000\">2023/3/15</td><td class=d2 x:num=\"45000.5\">2023/3/15 12:00</td>"
         "<td class=d3 x:num=\"45000\">2023\u5e743\u6708</td><td class=n x:num=\"45000\">45000.00</td><td class=s x:num>7</td>"
         "<td class=p x:num=\"1234.5\">1,234.50\u5143</td><td x:str=\"'0012\">0012</td><td x:str=\"'\">'</td></tr></table>",
         V({"0,0 3:45000.0", "0,1 3:45000.5", "0,2 3:45000.0", "0,3 2:45000.0", "0,4 2:7.0", "0,5 2:1234.5",
            "0,6 1:0012", "0,7 1:'"})},
        {"in a table marked x:str, as spreadsheet programs write it, only cells marked x:num are numbers",
         "<table x:str border=0><tr><td>13800138000</td><td x:num>12</td><td>1.50</td></tr></table>"
         "<table><tr><td>13800138000</td></tr></table>",
         V({"0,0 1:13800138000", "0,1 2:12.0", "0,2 1:1.50"})},
        {"blocks inside a cell are lines; preformatted text keeps its blanks",
         "<table><tr><td>x<p>y</p>z</td><td><div>a</div><div>b</div></td><td>甲<li>乙<li>丙</td>"
         "<td><pre>\n  1  2\n3\n</pre></td><td>a<span>b</span></td></tr></table>",
         V({"0,0 1:x\ny\nz", "0,1 1:a\nb", "0,2 1:甲\n乙\n丙", "0,3 1:  1  2\n3", "0,4 1:ab"})},
        {"a break ending a cell opens no line",
         "<table><tr><td>张三<br></td><td>a<br>b<br/><br></td><td><br>c</td></tr></table>",
         V({"0,0 1:张三", "0,1 1:a\nb", "0,2 1:\nc"})},
        {"a table inside a cell on lines of its own; one between the rows gives its rows",
         "<table><tr><td>x<table><tr><td>i<td>j</table>y</td><td>z</td></tr><table><tr><td>b</td></tr></table>"
         "<tr><td>c</td></tr></table>",
         V({"0,0 1:x\ni j\ny", "0,1 1:z", "1,0 1:b", "2,0 1:c"})},
        {"a page that declares entities expands none",
         "<!DOCTYPE html [<!ENTITY a \"aaaa\"><!ENTITY e SYSTEM \"/etc/hostname\">]><table><tr><td>&a;&e;x</td></tr></table>",
         V({"0,0 1:&a;&e;x"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = sheet::open_workbook_memory(c.page);
        ASSERT_TRUE(r.ok()) << r.message << " / " << r.detail;
        // Indexing an empty vector is undefined, so the test has to stop here. Only the first
        // sheet is compared, and a new case must keep what it checks in the page's first table.
        ASSERT_FALSE(r.book->sheets.empty());
        EXPECT_EQ(cells(r.book->sheets[0]), c.cells);
    }
}

// The cases fix the order in which the encoding is decided. A byte order mark comes first, then
// the charset the page states, and last the bytes themselves. A stated name that nobody knows
// counts as no statement. By the bytes, text that is valid UTF-8 is read as UTF-8 and other text
// as GB18030. A page that states UTF-8 and has a stray byte stays UTF-8, with U+FFFD in that
// byte's place.
TEST(TextWorkbooks, EncodingOfAWebPage) {
    // These bytes cannot be UTF-8: D0 opens a two-byte character, whose second byte would have to
    // lie between 80 and BF, and D5 does not. That is what lets the cases without a usable
    // statement tell the two encodings apart.
    const std::string gbk_name = "\xD0\xD5\xC3\xFB";  // 姓名 in GB2312
    struct Case {
        const char* name;
        // A std::string and not a char pointer, because the UTF-16 page is full of NUL bytes and
        // needs its length given. The 28 bytes are the mark (2), "<table>" (14), "<td>" (8) and
        // the two characters (4). Each character has its low byte first: D3 59 is U+59D3. The
        // count must be corrected whenever that literal changes.
        std::string page;
        const char* first;
    } cases[] = {
        {"meta charset", "<meta charset=\"gbk\"><table><tr><td>" + gbk_name + "</td></tr></table>", "姓名"},
        {"http-equiv",
         "<META HTTP-EQUIV='content-type' CONTENT='text/html;charset=GB2312'><table><tr><td>" + gbk_name +
             "</td></tr></table>",
         "姓名"},
        {"no statement, not UTF-8: GB18030", "<table><tr><td>" + gbk_name + "</td></tr></table>", "姓名"},
        {"no statement, UTF-8", "<table><tr><td>姓名</td></tr></table>", "姓名"},
        {"byte order mark over the statement",
         "\xEF\xBB\xBF<meta charset=gbk><table><tr><td>姓名</td></tr></table>", "姓名"},
        {"UTF-16 LE", std::string("\xFF\xFE<\0t\0a\0b\0l\0e\0>\0<\0t\0d\0>\0\xD3\x59\x0D\x54", 28), "姓名"},
        {"stated UTF-8 with a stray byte",
         "<meta charset=utf-8><table><tr><td>a\xFF"
         "b</td></tr></table>",
         "a\xEF\xBF\xBD"
         "b"},
        {"unknown charset: the bytes decide",
         "<meta charset=\"no-such-set\"><table><tr><td>姓名</td></tr></table>", "姓名"},
        {"unknown charset, not UTF-8: GB18030",
         "<meta charset=\"no-such-set\"><table><tr><td>" + gbk_name + "</td></tr></table>", "姓名"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = sheet::open_workbook_memory(c.page);
        ASSERT_TRUE(r.ok()) << r.message << " / " << r.detail;
        // The temporary string lives until the end of the whole statement and V copies it, so the
        // pointer from c_str() is good for as long as it is used. The list has one entry, so the
        // page must yield this cell and no other.
        EXPECT_EQ(cells(r.book->sheets[0]), V({(std::string("0,0 1:") + c.first).c_str()}));
    }
}

// UTF-8 with a little damage (a stray byte, a file cut inside its last character) stays
// UTF-8, the misfits read as U+FFFD, instead of the whole text turning into other characters
// as GB18030; text in GB18030 is still read as such.
TEST(TextWorkbooks, NearlyUtf8StaysUtf8) {
    // The last character is E4 B8 AD in UTF-8. The first case drops the final byte, and the two
    // that are left become one U+FFFD each.
    const std::string cut = std::string("姓名,金额\n张三,5\n李四,6\n王五,中");
    // Among the Chinese bytes there is not one whole UTF-8 character, since the second byte of
    // each pair is C0 or higher and so cannot continue a character. Text like this is far from
    // nearly UTF-8 and has to be read as GB18030. The first case, in contrast, is wrong only in
    // its last two bytes.
    const std::string gbk_csv =
        "\xD0\xD5\xC3\xFB,\xBD\xF0\xB6\xEE\n\xD5\xC5\xC8\xFD,5\n\xC0\xEE\xCB\xC4,6\n"
        "\xCD\xF5\xCE\xE5,7\n\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4,8\n";  // the same names in GB2312
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> cells;
    } cases[] = {
        {"delimited, cut inside its last character", cut.substr(0, cut.size() - 1),
         V({"0,0 1:姓名", "0,1 1:金额", "1,0 1:张三", "1,1 2:5.0", "2,0 1:李四", "2,1 2:6.0", "3,0 1:王五",
            "3,1 1:\xEF\xBF\xBD\xEF\xBF\xBD"})},  // each byte of the cut character
        {"delimited in GB18030", gbk_csv,
         V({"0,0 1:姓名", "0,1 1:金额", "1,0 1:张三", "1,1 2:5.0", "2,0 1:李四", "2,1 2:6.0", "3,0 1:王五",
            "3,1 2:7.0", "4,0 1:中文中文", "4,1 2:8.0"})},
        {"a page with a stray byte and no statement",
         "<table><tr><td>姓名</td><td>金额</td></tr><tr><td>张三\xFF李四</td><td>王五</td></tr></table>",
         V({"0,0 1:姓名", "0,1 1:金额", "1,0 1:张三\xEF\xBF\xBD李四", "1,1 1:王五"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = sheet::open_workbook_memory(c.bytes);
        ASSERT_TRUE(r.ok()) << r.message << " / " << r.detail;
        EXPECT_EQ(cells(r.book->sheets[0]), c.cells);
    }
}

// What the values carry besides their text: "row,col format" for each value with a date or
// time format, "row,col error" for each error.
std::vector<std::string> marks(const sheet::Sheet& s) {
    std::vector<std::string> out;
    for (int r = 0; r < s.rows(); ++r)
        for (int c = 0; c < int(s.row(r).size()); ++c) {
            const sheet::CellValue& v = s.value(r, c);
            const std::string at = std::to_string(r) + "," + std::to_string(c) + " ";
            // A format of zero means that the value carries none, so a plain number leaves no
            // entry. The two checks are independent, and a value with both marks would be listed
            // twice.
            if (v.format()) out.push_back(at + sheet::format_code(v.format()));
            if (v.is_error()) out.push_back(at + "error");
        }
    return out;
}

TEST(TextWorkbooks, DatesCarryTheirFormatsAndErrorsAreErrors) {
    // The default namespace lets the elements go without a prefix, and ss: serves the attributes.
    // The Workbook element is left open here, so each body has to close it.
    const std::string xml_head =
        "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">";
    struct Case {
        const char* name;
        std::string bytes;
        // When a style gives no usable date format, the value itself chooses. Style n (0.00) shows
        // no date, and its value is a midnight, so it gets yyyy-mm-dd. Style x is declared nowhere
        // and its value is at 06:00, so it gets yyyy-mm-dd hh:mm:ss. On the web page the last cell
        // has a date class but no x:num. Its 2023/3/15 is only text and has no entry, and neither
        // has the number of class n.
        std::vector<std::string> marks;
    } cases[] = {
        {"an XML spreadsheet: the style's named format, a day and a time without a style, an error",
         testsupport::readFile(fx("xml2003.xls")),
         V({"1,2 m/d/yyyy", "2,2 yyyy-mm-dd hh:mm:ss", "2,4 error"})},
        {"an XML spreadsheet's own codes; a style that shows no date, one never declared",
         xml_head +
             "<Styles><Style ss:ID='d'><NumberFormat ss:Format='yyyy&quot;年&quot;m&quot;月&quot;'/></Style>"
             "<Style ss:ID='t'><NumberFormat ss:Format='Short Time'/></Style>"
             "<Style ss:ID='n'><NumberFormat ss:Format='0.00'/></Style>"
             "</Styles>"
             "<Worksheet ss:Name='a'><Table><Row>"
             "<Cell ss:StyleID='d'><Data ss:Type='DateTime'>2023-03-01T00:00:00</Data></Cell>"
             "<Cell ss:StyleID='t'><Data ss:Type='DateTime'>1899-12-31T10:30:00</Data></Cell>"
             "<Cell ss:StyleID='n'><Data ss:Type='DateTime'>2023-03-15T00:00:00</Data></Cell>"
             "<Cell ss:StyleID='x'><Data ss:Type='DateTime'>2023-03-15T06:00:00</Data></Cell>"
             "<Cell ss:StyleID='d'><Data ss:Type='Number'>45000</Data></Cell>"
             "<Cell><Data ss:Type='Error'> #N/A </Data></Cell>"
             "</Row></Table></Worksheet></Workbook>",
         // A number in a date style stays a number, as before: only DateTime cells are dates.
         V({"0,0 yyyy\"年\"m\"月\"", "0,1 h:mm", "0,2 yyyy-mm-dd", "0,3 yyyy-mm-dd hh:mm:ss", "0,5 error"})},
        {"a web page: named formats, codes with escapes, formats that show no date, an error",
         "<html><head><style>.d1 {mso-number-format:\"Short Date\";} .d2 {mso-number-format:\"yyyy\\/m\\/d\\ h\\:mm\";}\n"
         ".d3 {mso-number-format:\"yyyy\\0022\u5e74\\0022m\\0022\u6708\\0022\";} .n {mso-number-format:\"0\\.00_ \";}\n"
         "</style></head><table><tr><td class=d1 x:num=\"45000\">2023/3/15</td>"
         "<td class=d2 x:num=\"45000.5\">2023/3/15 12:00</td><td class=d3 x:num=\"45000\">2023\u5e743\u6708</td>"
         "<td class=n x:num=\"45000\">45000.00</td><td style=\"mso-number-format:'Long Time'\" x:num=\"0.5\">12:00:00</td>"
         "<td x:err=\"#DIV/0!\">#DIV/0!</td><td class=d1>2023/3/15</td></tr></table>",
         V({"0,0 m/d/yyyy", "0,1 yyyy/m/d h:mm", "0,2 yyyy\"\u5e74\"m\"\u6708\"", "0,4 h:mm:ss AM/PM",
            "0,5 error"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = sheet::open_workbook_memory(c.bytes);
        ASSERT_TRUE(r.ok()) << r.message << " / " << r.detail;
        ASSERT_FALSE(r.book->sheets.empty());
        EXPECT_EQ(marks(r.book->sheets[0]), c.marks);
    }
}

TEST(TextWorkbooks, XmlSpreadsheetRules) {
    // The same opening as for the date test, plus the x: namespace that the 1904 setting is
    // written in. The loop adds the closing Workbook tag, so the bodies hold only what goes
    // between.
    const std::string head =
        "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">";
    struct Case {
        const char* name;
        // Dates become serial days, and the 1900 system counts a 29 February 1900 that never was.
        // 28 February is 59, 29 February 60 and 1 March 61, so 1 March at 06:00 is 61.25. A time
        // alone is written on 1899-12-31, which is day 0, and noon gives 0.5. In the 1904 system
        // the second of January 1904 is 1. A value that does not fit its stated type, such as
        // 2023-02-29 or the number abc, is kept as text.
        std::string body;
        // Index attributes count from 1 and these positions from 0: Row Index 7 is row 6. Span 2
        // means two more rows like this one, so rows 0 to 2 are taken and x lands in row 3.
        // MergeAcross 2 covers columns 0 to 2, and the next cell goes to column 3. MergeDown moves
        // nothing in the rows below, unlike a rowspan in a page, so the file must give an Index to
        // step past it.
        std::vector<std::string> cells;
    } cases[] = {
        {"merged across moves the next cell",
         "<Worksheet ss:Name='a'><Table><Row><Cell ss:MergeAcross='2' ss:MergeDown='3'><Data ss:Type='String'>m</Data></Cell>"
         "<Cell><Data ss:Type='Number'>1</Data></Cell></Row><Row><Cell ss:Index='4'><Data ss:Type='Number'>2</Data></Cell></Row></Table></Worksheet>",
         V({"0,0 1:m", "0,3 2:1.0", "1,3 2:2.0"})},
        {"row span and index",
         "<Worksheet ss:Name='a'><Table><Row ss:Span='2'/><Row><Cell><Data ss:Type='String'>x</Data></Cell></Row>"
         "<Row ss:Index='7'><Cell><Data ss:Type='String'>y</Data></Cell></Row></Table></Worksheet>",
         V({"3,0 1:x", "6,0 1:y"})},
        {"attributes without their prefix",
         "<Worksheet Name='a'><Table><Row Index='2'><Cell Index='2'><Data Type='Number'>5</Data></Cell></Row></Table></Worksheet>",
         V({"1,1 2:5.0"})},
        {"numbers, dates, truth values and errors",
         "<Worksheet ss:Name='a'><Table><Row><Cell><Data ss:Type='Number'>1E3</Data></Cell>"
         "<Cell><Data ss:Type='Number'>abc</Data></Cell><Cell><Data ss:Type='DateTime'>1900-03-01T06:00:00</Data></Cell>"
         "<Cell><Data ss:Type='DateTime'>soon</Data></Cell><Cell><Data ss:Type='Boolean'>0</Data></Cell>"
         "<Cell><Data ss:Type='Error'>#REF!</Data></Cell><Cell><Data ss:Type='String'></Data></Cell>"
         "<Cell><Data ss:Type='String'>&lt;&amp;&#x41;</Data></Cell></Row></Table></Worksheet>",
         V({"0,0 2:1000.0", "0,1 1:abc", "0,2 3:61.25", "0,3 1:soon", "0,4 4:0", "0,5 5:#REF!",
            "0,7 1:<&A"})},
        {"the 1900 date system's 29 February, times alone, days past the month's end",
         "<Worksheet ss:Name='a'><Table><Row><Cell><Data ss:Type='DateTime'>1900-02-28T00:00:00.000</Data></Cell>"
         "<Cell><Data ss:Type='DateTime'>1900-02-29T00:00:00.000</Data></Cell>"
         "<Cell><Data ss:Type='DateTime'>1900-03-01T00:00:00.000</Data></Cell>"
         "<Cell><Data ss:Type='DateTime'>1899-12-31T12:00:00.000</Data></Cell>"
         "<Cell><Data ss:Type='DateTime'>2023-02-29T00:00:00.000</Data></Cell>"
         "<Cell><Data ss:Type='DateTime'>2024-02-29T00:00:00.000</Data></Cell>"
         "<Cell><Data ss:Type='DateTime'>2023-04-31</Data></Cell></Row></Table></Worksheet>",
         V({"0,0 3:59.0", "0,1 3:60.0", "0,2 3:61.0", "0,3 3:0.5", "0,4 1:2023-02-29T00:00:00.000",
            "0,5 3:45351.0", "0,6 1:2023-04-31"})},
        {"truth values in any letter case, rich text by its characters",
         "<Worksheet ss:Name='a'><Table><Row><Cell><Data ss:Type='Boolean'>True</Data></Cell>"
         "<Cell><Data ss:Type='Boolean'>FALSE</Data></Cell><Cell><ss:Data ss:Type='String' "
         "xmlns='http://www.w3.org/TR/REC-html40'><B>粗</B><Font html:Color='#FF0000' "
         "xmlns:html='http://www.w3.org/TR/REC-html40'>红</Font> 字</ss:Data></Cell>"
         "<Cell><Data ss:Type='String'>a</Data><Comment><Data>批注</Data></Comment></Cell></Row></Table></Worksheet>",
         V({"0,0 4:1", "0,1 4:0", "0,2 1:粗红 字", "0,3 1:a"})},
        {"a range merged down shifts no cell of the rows below",
         "<Worksheet ss:Name='a'><Table><Row><Cell ss:MergeDown='1'><Data ss:Type='String'>m</Data></Cell>"
         "<Cell><Data ss:Type='String'>b</Data></Cell></Row><Row><Cell ss:Index='2'><Data ss:Type='String'>c</Data></Cell>"
         "<Cell><Data ss:Type='String'>d</Data></Cell></Row></Table></Worksheet>",
         V({"0,0 1:m", "0,1 1:b", "1,1 1:c", "1,2 1:d"})},
        {"the 1904 date system",
         "<x:ExcelWorkbook><x:Date1904/></x:ExcelWorkbook><Worksheet ss:Name='a'><Table><Row><Cell>"
         "<Data ss:Type='DateTime'>1904-01-02T00:00:00</Data></Cell></Row></Table></Worksheet>",
         V({"0,0 3:1.0"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = sheet::open_workbook_memory(head + c.body + "</Workbook>");
        ASSERT_TRUE(r.ok()) << r.message << " / " << r.detail;
        ASSERT_FALSE(r.book->sheets.empty());
        // Every body names its sheet a, one of them with a Name attribute that lacks the ss:
        // prefix, so this also checks that the name is found without it.
        EXPECT_EQ(r.book->sheets[0].name(), "a");
        EXPECT_EQ(cells(r.book->sheets[0]), c.cells);
    }
}

TEST(TextWorkbooks, DelimitedRules) {
    struct Case {
        const char* name;
        // The delimiter is chosen from the whole text. In the semicolon case a semicolon splits
        // every line into three fields, while a comma would give one, two and two. In the tab case
        // commas and tabs both give three fields on each line, and the tab is taken. A first line
        // sep=; settles the matter and is itself dropped, so a;b,c becomes a and b,c.
        std::string text;
        // A quote opens a quoted field only at the field's start, which keeps 12" pipe as written.
        // Inside quotes a line break stays as it was, CR included. The text formula ="0012" gives
        // 0012 and ="" gives an empty cell, so 2,0 has no entry. Anything more than one quoted
        // text, such as ="x"&"y", stays as it is written and is not calculated.
        std::vector<std::string> cells;
    } cases[] = {
        {"comma, quotes and a quote inside an unquoted field", "a,\"b,\"\"c\"\"\",12\" pipe\n1,2,3\n",
         V({"0,0 1:a", "0,1 1:b,\"c\"", "0,2 1:12\" pipe", "1,0 2:1.0", "1,1 2:2.0", "1,2 2:3.0"})},
        {"tab wins when the commas are inside the texts", "a,1\tb,2\tc\nd,3\te,4\tf\n",
         V({"0,0 1:a,1", "0,1 1:b,2", "0,2 1:c", "1,0 1:d,3", "1,1 1:e,4", "1,2 1:f"})},
        {"line ends CR LF, LF and CR; no final line end", "a,b\r\nc,d\re,f\ng,h",
         V({"0,0 1:a", "0,1 1:b", "1,0 1:c", "1,1 1:d", "2,0 1:e", "2,1 1:f", "3,0 1:g", "3,1 1:h"})},
        {"a quoted line break and text after the closing quote", "\"a\r\nb\"x,c\nd,e\n",
         V({"0,0 1:a\r\nb"
            "x",
            "0,1 1:c", "1,0 1:d", "1,1 1:e"})},
        {"ragged rows", "a,b,c\nd\ne,f,g,h\n",
         V({"0,0 1:a", "0,1 1:b", "0,2 1:c", "1,0 1:d", "2,0 1:e", "2,1 1:f", "2,2 1:g", "2,3 1:h"})},
        {"semicolons, decimal commas inside the fields", "a;b;c\n1,5;2;3\n4;5,25;6\n",
         V({"0,0 1:a", "0,1 1:b", "0,2 1:c", "1,0 1:1,5", "1,1 2:2.0", "1,2 2:3.0", "2,0 2:4.0", "2,1 1:5,25",
            "2,2 2:6.0"})},
        {"a first line naming the delimiter is no row", "sep=;\r\na;b,c\n1;2\n",
         V({"0,0 1:a", "0,1 1:b,c", "1,0 2:1.0", "1,1 2:2.0"})},
        {"a title line above the table", "销售报表 2023\n姓名,金额\n张三,5\n李四,6\n",
         V({"0,0 1:销售报表 2023", "1,0 1:姓名", "1,1 1:金额", "2,0 1:张三", "2,1 2:5.0", "3,0 1:李四",
            "3,1 2:6.0"})},
        {"a field written as a text formula is its text",
         "编号,身份证,备注\n=\"0012\",\"=\"\"110101199001011234\"\"\",\"=\"\"a\"\"\"\"b\"\"\"\n"
         "=\"\",=\"x\"&\"y\",=1+1\n",
         V({"0,0 1:编号", "0,1 1:身份证", "0,2 1:备注", "1,0 1:0012", "1,1 1:110101199001011234",
            "1,2 1:a\"b", "2,1 1:=\"x\"&\"y\"", "2,2 1:=1+1"})},
        {"a first cell beginning with PK is no zip", "PK001,苹果\nPK002,梨\n",
         V({"0,0 1:PK001", "0,1 1:苹果", "1,0 1:PK002", "1,1 1:梨"})},
        {"blank lines between and after the rows", "a,b\n\n1,2\n\n\n",
         V({"0,0 1:a", "0,1 1:b", "2,0 2:1.0", "2,1 2:2.0"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = sheet::open_workbook_memory(c.text);
        ASSERT_TRUE(r.ok()) << r.message << " / " << r.detail;
        EXPECT_EQ(cells(r.book->sheets[0]), c.cells);
    }
}

TEST(TextWorkbooks, OnlyTheSheetAsked) {
    sheet::OpenOptions second;
    // The index counts from 0, so this asks for the second sheet. The first one must keep its
    // place in the workbook with no rows, so that sheet numbers mean the same with and without the
    // option.
    second.only_sheet = 1;
    for (const char* f : {"web_export.xls", "xml2003.xls"}) {
        SCOPED_TRACE(f);
        const OpenResult r = sheet::open_workbook(fx(f), second);
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_EQ(r.book->sheets.size(), 2u);
        EXPECT_EQ(r.book->sheets[0].rows(), 0);
        EXPECT_GT(r.book->sheets[1].rows(), 0);
    }
}

// Files that are no workbook of these kinds, damaged ones and hostile ones: each fails with
// its reason, never with a partial workbook.
TEST(TextWorkbooks, RefusedWithTheirReasons) {
    // Left open on purpose: the cases add the rest, and the one cut short relies on nothing
    // closing it.
    const std::string xml =
        "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">";
    std::string binary(600, '\0');
    // 37 and 251 share no factor, so the bytes go through every value from 0 to 250. NULs come at
    // 0, 251 and 502. The pattern is the same on each run, so a failure can be repeated.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = char((i * 37) % 251);
    std::string damaged_ole = testsupport::readFile(testsupport::fixture("xls/values.xls"));
    // Only the first byte of a real .xls file changes. With its signature gone the file must be
    // refused as unrecognised, although everything after that byte is intact.
    damaged_ole[0] = 'X';
    std::string wide_page = "<table><tr>";
    // 20 cells of 1000 columns make 20000, more than the 16384 columns of a sheet, although the
    // row has only a few cells in it.
    for (int i = 0; i < 20; ++i) wide_page += "<td colspan=1000>x</td>";
    wide_page += "</tr></table>";
    std::string deep_page = "<table><tr><td>";
    for (int i = 0; i < 300; ++i) deep_page += "<b>";
    deep_page += "x</td></tr></table>";
    std::string many_attributes = "<table><tr><td";
    // One attribute more than the sixty-four that WebPageRules accepts, so the two tests hold the
    // limit from both sides. Each value contains a > inside its quotes: a count that took the
    // first > for the end of the tag would see a single attribute and let the element through.
    for (int i = 0; i < 65; ++i) many_attributes += " a" + std::to_string(i) + "=\"x>\"";
    many_attributes += ">x</td></tr></table>";
    struct Case {
        const char* name;
        std::string bytes;
        // Unrecognised means that the bytes fit none of the known kinds. Damaged means that the
        // kind was clear and the reading then failed, as with a quoted field left open below good
        // rows. Entities show how the kinds differ: an XML spreadsheet that uses one is refused,
        // while a web page is read with the reference left as text, as in WebPageRules.
        OpenError error;
        // The message is compared in full. It names the sheet where a row or cell position or the
        // size of the sheet is at fault, and leaves the name out where the file as a whole could
        // not be read.
        const char* message;
    } cases[] = {
        // The parser would take hours over a few megabytes of either.
        {"elements nested hundreds deep", deep_page, OpenError::Damaged, "表格文件已损坏"},
        {"an element with too many attributes", many_attributes, OpenError::Damaged, "表格文件已损坏"},
        {"binary bytes", binary, OpenError::Unrecognised, "不是可识别的表格文件格式"},
        {"a compound document whose signature is damaged", damaged_ole, OpenError::Unrecognised,
         "不是可识别的表格文件格式"},
        {"text of one column: no delimiter", "姓名\n张三\n李四\n", OpenError::Unrecognised,
         "不是可识别的表格文件格式"},
        {"prose with a comma here and there", "Dear all,\nthe report is late.\nIt comes tomorrow.\nRegards\n",
         OpenError::Unrecognised, "不是可识别的表格文件格式"},
        {"one line with a comma", "hello, world", OpenError::Unrecognised, "不是可识别的表格文件格式"},
        {"text with a NUL", std::string("a,b\n\0,d\n", 8), OpenError::Unrecognised,
         "不是可识别的表格文件格式"},
        {"UTF-16 text with a NUL",
         std::string("\xFF\xFE"
                     "a\0,\0b\0\n\0\0\0,\0d\0\n\0",
                     18),
         OpenError::Unrecognised, "不是可识别的表格文件格式"},
        {"bytes of no encoding", "a,b\n\x80\xFF,c\n", OpenError::Unrecognised, "不是可识别的表格文件格式"},
        {"a quoted field left open", "a,b\nc,d\n\"e,f\ng,h\n", OpenError::Damaged, "表格文件已损坏"},
        {"a web page without a table", "<html><body><p>会话已过期, 请重新登录</p></body></html>",
         OpenError::Unrecognised, "不是可识别的表格文件格式"},
        {"other XML", "<?xml version=\"1.0\"?><root><a>1,2</a>\n<a>3,4</a></root>", OpenError::Unrecognised,
         "不是可识别的表格文件格式"},
        {"an XML spreadsheet cut short", xml + "<Worksheet ss:Name='a'><Table><Row><Cell>",
         OpenError::Damaged, "表格文件已损坏"},
        {"an XML spreadsheet with an entity",
         "<?xml version=\"1.0\"?><!DOCTYPE Workbook [<!ENTITY e SYSTEM \"/etc/hostname\">]>"
         "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet><Table><Row><Cell><Data>&e;</Data>"
         "</Cell></Row></Table></Worksheet></Workbook>",
         OpenError::Damaged, "表格文件已损坏"},
        {"an XML spreadsheet entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE W [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">"
         "<Worksheet><Table><Row><Cell><Data>&c;</Data></Cell></Row></Table></Worksheet></Workbook>",
         OpenError::Damaged, "表格文件已损坏"},
        {"an XML spreadsheet in bytes not of its encoding", xml + "<Worksheet ss:Name='\xFF'/></Workbook>",
         OpenError::Damaged, "表格文件已损坏"},
        {"an XML spreadsheet cell beyond the last column",
         xml +
             "<Worksheet ss:Name='a'><Table><Row><Cell ss:Index='16385'><Data ss:Type='Number'>1</Data></Cell></Row>"
             "</Table></Worksheet></Workbook>",
         OpenError::Damaged, "表格文件已损坏（工作表“a”）"},
        // Either would overwrite a value read before it.
        {"an XML spreadsheet row placed over an earlier one",
         xml +
             "<Worksheet ss:Name='a'><Table><Row><Cell><Data ss:Type='String'>a</Data></Cell></Row>"
             "<Row ss:Index='1'><Cell><Data ss:Type='String'>b</Data></Cell></Row></Table></Worksheet></Workbook>",
         OpenError::Damaged, "表格文件已损坏（工作表“a”）"},
        {"an XML spreadsheet cell placed inside a range merged across",
         xml +
             "<Worksheet ss:Name='a'><Table><Row><Cell ss:MergeAcross='2'><Data ss:Type='String'>a</Data></Cell>"
             "<Cell ss:Index='2'><Data ss:Type='String'>b</Data></Cell></Row></Table></Worksheet></Workbook>",
         OpenError::Damaged, "表格文件已损坏（工作表“a”）"},
        {"an XML spreadsheet row beyond the last row",
         xml + "<Worksheet ss:Name='a'><Table><Row ss:Index='1048577'/></Table></Worksheet></Workbook>",
         OpenError::Damaged, "表格文件已损坏（工作表“a”）"},
        {"a page wider than a sheet", wide_page, OpenError::TooLarge,
         "工作表过大，无法读取（工作表“Sheet1”）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = sheet::open_workbook_memory(c.bytes);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, c.error) << r.detail;
        EXPECT_EQ(r.message, c.message);
    }
}

// Spans reaching far down hold no memory for the cells they cover: each row's cell sits right
// of the spans still open above it.
TEST(TextWorkbooks, SpansPlaceCellsRightOfOpenSpans) {
    std::string page = "<table>";
    // Row i finds columns 0 to i-1 covered by the spans above, so its own cell goes to column i.
    // After 300 rows the last cell lands at 300,300. Holding an entry for each covered cell would
    // take 300 times 65534, nearly 20 million, for a page with 301 cells. The spanning cells are
    // empty and leave no entry in the list.
    for (int i = 0; i < 300; ++i) page += "<tr><td rowspan=65534></td></tr>";
    page += "<tr><td>end</td></tr></table>";
    const OpenResult r = sheet::open_workbook_memory(page);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(cells(r.book->sheets[0]), V({"300,300 1:end"}));
}

// Spans that leave one column free, then a million rows that each step over them: the work
// of stepping is bounded like the cells of a sheet, so the page fails soon instead of keeping
// the reader busy for minutes.
TEST(TextWorkbooks, SteppingOverSpansIsBounded) {
    std::string page = "<table><tr>";
    // These 16 cells cover columns 0 to 15999, so the single cell of a later row has to pass all
    // of them to reach column 16000. That is still inside a sheet of 16384 columns, and a million
    // rows are fewer than 1048576. The page is therefore refused for the work it causes, not for
    // its width or its number of rows.
    for (int i = 0; i < 16; ++i) page += "<td colspan=1000 rowspan=65534></td>";
    page += "</tr>";
    for (int i = 0; i < 1000000; ++i) page += "<tr><td>";
    page += "</table>";
    const OpenResult r = sheet::open_workbook_memory(page);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, OpenError::TooLarge) << r.detail;
    EXPECT_EQ(r.message, "工作表过大，无法读取（工作表“Sheet1”）");
}

// The diagnostic tool opens them the same way: an XML spreadsheet named .xml, dumped.
TEST(TextWorkbooks, SheettoolDumpsThem) {
    const std::string tool = MARROWIN_SHEETTOOL;
    // The path is set by the build. When it is empty or no file is there, the test is skipped and
    // not failed, so the other tests can run without the tool.
    if (tool.empty() || !std::ifstream(tool).good()) GTEST_SKIP() << "sheettool not built";
    const std::string out = testsupport::tempDir() + "/dump.json";
    ASSERT_EQ(std::system((tool + " dump '" + fx("xml2003_gbk.xml") + "' > '" + out + "'").c_str()), 0);
    // The output is compared byte for byte, spaces and line breaks included, so any change to the
    // layout of the dump has to be made here too. Each cell is a list of row, column, type code
    // and text.
    EXPECT_EQ(testsupport::readFile(out),
              "{\"ok\": true, \"datemode\": 0, \"sheets\": [\n"
              "  {\"name\": \"表一\", \"nrows\": 1, \"ncols\": 2, \"cells\": [\n"
              "    [0, 0, 1, \"中文\"],\n"
              "    [0, 1, 2, \"7.0\"]\n"
              "  ]}\n"
              "]}\n");
}

// A big text in another encoding than UTF-8 is decoded a piece at a time: records that cross
// the seam between two pieces, whichever byte the seam falls on, read as they do in one piece.
TEST(TextWorkbooks, DelimitedTextDecodedInPiecesReadsAsWhole) {
    // A quoted field with doubled quotes and a line break, text after a closing quote, CR LF,
    // a lone CR, empty and quoted empty fields, Chinese characters (three bytes of UTF-8 each).
    const std::string tricky = "\"用户\"\"引\r\n号\"尾,用户\r\n,\r\"\",y\n用户用户用户,z\r\n\"a\",\"\"\"\"\n";
    // The same records in a text far shorter than a piece, read without any seam, give the
    // expected cells. The title line above them matches the first line that filler() writes and is
    // left out by starting at row 1.
    const OpenResult small = sheet::open_workbook_memory("用户\n" + tricky);
    ASSERT_TRUE(small.ok()) << small.message;
    const std::vector<std::string> want = cells_from(small.book->sheets[0], 1);
    // Guards the reference itself, since a mistake made with and without a seam would otherwise go
    // unnoticed. The rows hold two cells, none, one, two and two: the line of a single comma ended
    // by a lone CR gives a row with nothing in it, and the next row has only its y.
    ASSERT_EQ(want.size(), 7u);
    const std::size_t seam = sheet::textfile::PieceDecoder::kPieceBytes;
    for (const char* enc : {"GB18030", "UTF-16LE"}) {
        // The filler ends at seam - k, so the seam falls k bytes into the records, counted in the
        // decoded UTF-8. k = 0 puts it just before them and k = size just behind. The steps
        // between cut doubled quotes, CR LF pairs and three-byte characters at every possible
        // place.
        for (std::size_t k = 0; k <= tricky.size() + 2; ++k) {
            SCOPED_TRACE(testing::Message() << enc << ", the seam " << k << " bytes into the records");
            std::string text;
            const int lines = filler(text, seam - k);
            text += tricky;
            std::string bytes = encoded(text, enc);
            ASSERT_FALSE(bytes.empty());
            // iconv writes no byte order mark when the byte order is part of the encoding's name,
            // so the mark is added here for the reader to know the text as UTF-16.
            if (std::string(enc) == "UTF-16LE") bytes.insert(0, "\xFF\xFE");
            const OpenResult r = sheet::open_workbook_memory(bytes);
            ASSERT_TRUE(r.ok()) << r.message;
            const sheet::Sheet& s = r.book->sheets[0];
            // The filler takes rows 0 to lines - 1, so this is the last full line before the
            // padded one. It shows that the rows ahead of the seam were neither lost nor moved.
            EXPECT_EQ(sheet::text_of(s.value(lines - 2, 0)), "a");
            ASSERT_EQ(cells_from(s, lines), want);
        }
    }
}

// The pieces of a decoded text: none longer than a piece may be, together the text decoded
// whole; a character cut by the converter's window decodes whole; UTF-8 comes as it is.
TEST(TextWorkbooks, TextDecodedAPieceAtATime) {
    std::string text;
    // At least three pieces long, with lines whose length changes as the number grows, so the cuts
    // between pieces fall at varying places in the lines.
    for (int i = 0; text.size() < 3 * sheet::textfile::PieceDecoder::kPieceBytes; ++i)
        text += "第" + std::to_string(i) + "行,用户 ab\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* from;
        // `strict` makes bytes that fit no character a failure. Without it each such place becomes
        // U+FFFD and decoding goes on. An encoding that the converter does not know fails either
        // way.
        bool strict, ok;
        std::string want;
    };
    const std::string gb = encoded(text, "GB18030");
    const std::string bad_gb = gb + "\x81";  // a lead byte cut short at the end
    const std::vector<Case> cases = {
        {"GB18030", gb, "GB18030", true, true, text},
        {"GB18030 cut short, strict", bad_gb, "GB18030", true, false, ""},
        {"GB18030 cut short, lenient", bad_gb, "GB18030", false, true, text + "\xEF\xBF\xBD"},
        {"UTF-16", encoded(text, "UTF-16LE"), "UTF-16LE", true, true, text},
        {"UTF-16 with a lone surrogate, lenient",
         encoded("a", "UTF-16LE") + std::string("\x00\xD8", 2) + encoded("b", "UTF-16LE"), "UTF-16LE", false,
         true,
         "a\xEF\xBF\xBD"
         "b"},
        {"unknown encoding", "abc", "NO-SUCH-ENCODING", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet::textfile::PieceDecoder d(c.bytes, c.from, c.strict);
        std::string all;
        std::string_view piece;
        bool ok = true;
        for (;;) {
            // next() has two ways to end: false is a failure, and true with an empty piece is the
            // end of the text. Both must be checked, or a text that broke off halfway would pass
            // for a complete one.
            if (!d.next(piece)) {
                ok = false;
                break;
            }
            if (piece.empty()) break;
            EXPECT_LE(piece.size(), sheet::textfile::PieceDecoder::kPieceBytes);
            // Each piece is copied before the next is asked for, so the loop does not depend on a
            // view staying good after another call.
            all.append(piece);
        }
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            // The comparison is made inside EXPECT_TRUE so that a failure prints the two lengths
            // and not megabytes of text.
            EXPECT_TRUE(all == c.want) << all.size() << " bytes, expected " << c.want.size();
        }
    }
    // Valid UTF-8 is not copied.
    sheet::textfile::PieceDecoder as_is(text, "UTF-8", true);
    std::string_view piece;
    ASSERT_TRUE(as_is.next(piece));
    // The first piece points into `text` itself and is all of it, more than three times
    // kPieceBytes. The limit on the length of a piece thus holds only for text that is converted.
    // It also means that the source must outlive the decoder's pieces.
    EXPECT_EQ(piece.data(), text.data());
    EXPECT_EQ(piece.size(), text.size());
}

// A page in UTF-16 whose table comes after a megabyte of other text: found wherever the seam
// between two decoded pieces cuts "<table"; an XML spreadsheet of more than a piece likewise
// reads to its end.
TEST(TextWorkbooks, MarkupDecodedInPiecesIsTakenForWhatItIs) {
    const std::size_t seam = sheet::textfile::PieceDecoder::kPieceBytes;
    // "<table>" has seven characters, so k from 0 to 7 covers each cut inside it and both its
    // ends. The filling ends k characters before the seam: with k = 3 one piece ends in "<ta" and
    // the next begins with "ble>".
    for (std::size_t k = 0; k <= 7; ++k) {
        SCOPED_TRACE(k);
        const std::string head = "<div>";
        const std::string page = head + std::string(seam - head.size() - k, 'x') +
                                 "<table><tr><td>用户</td><td>5</td></tr></table>";
        const std::string bytes = "\xFF\xFE" + encoded(page, "UTF-16LE");
        // The kind is checked on its own, ahead of the reading, because it is decided by finding
        // the table. A tag missed at the seam would make the page an unrecognised file.
        EXPECT_EQ(sheet::textfile::sniff(bytes), sheet::textfile::Kind::Html);
        const OpenResult r = sheet::open_workbook_memory(bytes);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(cells(r.book->sheets[0]), V({"0,0 1:用户", "0,1 2:5.0"}));
    }
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"表\"><Table>";
    int rows = 0;
    // The size is that of the UTF-8 text, which is what the pieces are measured in after decoding.
    // The GB18030 bytes handed to the reader are fewer, as each Chinese character takes two bytes
    // there and not three.
    while (xml.size() < 3 * seam) {
        xml += "<Row><Cell><Data ss:Type=\"String\">用户" + std::to_string(rows) +
               "</Data></Cell><Cell><Data ss:Type=\"Number\">" + std::to_string(rows) +
               "</Data></Cell></Row>";
        ++rows;
    }
    xml += "</Table></Worksheet></Workbook>";
    // The declaration says gb2312 and the bytes are GB18030, which is the same for these
    // characters because GB18030 contains GB2312.
    const OpenResult r = sheet::open_workbook_memory(encoded(xml, "GB18030"));
    ASSERT_TRUE(r.ok()) << r.message;
    const sheet::Sheet& s = r.book->sheets.at(0);
    EXPECT_EQ(s.name(), "表");
    ASSERT_EQ(s.rows(), rows);
    // The first row, the last and two between lie far enough apart to come from different pieces,
    // so a row lost or doubled at a seam shows as a wrong number in a later one.
    for (int row : {0, rows / 3, rows / 2, rows - 1}) {
        EXPECT_EQ(sheet::text_of(s.value(row, 0)), "用户" + std::to_string(row));
        EXPECT_EQ(sheet::text_of(s.value(row, 1)), std::to_string(row) + ".0");
    }
}

// A file it cannot read: the tool still prints what it prints for one, says why on standard
// error and exits with 1; the same for the cell count of `read`.
TEST(TextWorkbooks, SheettoolTellsAFileItCannotRead) {
    const std::string tool = MARROWIN_SHEETTOOL;
    if (tool.empty() || !std::ifstream(tool).good()) GTEST_SKIP() << "sheettool not built";
    const std::string dir = testsupport::tempDir();
    const std::string damaged = dir + "/damaged.xls";
    std::ofstream(damaged, std::ios::binary) << "a,b\nc,d\n\"e,f\ng,h\n";  // a quoted field left open
    struct Case {
        const char* command;
        // `out` is the whole of standard output, where `dump` still prints valid JSON and `read`
        // adds the detail after a bar. `reason` is only how the line on standard error goes on
        // after the file's name.
        std::string file, out, reason;
    };
    const std::vector<Case> cases = {
        {"dump", dir + "/missing.xls", "{\"ok\": false, \"error\": \"文件不存在\"}\n", "文件不存在"},
        {"dump", damaged, "{\"ok\": false, \"error\": \"表格文件已损坏\"}\n", "表格文件已损坏"},
        {"read", damaged, "failed: 表格文件已损坏 | a quoted field left open at the end\n", "表格文件已损坏"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.file);
        const std::string out = dir + "/out.txt", err = dir + "/err.txt";
        const int status = std::system(
            (tool + " " + c.command + " '" + c.file + "' > '" + out + "' 2> '" + err + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(testsupport::readFile(out), c.out);
        const std::string said = testsupport::readFile(err);
        // rfind with position 0 can match only at the very start, so this asks whether the message
        // begins with the file and the reason. What follows them is left free.
        EXPECT_EQ(said.rfind(c.file + ": " + c.reason, 0), 0u) << said;
    }
    // The exit statuses are told with the commands.
    const std::string help = dir + "/help.txt";
    // Run with no command, the tool prints its usage on standard error. Its exit status is not
    // checked, only the text.
    std::system((tool + " 2> '" + help + "'").c_str());
    EXPECT_NE(testsupport::readFile(help).find("exit status: 0 done; 1 the file cannot be read"),
              std::string::npos);
}

// The dump keeps the type codes; an error's value is the text it shows, as a JSON string.
TEST(TextWorkbooks, SheettoolDumpsAnErrorAsItsText) {
    const std::string tool = MARROWIN_SHEETTOOL;
    if (tool.empty() || !std::ifstream(tool).good()) GTEST_SKIP() << "sheettool not built";
    const std::string out = testsupport::tempDir() + "/dump.json";
    const int status = std::system((tool + " dump '" + fx("xml2003.xls") + "' > '" + out + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string dump = testsupport::readFile(out);
    // Row 2, column 4, type 5: the same cell that FixturesCellByCell expects as "2,4 5:#DIV/0!".
    // The entry below is a date, written as the text of its serial day and not as a calendar date.
    EXPECT_NE(dump.find("[2, 4, 5, \"#DIV/0!\"]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[1, 2, 3, \"45000.0\"]"), std::string::npos) << dump;
}

// The folder tools open several workbooks at once: pages, XML spreadsheets and text read on
// many threads give what they give on one.
TEST(TextWorkbooks, ReadOnManyThreadsAtOnce) {
    const char* files[] = {"web_export.xls", "web_gbk.xls", "xml2003.xls", "csv_gb18030.xls",
                           "tsv_utf16le.xls"};
    // Read one after another before any thread starts. From then on the threads only read this
    // list, so it needs no lock.
    std::vector<std::vector<std::string>> expected;
    for (const char* f : files) {
        const OpenResult r = sheet::open_workbook(fx(f));
        ASSERT_TRUE(r.ok()) << f;
        expected.push_back(cells(r.book->sheets[0]));
    }
    std::vector<std::thread> threads;
    // One counter for each thread, written by that thread alone, so no lock is needed. Mismatches
    // are counted and compared after the threads have ended, because an ASSERT inside the lambda
    // would leave only the lambda and not the test.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Each thread starts at another place in the list, so different readers run at the
                // same moment. 40 rounds over five files give every thread each file eight times.
                const std::size_t k = std::size_t(t + i) % std::size(files);
                const OpenResult r = sheet::open_workbook(fx(files[k]));
                if (!r.ok() || cells(r.book->sheets[0]) != expected[k]) ++wrong[t];
            }
        });
    // All threads must have ended before the counters are read and before the vectors they refer
    // to go away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// The two-table window and the merge read these files through the labelled-table reader: the
// label row is where the user sees it, a foot of totals comes last, a long code written to stay
// text stays text (as a number it would read 12345678901.0 under the merge's gate).
TEST(TextWorkbooks, ThroughTheLabelledReader) {
    const std::string dir = testsupport::tempDir();
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        // Row numbers counted from 1, as the user sees the table. In the page the title is row 1,
        // the labels row 2 and the data starts at row 3, although the foot is written between
        // title and labels. In the delimited text the sep=; line is no row, so the labels are row
        // 1.
        int labelR, dataR;
        // The first line holds the labels, from which the brackets are gone: 金额(元) reads 金额元. The
        // gate turns short texts that read as numbers into numbers, so 0012 becomes 12. The 11 and
        // 18 digits of the other codes are past its limit of 8 and stay as they are. The foot
        // comes last, with its empty cell kept between the bars.
        std::vector<std::string> rows;  // each row's texts joined by "|"
    } cases[] = {
        {"a web page with a title row, a foot and text-formatted codes",
         "page.xls",
         "<html><head><meta charset=utf-8><style>.t {mso-number-format:\"\\@\";}</style></head><body>"
         "<table><tr><td colspan=3>工资表</td></tr><tfoot><tr><td>合计</td><td></td><td>12</td></tfoot>"
         "<tr><th>姓名</th><th>编号</th><th>金额(元)</th></tr>"
         "<tr><td>张三</td><td class=t>0012</td><td>5</td></tr>"
         "<tr><td>李四</td><td class=t>12345678901</td><td>7</td></tr></table></body></html>",
         2,
         3,
         {"姓名|编号|金额元", "张三|12|5", "李四|12345678901|7", "合计||12"}},
        {"delimited text naming its delimiter, codes written as text formulas",
         "text.xls",
         "sep=;\n姓名;编号;金额\n张三;=\"0012\";5\n李四;=\"110101199001011234\";7,5\n",
         1,
         2,
         {"姓名|编号|金额", "张三|12|5", "李四|110101199001011234|7,5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.file;
        // The unnamed stream is destroyed at the end of this statement, which writes out and
        // closes the file before the reader opens it.
        std::ofstream(path, std::ios::binary) << c.bytes;
        sheet::LabelledOptions opt;
        opt.labelR = c.labelR;
        opt.dataR = c.dataR;
        opt.gate.max_len = 8;  // the merge window's gate with its option off: fewer than 8 characters
        std::string error;
        const sheet::RowList t = sheet::GetLstDicMoban(path, opt, &error);
        ASSERT_FALSE(t.empty()) << error;
        std::vector<std::string> rows;
        for (const sheet::Row& r : t) {
            std::string line;
            for (std::size_t i = 0; i < r.size(); ++i) line += (i ? "|" : "") + sheet::text_of(r[i]);
            rows.push_back(line);
        }
        EXPECT_EQ(rows, c.rows);
    }
}

// A page whose first bytes make the parser guess another encoding fails quietly: nothing of
// the library's reaches the terminal.
TEST(TextWorkbooks, ParserComplaintsStayOffTheTerminal) {
    // Everything written to standard error is held back until GetCapturedStderr is called. No
    // ASSERT may stand between the two calls, since leaving early would keep the capture running
    // into later tests.
    testing::internal::CaptureStderr();
    // A < followed by three zero bytes is how UTF-32 with its low byte first writes that
    // character, which is what misleads the parser. The length of 38 is given because the literal
    // contains NULs: 4 bytes and then the 34 of the table.
    const OpenResult r =
        sheet::open_workbook_memory(std::string("<\0\0\0<table><tr><td>a</td></tr></table>", 38));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(said, "");
}

// Every workbook of the shared corpus of real files (written by many programs) is opened and
// compared with the independent reference dump beside it: the same worksheets, names, row and
// column counts, cell types and values. A file whose reading differs must stand in the list
// of known differences (tests/corpus_known_xlsx.tsv, tests/corpus_known_xls.tsv) with its
// reason; where the reference is the one that is wrong, the reason says why.
//
// Number versus date: the reference guesses dates from the number format its own way, so a
// number read as a date (or the other way round) agrees when the serial number is the same.
// Errors: the reference gives an error's code in the binary formats, we the text the
// spreadsheet shows; the codes are turned into their texts here to compare them.
//
// Files that the reference could not read, or whose reference is known to be incomplete,
// need only open or fail cleanly. xls files are compared once the xls reader keeps its list
// of known differences (tests/corpus_known_xls.tsv); before that they need only not crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/number_format.h"
#include "sheet/value.h"
#include "sheet/workbook.h"
#include "support/test_support.h"

namespace {

// ---- a minimal JSON reader for the reference dumps ------------------------------------------

struct Json {
    // The default is Null, so a fresh Json already stands for a null value and value() stores
    // nothing when it reads one.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    std::string text;  // String: the text; Number: the literal as written
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;
    // The search runs in reading order, so a key written twice gives its first value; a missing
    // key, or a Json that is no object, gives nullptr. The pointer leads into members and holds
    // only while that vector is left unchanged.
    const Json* get(const std::string& key) const {
        for (const auto& [k, v] : members)
            if (k == key) return &v;
        return nullptr;
    }
};

class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s_(s) {}
    bool parse(Json& out) {
        // One value must span the whole text: blanks may follow it, but anything else leaves i_
        // short of the end and fails the parse.
        if (!value(out)) return false;
        ws();
        return i_ == s_.size();
    }

private:
    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    bool hex4(unsigned long& v) {
        if (i_ + 4 > s_.size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            v *= 16;
            if (c >= '0' && c <= '9') v += unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v += unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v += unsigned(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    bool string(std::string& out) {
        if (s_[i_] != '"') return false;
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            c = s_[i_++];
            switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                unsigned long cp;
                if (!hex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF && i_ + 6 <= s_.size() && s_[i_] == '\\' &&
                    s_[i_ + 1] == 'u') {
                    const std::size_t save = i_;
                    i_ += 2;
                    unsigned long lo;
                    if (hex4(lo) && lo >= 0xDC00 && lo <= 0xDFFF)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    else i_ = save;
                }
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                sheet::append_utf8(out, char32_t(cp));
                break;
            }
            default: out += c;
            }
        }
        if (i_ >= s_.size()) return false;
        ++i_;
        return true;
    }
    bool value(Json& out) {
        ws();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{') {
            out.kind = Json::Object;
            ++i_;
            ws();
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return true;
            }
            for (;;) {
                ws();
                std::string key;
                if (i_ >= s_.size() || !string(key)) return false;
                ws();
                if (i_ >= s_.size() || s_[i_] != ':') return false;
                ++i_;
                Json v;
                if (!value(v)) return false;
                out.members.emplace_back(std::move(key), std::move(v));
                ws();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == '}') {
                    ++i_;
                    return true;
                }
                return false;
            }
        }
        if (c == '[') {
            out.kind = Json::Array;
            ++i_;
            ws();
            if (i_ < s_.size() && s_[i_] == ']') {
                ++i_;
                return true;
            }
            for (;;) {
                Json v;
                if (!value(v)) return false;
                out.items.push_back(std::move(v));
                ws();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == ']') {
                    ++i_;
                    return true;
                }
                return false;
            }
        }
        if (c == '"') {
            out.kind = Json::String;
            return string(out.text);
        }
        if (s_.compare(i_, 4, "true") == 0) {
            out.kind = Json::Bool;
            out.b = true;
            i_ += 4;
            return true;
        }
        if (s_.compare(i_, 5, "false") == 0) {
            out.kind = Json::Bool;
            i_ += 5;
            return true;
        }
        if (s_.compare(i_, 4, "null") == 0) {
            i_ += 4;
            return true;
        }
        out.kind = Json::Number;
        const std::size_t b = i_;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                                  s_[i_] == '+' || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E'))
            ++i_;
        out.text = s_.substr(b, i_ - b);
        return i_ > b;
    }
    const std::string& s_;
    std::size_t i_ = 0;
};

// ---- the corpus -------------------------------------------------------------------------------

struct Entry {
    std::string file, format, oracle, caveat;
};

// A missing index file makes each getline fail and gives an empty list, which the test takes as
// "no corpus" and skips.
std::vector<Entry> read_index(const std::string& dir) {
    std::vector<Entry> out;
    std::ifstream in(dir + "/index.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t i = 0;
        for (;;) {
            const std::size_t t = line.find('\t', i);
            // Empty fields are kept, so the column positions stay fixed: "a", tab, tab, "b" gives
            // three fields with an empty one in the middle.
            f.push_back(line.substr(i, t == std::string::npos ? std::string::npos : t - i));
            if (t == std::string::npos) break;
            i = t + 1;
        }
        // The oracle state is the tenth column, so shorter lines are dropped; the caveat in the
        // eleventh may be missing and then counts as empty.
        if (f.size() < 10) continue;
        out.push_back({f[0], f[5], f[9], f.size() > 10 ? f[10] : ""});
    }
    return out;
}

// One line per file: file, then who is right ("reference" when the reference is wrong by our
// cell rules and our reading wins, "ours" when our reader is the one that differs), then the
// reason; tab-separated, "#" starts a comment.
struct Known {
    bool reference_wrong = false;
    std::string reason;
};

// A missing file gives an empty map. The exists flag tells that apart from a list that is present
// but has no entries.
std::map<std::string, Known> read_known(const std::string& path, bool* exists = nullptr) {
    std::map<std::string, Known> out;
    std::ifstream in(path);
    if (exists) *exists = bool(in);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t t = line.find('\t');
        if (t == std::string::npos) continue;
        Known k;
        std::string rest = line.substr(t + 1);
        const std::size_t t2 = rest.find('\t');
        // With one tab the rest of the line is all reason and the difference counts as ours. With
        // two, any second field other than "reference" counts as ours too.
        if (t2 != std::string::npos) {
            k.reference_wrong = rest.substr(0, t2) == "reference";
            rest = rest.substr(t2 + 1);
        }
        k.reason = rest;
        // A file listed twice keeps its last line.
        out[line.substr(0, t)] = k;
    }
    return out;
}

// The text an error of the reference's code shows (the codes the binary formats store).
std::string error_shown(const std::string& code) {
    static const std::map<std::string, std::string> kShown = {
        {"0", "#NULL!"},  {"7", "#DIV/0!"}, {"15", "#VALUE!"}, {"23", "#REF!"},
        {"29", "#NAME?"}, {"36", "#NUM!"},  {"42", "#N/A"},
    };
    const auto it = kShown.find(code);
    return it == kShown.end() ? "code " + code : it->second;
}

// The text that is matched against the dump. Decimals in number and date cells go through
// decimal_text, all other values through the ordinary text_of.
std::string our_value(const sheet::CellValue& v, sheet::CellType t) {
    if ((t == sheet::CellType::Number || t == sheet::CellType::Date) && v.is_decimal())
        return sheet::decimal_text(v.decimal_value());
    return sheet::text_of(v);
}

// Empty when the workbook agrees with the reference, else the first difference.
std::string compare(const sheet::Workbook& book, const Json& ref) {
    const Json* sheets = ref.get("sheets");
    if (!sheets) return "reference without sheets";
    const Json* dm = ref.get("datemode");
    if (dm && (dm->text == "1") != book.date1904) return "date system differs";
    if (sheets->items.size() != book.sheets.size())
        return "sheet count " + std::to_string(book.sheets.size()) + " vs " +
               std::to_string(sheets->items.size());
    for (std::size_t si = 0; si < book.sheets.size(); ++si) {
        const sheet::Sheet& s = book.sheets[si];
        const Json& rs = sheets->items[si];
        const std::string where = "sheet " + std::to_string(si) + ": ";
        if (const Json* n = rs.get("name"); n && n->text != s.name())
            return where + "name '" + s.name() + "' vs '" + n->text + "'";
        const Json* cells = rs.get("cells");
        std::set<std::pair<int, int>> listed;
        if (cells) {
            for (const Json& c : cells->items) {
                if (c.items.size() != 4) return where + "bad reference cell";
                const int r = std::stoi(c.items[0].text), col = std::stoi(c.items[1].text);
                const int type = std::stoi(c.items[2].text);
                const std::string at = where + "(" + std::to_string(r) + "," + std::to_string(col) + ") ";
                sheet::CellValue v;
                sheet::CellType t;
                if (!s.cell(r, col, &v, &t)) return at + "outside our sheet";
                listed.insert({r, col});
                const std::string ours = our_value(v, t);
                const std::string want = type == 5 ? error_shown(c.items[3].text) : c.items[3].text;
                if (t == sheet::CellType::Error && !v.is_error())
                    return at + "error '" + ours + "' not held as an error";
                const bool numeric =
                    (type == 2 || type == 3) && (t == sheet::CellType::Number || t == sheet::CellType::Date);
                if (int(t) != type && !numeric)
                    return at + "type " + std::to_string(int(t)) + " '" + ours + "' vs " +
                           std::to_string(type) + " '" + want + "'";
                if (ours != want) return at + "value '" + ours + "' vs '" + want + "'";
            }
        }
        for (int r = 0; r < s.rows(); ++r)
            for (int col = 0; col < s.cols(); ++col) {
                const sheet::CellType t = s.type(r, col);
                if (t == sheet::CellType::Empty || t == sheet::CellType::Blank) continue;
                if (t == sheet::CellType::Text && s.value(r, col).is_empty()) continue;
                if (!listed.count({r, col}))
                    return where + "(" + std::to_string(r) + "," + std::to_string(col) + ") extra cell '" +
                           sheet::text_of(s.value(r, col)) + "'";
            }
        // The extent last: a difference there alone means every value agrees.
        const Json* nr = rs.get("nrows");
        const Json* nc = rs.get("ncols");
        if (nr && nr->text != std::to_string(s.rows()))
            return where + "nrows " + std::to_string(s.rows()) + " vs " + nr->text;
        if (nc && nc->text != std::to_string(s.cols()))
            return where + "ncols " + std::to_string(s.cols()) + " vs " + nc->text;
    }
    return {};
}

TEST(Corpus, EveryFileAgreesWithTheReferenceOrIsAKnownDifference) {
    REQUIRE_CORPUS();
    const std::string dir = testsupport::corpusDir();
    const std::vector<Entry> entries = read_index(dir);
    ASSERT_FALSE(entries.empty()) << dir << "/index.tsv lists no file";

    std::map<std::string, Known> known =
        read_known(std::string(MARROWIN_SOURCE_DIR) + "/tests/corpus_known_xlsx.tsv");
    bool xls_list = false;
    for (auto& [k, v] :
         read_known(std::string(MARROWIN_SOURCE_DIR) + "/tests/corpus_known_xls.tsv", &xls_list))
        known[k] = v;

    int trusted = 0, agreed = 0, reference_wrong = 0, skipped_xls = 0, opened = 0, failed_cleanly = 0;
    std::vector<std::string> unexplained, stale;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.file);
        const sheet::OpenResult r = sheet::open_workbook(dir + "/files/" + e.file);
        if (r.ok()) ++opened;
        else {
            ++failed_cleanly;
            EXPECT_FALSE(r.message.empty()) << e.file << ": a failure without a description";
        }
        if (e.format == "xls" && !xls_list) {
            ++skipped_xls;
            continue;
        }
        if (e.oracle != "ok" || !e.caveat.empty()) continue;  // only clean reading is asked for
        ++trusted;
        std::string diff;
        Json ref;
        const std::string json = testsupport::readFile(dir + "/expected/" + e.file + ".json");
        if (!JsonParser(json).parse(ref)) diff = "unreadable reference";
        else if (!r.ok()) diff = "failed: " + r.message;
        else diff = compare(*r.book, ref);
        const bool is_known = known.count(e.file) != 0;
        if (diff.empty()) {
            ++agreed;
            if (is_known) stale.push_back(e.file);
        } else if (!is_known) {
            unexplained.push_back(e.file + "\t" + diff);
        } else if (known[e.file].reference_wrong) {
            ++reference_wrong;
        }
    }
    const int right = agreed + reference_wrong;
    std::printf(
        "corpus: %zu files, %d opened, %d failed cleanly; %d trusted: %d identical (%.2f%%), %d more where the "
        "reference is wrong by the cell rules (%.2f%% right); %d xls not compared\n",
        entries.size(), opened, failed_cleanly, trusted, agreed, trusted ? 100.0 * agreed / trusted : 0.0,
        reference_wrong, trusted ? 100.0 * right / trusted : 0.0, skipped_xls);
    for (const std::string& s : stale)
        std::printf("  listed as a known difference but agrees now: %s\n", s.c_str());
    for (const std::string& u : unexplained) ADD_FAILURE() << "unexplained difference: " << u;
    EXPECT_GE(right * 100, trusted * 99) << "agreement below 99% of the trusted files";
}

// The encrypted workbooks of the corpus, whose own reference dumps say only that they are
// encrypted: opened with the password that opens them (tests/fixtures/xls/encrypted_corpus.tsv)
// and compared with the reference reader's dump of a decrypted copy
// (tests/fixtures/xls/decrypted/, see make_decrypted_dumps.py there). Without a password, the
// ones encrypted with the default password open all the same; the others need theirs.
TEST(Corpus, EncryptedXlsWorkbooksOpenWithTheirPasswordAndAgreeWithTheReference) {
    REQUIRE_CORPUS();
    const std::string dir = testsupport::corpusDir();
    ASSERT_FALSE(read_index(dir).empty()) << dir << "/index.tsv lists no file";
    const std::string fixtures = std::string(MARROWIN_SOURCE_DIR) + "/tests/fixtures/xls/";
    std::ifstream list(fixtures + "encrypted_corpus.tsv");
    std::string line;
    int checked = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string file = line.substr(0, tab), password = line.substr(tab + 1);
        SCOPED_TRACE(file);
        const std::size_t slash = file.find('/');
        const std::string flat = file.substr(0, slash) + "__" + file.substr(slash + 1) + ".json";
        Json ref;
        ASSERT_TRUE(JsonParser(testsupport::readFile(fixtures + "decrypted/" + flat)).parse(ref)) << flat;
        sheet::OpenOptions opt;
        opt.password = password;
        const sheet::OpenResult r = sheet::open_workbook(dir + "/files/" + file, opt);
        ASSERT_TRUE(r.ok()) << r.message << " " << r.detail;
        EXPECT_EQ(compare(*r.book, ref), "");
        const sheet::OpenResult bare = sheet::open_workbook(dir + "/files/" + file);
        if (password == "VelvetSweatshop") {
            ASSERT_TRUE(bare.ok()) << bare.message;
            EXPECT_EQ(compare(*bare.book, ref), "");
        } else {
            EXPECT_EQ(bare.error, sheet::OpenError::PasswordProtected);
            EXPECT_EQ(bare.message, "需要密码");
        }
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

// The encrypted workbooks whose password is known (tests/corpus_encrypted.tsv): opened with it,
// each agrees with the reference dump of the workbook inside; without it, each asks for it
// (but those under the default password, which open as they are).
TEST(Corpus, EncryptedXlsxPackagesOpenWithTheirPasswordAndAgreeWithTheReference) {
    REQUIRE_CORPUS();
    const std::string dir = testsupport::corpusDir();
    std::ifstream list(std::string(MARROWIN_SOURCE_DIR) + "/tests/corpus_encrypted.tsv");
    ASSERT_TRUE(list) << "no list of encrypted workbooks";
    ASSERT_FALSE(read_index(dir).empty()) << dir << "/index.tsv lists no file";
    std::string line;
    int files = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
        ASSERT_GE(f.size(), 3u) << line;
        SCOPED_TRACE(f[0]);
        ++files;
        sheet::OpenOptions opt;
        opt.password = f[1];
        const sheet::OpenResult r = sheet::open_workbook(dir + "/files/" + f[0], opt);
        ASSERT_TRUE(r.ok()) << r.message << " | " << r.detail;
        Json ref;
        ASSERT_TRUE(JsonParser(testsupport::readFile(std::string(MARROWIN_SOURCE_DIR) +
                                                     "/tests/fixtures/crypto/expected/" + f[2]))
                        .parse(ref));
        EXPECT_EQ(compare(*r.book, ref), "");
        const sheet::OpenResult bare = sheet::open_workbook(dir + "/files/" + f[0]);
        if (f[1] == "VelvetSweatshop") {
            EXPECT_TRUE(bare.ok()) << bare.message;
        } else {
            EXPECT_EQ(bare.error, sheet::OpenError::PasswordProtected);
            EXPECT_EQ(bare.message, "需要密码");
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace

// What a value carries besides its text, in every workbook of the corpus that opens: a date
// cell the format its workbook shows it with, no other cell a format; an error cell is an
// error value (its text), and no other cell is one.
TEST(Corpus, DatesCarryAFormatAndErrorsAreErrorsInEveryWorkbook) {
    const std::string dir = testsupport::corpusDir();
    const std::vector<Entry> entries = read_index(dir);
    if (entries.empty()) GTEST_SKIP() << "no corpus at " << dir;
    int dates = 0, errors = 0;
    for (const Entry& e : entries) {
        const sheet::OpenResult r = sheet::open_workbook(dir + "/files/" + e.file);
        if (!r.ok()) continue;
        std::string wrong;
        for (std::size_t si = 0; si < r.book->sheets.size() && wrong.empty(); ++si) {
            const sheet::Sheet& s = r.book->sheets[si];
            for (int row = 0; row < s.rows() && wrong.empty(); ++row)
                for (int col = 0; col < int(s.row(row).size()) && wrong.empty(); ++col) {
                    const sheet::CellValue& v = s.value(row, col);
                    const sheet::CellType t = s.type(row, col);
                    const bool date = t == sheet::CellType::Date;
                    const bool error = t == sheet::CellType::Error;
                    dates += date;
                    errors += error;
                    if (date != (v.format() != 0) || error != v.is_error() || (error && !v.is_text()))
                        wrong = "sheet " + std::to_string(si) + " (" + std::to_string(row) + "," +
                                std::to_string(col) + ") type " + std::to_string(int(t)) + " '" +
                                sheet::text_of(v) + "' format '" + sheet::format_code(v.format()) + "'";
                }
        }
        EXPECT_EQ(wrong, "") << e.file;
    }
    EXPECT_GT(dates, 1000);
    EXPECT_GT(errors, 1000);
}

// Workbooks of other programs, xls and xlsx, each date with the code its workbook gives it:
// custom codes with escapes, locale prefixes and Chinese, elapsed hours, built-in ones.
TEST(Corpus, ADateCarriesItsWorkbooksOwnFormat) {
    const std::string dir = testsupport::corpusDir();
    if (read_index(dir).empty()) GTEST_SKIP() << "no corpus at " << dir;
    struct Case {
        const char* file;
        int row, col;
        const char* value;
        const char* code;
    };
    const Case cases[] = {
        {"apache-poi/27933.xls", 28, 2, "1.0", "mm/dd/yy"},
        {"apache-poi/27933.xls", 29, 2, "1.0", "mmmm\\ d\\,\\ yyyy"},
        {"apache-poi/48968.xls", 0, 0, "40627.48604166666", "dd/mm/yyyy\\ hh:mm:ss"},
        {"apache-poi/1904DateWindowing.xls", 0, 0, nullptr, "m/d/yyyy"},  // built-in 14
        {"calamine/date.xlsx", 0, 0, "44197.0", "yyyy\\-mm\\-dd"},
        {"calamine/date.xlsx", 2, 0, "10.6320601851852", "[hh]:mm:ss"},
        {"apache-poi/49273.xlsx", 0, 4, "40258.0", "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy"},
        {"apache-poi/49273.xlsx", 0, 5, "0.5555671296296296", "h\"时\"mm\"分\"ss\"秒\";@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " (" << c.row << "," << c.col << ")");
        const sheet::OpenResult r = sheet::open_workbook(dir + "/files/" + c.file);
        ASSERT_TRUE(r.ok()) << r.message;
        sheet::CellValue v;
        sheet::CellType t;
        ASSERT_TRUE(r.book->sheets.at(0).cell(c.row, c.col, &v, &t));
        EXPECT_EQ(t, sheet::CellType::Date);
        if (c.value) {
            EXPECT_EQ(our_value(v, t), c.value);  // the number as it was
        }
        EXPECT_EQ(sheet::format_code(v.format()), c.code);
    }
}

#include "support/grid.h"

#include <algorithm>

namespace testsupport {

std::string cellAddress(std::size_t row, std::size_t col) {
    std::string letters;
    for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

namespace {

// A cell's text in quotes, as typed: characters as they are (Chinese readable), control
// characters and quotes escaped.
std::string quoted(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch < 0x20 || ch == 0x7F) {
            out += "\\x";
            out += hex[ch >> 4];
            out += hex[ch & 15];
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

std::string shown(const std::vector<std::string>& row) {
    std::string out = "{";
    for (std::size_t c = 0; c < row.size(); ++c) out += (c ? ", " : "") + quoted(row[c]);
    return out + "}";
}

std::string sizes(const Grid& actual, const Grid& expected) {
    return " (got " + std::to_string(actual.size()) + " rows, want " + std::to_string(expected.size()) + ")";
}

}  // namespace

::testing::AssertionResult sameGrid(const Grid& actual, const Grid& expected) {
    const std::size_t rows = std::max(actual.size(), expected.size());
    for (std::size_t r = 0; r < rows; ++r) {
        if (r >= actual.size())
            return ::testing::AssertionFailure() << "row " << r + 1 << ": got no row, want "
                                                 << shown(expected[r]) << sizes(actual, expected);
        if (r >= expected.size())
            return ::testing::AssertionFailure() << "row " << r + 1 << ": got " << shown(actual[r])
                                                 << ", want no row" << sizes(actual, expected);
        const std::vector<std::string>& got = actual[r];
        const std::vector<std::string>& want = expected[r];
        const std::size_t cols = std::max(got.size(), want.size());
        for (std::size_t c = 0; c < cols; ++c) {
            const bool has = c < got.size(), wanted = c < want.size();
            if (has && wanted && got[c] == want[c]) continue;
            return ::testing::AssertionFailure()
                   << "cell " << cellAddress(r, c) << ": got "
                   << (has ? quoted(got[c]) : std::string("no cell")) << ", want "
                   << (wanted ? quoted(want[c]) : std::string("no cell")) << "; row " << r + 1 << " got "
                   << shown(got) << ", want " << shown(want);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport

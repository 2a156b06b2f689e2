#include "sheet/labelled.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "sheet/workbook.h"

namespace sheet {

namespace {

bool removed_ascii(unsigned char c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case ',':
    case '(':
    case ')':
    case '*':
    case '\'':
    case '"':
    case '\\': return true;
    default: return false;
    }
}

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Opens the workbook and checks that it has a first worksheet; the sheet is returned
// through `book`.
bool open_first_sheet(const std::string& path, OpenResult& res, std::string* error,
                      const std::string& password = {}, bool* needs_password = nullptr,
                      const Passwords* passwords = nullptr) {
    OpenOptions opt;
    opt.passwords = passwords;
    opt.only_sheet = 0;
    opt.worksheets_only = true;  // a dialog sheet before the table is not its sheet
    opt.password = password;
    res = open_workbook(path, opt);
    opt.password.assign(opt.password.size(), '\0');
    if (needs_password) *needs_password = res.error == OpenError::PasswordProtected;
    if (!res.ok()) {
        set_error(error, res.message.empty() ? describe_open_error(res.error) : res.message);
        return false;
    }
    if (res.book->sheets.empty()) {
        set_error(error, reason_text(Reason::NoWorksheet));
        return false;
    }
    // A table is taken whole, every row at full width: a few cells spread over a vast
    // extent would make it far larger than the file.
    if (res.book->sheets[0].sparse()) {
        set_error(error, describe_open_error(OpenError::TooLarge, res.book->sheets[0].name()));
        return false;
    }
    return true;
}

// The order of the arguments matters: the wording takes the sheet's row count as %1 and the row
// asked for as %2.
std::string missing_row_text(int labelRow, int rows) {
    return reason_text(Reason::LabelRowBeyondSheet, {std::to_string(rows), std::to_string(labelRow)});
}

}  // namespace

// Deletes the listed characters wherever they stand, not just at the ends: "A (1), B" becomes
// "A1B". Other multi-byte characters are copied through byte by byte.
std::string clean_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (!removed_ascii(c)) out.push_back(char(c));
            continue;
        }
        // U+3000 IDEOGRAPHIC SPACE is E3 80 80; 0xE3 is always a lead byte in UTF-8.
        if (c == 0xE3 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            static_cast<unsigned char>(text[i + 2]) == 0x80) {
            // Together with the loop's ++i this passes all three bytes.
            i += 2;
            continue;
        }
        out.push_back(char(c));
    }
    return out;
}

namespace {

// The cleaned text of a label cell, "Column<n>" when nothing is left.
std::string base_label(const CellValue& v, std::size_t column, std::string& scratch) {
    // append_text_of adds to what is there, so without this the previous column's text would stay
    // in front.
    scratch.clear();
    append_text_of(scratch, v);
    std::string label = clean_label(scratch);
    if (label.empty()) label = "Column" + std::to_string(column + 1);
    return label;
}

}  // namespace

namespace {

// Whether a text comes twice among the labels. Mostly none does: told in one open-addressed
// table of the labels' places, without copying a label or making a node for each.
bool repeats(const std::vector<std::string>& labels) {
    std::size_t cap = 16;
    while (cap < labels.size() * 2) cap <<= 1;
    std::vector<std::size_t> slots(cap, 0);  // a label's place + 1; 0 for a free slot
    const std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        std::size_t k = hash(labels[i]) & (cap - 1);
        for (; slots[k] != 0; k = (k + 1) & (cap - 1))
            if (labels[slots[k] - 1] == labels[i]) return true;
        slots[k] = i + 1;
    }
    return false;
}

// make_labels; `renamed` tells whether a repeated text was numbered.
std::vector<std::string> labels_of(const Row& labelRow, bool dropVerification, bool& renamed) {
    renamed = false;
    std::vector<std::string> labels;
    labels.reserve(labelRow.size());
    std::string scratch;
    for (std::size_t i = 0; i < labelRow.size(); ++i) {
        std::string label = base_label(labelRow[i], i, scratch);
        if (dropVerification && label == kVerificationLabel) continue;
        labels.push_back(std::move(label));
    }
    if (!repeats(labels)) return labels;
    renamed = true;
    // Every text the row bears of itself is taken before any repeat is numbered, so that a
    // repeat never takes the name of a column further on.
    std::unordered_set<std::string> taken(labels.begin(), labels.end());
    std::unordered_set<std::string> met;
    met.reserve(labels.size() * 2);
    std::unordered_map<std::string, unsigned> next;  // the next number to try, per text
    for (std::string& label : labels) {
        if (met.insert(label).second) continue;
        unsigned& n = next.try_emplace(label, 2u).first->second;
        std::string candidate;
        do {
            candidate = label + std::to_string(n++);
        } while (taken.count(candidate));
        taken.insert(candidate);
        label = std::move(candidate);
    }
    return labels;
}

}  // namespace

std::vector<std::string> make_labels(const Row& labelRow, bool dropVerification) {
    bool renamed;
    return labels_of(labelRow, dropVerification, renamed);
}

std::vector<std::string> make_labels_earlier(const Row& labelRow, bool dropVerification) {
    std::vector<std::string> labels;
    labels.reserve(labelRow.size());
    std::unordered_set<std::string> seen;
    seen.reserve(labelRow.size() * 2);
    std::string scratch;
    for (std::size_t i = 0; i < labelRow.size(); ++i) {
        std::string label = base_label(labelRow[i], i, scratch);
        if (seen.count(label)) label += '2';
        // A dropped label is never put into seen, so a repeat of it gets no "2" and is dropped as
        // well.
        if (dropVerification && label == kVerificationLabel) continue;
        seen.insert(label);
        labels.push_back(std::move(label));
    }
    return labels;
}

RowList GetLstDicMoban(const std::string& xlsPath, const LabelledOptions& opt, std::string* error,
                       LabelledInfo* info, const std::string& password) {
    const int labelR = opt.labelR, dataR = opt.dataR;
    const Gate& gate = opt.gate;
    set_error(error, {});
    if (info) *info = LabelledInfo{};
    try {
        if (labelR < 1) {
            set_error(error, reason_text(Reason::LabelRowBelowOne));
            return {};
        }
        OpenResult res;
        if (!open_first_sheet(xlsPath, res, error, password, info ? &info->needsPassword : nullptr,
                              opt.passwords))
            return {};
        if (info) info->sheetRead = true;
        Sheet& sheet = res.book->sheets[0];
        const int R = sheet.rows();
        const int labelIdx = labelR - 1;
        if (labelIdx >= R) {
            set_error(error, missing_row_text(labelR, R));
            return {};
        }
        RowList rows = sheet.take_rows();
        res.book.reset();

        RowList out;
        out.reserve(std::size_t(R - labelIdx));
        {
            bool renamed;
            std::vector<std::string> labels = labels_of(rows[labelIdx], false, renamed);
            Row head;
            head.reserve(labels.size());
            for (const std::string& l : labels) head.push_back(CellValue::text(l));
            out.push_back(std::move(head));
            // A label row without a repeated text gives the same labels both ways.
            if (info)
                info->earlierLabels =
                    renamed ? make_labels_earlier(rows[labelIdx], false) : std::move(labels);
        }
        const int firstData = std::max(labelIdx + 1, dataR - 1);
        // A long text that many cells share (one shared string down a whole column) is tried
        // once: the cells share its characters, so their address names it. The original value
        // is kept with the answer, so that the address cannot be reused by another text.
        constexpr std::size_t kLongText = 256;
        std::unordered_map<const char*, std::pair<CellValue, CellValue>> long_texts;
        for (int r = firstData; r < R; ++r) {
            Row& row = rows[r];
            for (CellValue& v : row) {
                if (v.is_empty()) continue;  // the empty text never becomes a number
                if (v.is_text() && v.text_view().size() > kLongText) {
                    auto [it, fresh] = long_texts.try_emplace(v.text_view().data());
                    if (fresh) it->second = {v, try_number(v, gate)};
                    v = it->second.second;
                    continue;
                }
                v = try_number(v, gate);
            }
            out.push_back(std::move(row));
        }
        rows.clear();

        if (opt.bDelYZJGlb) {
            const Row& head = out[0];
            auto it = std::find_if(head.begin(), head.end(),
                                   [](const CellValue& v) { return v.text_view() == kVerificationLabel; });
            if (it != head.end()) {
                const std::size_t pos = std::size_t(it - head.begin());
                for (Row& row : out)
                    if (pos < row.size()) row.erase(row.begin() + std::ptrdiff_t(pos));
                if (info && pos < info->earlierLabels.size())
                    info->earlierLabels.erase(info->earlierLabels.begin() + std::ptrdiff_t(pos));
            }
        }
        return out;
    } catch (const std::bad_alloc&) {
        set_error(error, reason_text(Reason::OutOfMemory));
    } catch (const std::exception&) {
        set_error(error, reason_text(Reason::ReadFailed));
    }
    if (info) *info = LabelledInfo{};
    return {};
}

std::vector<std::string> GetXlsColumns(const std::string& xlsPath, const LabelledOptions& opt,
                                       std::string* error) {
    const int labelRow = opt.labelR;
    set_error(error, {});
    try {
        if (labelRow < 1) {
            set_error(error, reason_text(Reason::LabelRowBelowOne));
            return {};
        }
        OpenResult res;
        if (!open_first_sheet(xlsPath, res, error, {}, nullptr, opt.passwords)) return {};
        const Sheet& sheet = res.book->sheets[0];
        if (labelRow - 1 >= sheet.rows()) {
            set_error(error, missing_row_text(labelRow, sheet.rows()));
            return {};
        }
        return make_labels(sheet.row(labelRow - 1), opt.bDelYZJGlb);
    } catch (const std::bad_alloc&) {
        set_error(error, reason_text(Reason::OutOfMemory));
    } catch (const std::exception&) {
        set_error(error, reason_text(Reason::ReadFailed));
    }
    return {};
}

}  // namespace sheet

// The shared strings part of an xlsx package: the table of texts that the cells refer to by
// index. Phonetic runs (rPh) are left out; _xHHHH_ escapes are decoded. A big table is scanned
// (and inflated) on a second thread while this one makes the values.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "sheet/xlsx/handoff.h"
#include "sheet/xlsx/parts.h"

namespace sheet::xlsx {

namespace {

// Where the scan of the shared strings puts them: straight into the table, or, for a big
// table, in batches of decoded texts from a second thread that scans (and inflates) while
// the calling thread makes the values. The table comes out the same either way.
class StringOutput {
public:
    explicit StringOutput(std::vector<CellValue>& table) : table_(table) {}
    StringOutput(const StringOutput&) = delete;
    StringOutput& operator=(const StringOutput&) = delete;

    // Runs scan() on a second thread and fills the table here as the texts come; returns
    // what scan() returned. An exception of either thread is thrown here once both have
    // done. Without a thread to be had, all of it runs here.
    template <class Scan>
    bool scan_aside(Scan&& scan) {
        bool result = false;
        std::exception_ptr scan_failure;
        aside_ = true;
        const bool ran = run_aside(
            ring_, [&] { result = scan(); },
            [&] {
                if (!stopped_) {
                    batches_[tail_].end = true;
                    ring_.fill();
                }
            },
            [&] { fill_table(); }, scan_failure);
        if (!ran) {
            aside_ = false;
            return scan();
        }
        if (scan_failure) std::rethrow_exception(scan_failure);
        return result;
    }

    // The scanning side. False once the table's side has given up (the scan stops).
    void reserve(std::size_t n) {
        if (!aside_) table_.reserve(n);
        else batches_[tail_].reserve = std::max(batches_[tail_].reserve, n);
    }
    bool add(std::string_view text) {
        if (!aside_) {
            table_.push_back(CellValue::text(text));
            return true;
        }
        if (stopped_) return false;
        Batch& b = batches_[tail_];
        b.texts.append(text);
        b.ends.push_back(b.texts.size());
        if (b.texts.size() < kBatchBytes && b.ends.size() < kBatchTexts) return true;
        ring_.fill();
        tail_ = (tail_ + 1) % kSlots;
        if (!ring_.wait_free()) stopped_ = true;
        return !stopped_;
    }

private:
    struct Batch {
        std::size_t reserve = 0;  // table capacity asked for before these texts
        std::string texts;        // the texts, one after the other
        std::vector<std::size_t> ends;
        bool end = false;  // the scan's last batch
    };
    static constexpr std::size_t kBatchBytes = 32 * 1024, kBatchTexts = 2048, kSlots = 4;

    void fill_table() {
        for (std::size_t head = 0;; head = (head + 1) % kSlots) {
            ring_.wait_filled();  // only this side stops the exchange
            Batch& b = batches_[head];
            if (b.reserve) table_.reserve(b.reserve);
            std::size_t at = 0;
            for (const std::size_t e : b.ends) {
                table_.push_back(CellValue::text(std::string_view(b.texts.data() + at, e - at)));
                at = e;
            }
            if (b.end) return;
            b.reserve = 0;
            b.texts.clear();
            b.ends.clear();
            ring_.take();
        }
    }

    std::vector<CellValue>& table_;
    bool aside_ = false;
    bool stopped_ = false;  // the scanning side's
    Handoff<kSlots> ring_;
    Batch batches_[kSlots];
    std::size_t tail_ = 0;  // the batch being filled
};

struct SharedStringsHandler {
    explicit SharedStringsHandler(StringOutput& o) : out(o) {}
    StringOutput& out;
    std::string cur;
    bool in_si = false, in_t = false;
    int rph = 0;
    std::uint64_t items_left = kFreeItems;
    bool too_large = false;  // more strings, or a longer one, than the part can honestly hold

    bool start(std::string_view q, const XmlAttr* attrs, int na, bool) {
        const std::string_view ln = local_name(q);
        if (named(ln, "si")) {
            in_si = true;
            in_t = false;
            rph = 0;
            cur.clear();
        } else if (named(ln, "rPh")) {
            ++rph;
        } else if (named(ln, "t")) {
            in_t = in_si && rph == 0;
        } else if (named(ln, "sst")) {
            for (int i = 0; i < na; ++i) {
                std::uint64_t n;
                if (attrs[i].name == "uniqueCount" && parse_uint(attrs[i].value, n))
                    out.reserve(std::size_t(std::min<std::uint64_t>(n, 1u << 20)));
            }
        }
        return true;
    }
    bool end(std::string_view q) {
        const std::string_view ln = local_name(q);
        if (named(ln, "t")) {
            in_t = false;
        } else if (named(ln, "rPh")) {
            if (rph > 0) --rph;
        } else if (named(ln, "si") && in_si) {
            decode_x_escapes(cur);
            in_si = false;
            in_t = false;
            if (items_left-- == 0) {
                too_large = true;
                return false;
            }
            return out.add(cur);
        }
        return true;
    }
    bool text(std::string_view raw, bool cdata) {
        if (!in_t) return true;
        if (cdata) cur.append(raw);
        else decode_xml_text(cur, raw);
        if (cur.size() > kMaxText) {
            too_large = true;
            return false;
        }
        return true;
    }
};

}  // namespace

bool read_shared_strings(Package& pkg, std::string_view part, std::vector<CellValue>& table, OpenError& error,
                         std::string& detail) {
    StringOutput texts(table);
    SharedStringsHandler sh(texts);
    sh.items_left = items_allowed(pkg, part);
    auto scan = [&] { return scan_part(pkg, part, sh, nullptr, error, detail); };
    // A table of more than one chunk of XML is scanned on a second thread while this one
    // makes the values.
    const bool scanned = pkg.stated_size(part) > Package::chunk_size() ? texts.scan_aside(scan) : scan();
    if (sh.too_large) {
        error = OpenError::TooLarge;
        detail = std::string(part);
        return false;
    }
    return scanned;
}

}  // namespace sheet::xlsx

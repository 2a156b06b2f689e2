// What the key matching options and the joined policy cost: tables A and B of 100,000 rows
// each (--rows N for another size) keyed by 18-character ID numbers, B holding every ID of A
// one to three times; in A a quarter of the IDs carry a blank at the end, a quarter are typed
// in full-width digits, a quarter end in a lower-case x. The comparison's keys, the lookup's
// matching and its result rows, without and with every option on, and the result under the
// joined policy against all; the folding alone per key. Everything runs on tables in memory
// (the reading and the writing are what bench_lookup measures).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tools/lookup/compare.h"
#include "tools/lookup/key_match.h"
#include "tools/lookup/lookup.h"

using sheet::CellValue;

namespace {

using benchsupport::Span;
using benchsupport::timed;

// An 18-character ID: 17 digits and a check character, X for one in eleven.
std::string id(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "1101051990%07d", i);
    std::string s = buf;
    s += i % 11 == 0 ? 'X' : char('0' + i % 10);
    return s;
}

std::string fullWidth(const std::string& ascii) {
    std::string out;
    for (char c : ascii) sheet::append_utf8(out, char32_t(0xFF00 + (unsigned char)c - 0x20));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int rows = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rows") rows = std::max(1, std::atoi(argv[i + 1]));

    sheet::RowList a = {{CellValue::text("身份证号"), CellValue::text("姓名")}};
    sheet::RowList b = {{CellValue::text("身份证号"), CellValue::text("银行账号"), CellValue::text("金额")}};
    for (int i = 1; i <= rows; ++i) {
        std::string key = id(i);
        switch (i % 4) {
        case 1: key += ' '; break;
        case 2: key = fullWidth(key); break;
        case 3:
            if (key.back() == 'X') key.back() = 'x';
            break;
        default: break;
        }
        a.push_back({CellValue::text(key), CellValue::text("姓名" + std::to_string(i))});
        for (int k = 0; k <= i % 3; ++k)
            b.push_back({CellValue::text(id(i)), CellValue::text("6222" + std::to_string(i * 10 + k)),
                         CellValue::integer(i + k)});
    }
    const auto dic_a = twotable::label_map(a), dic_b = twotable::label_map(b);
    const twotable::CellTexts ta = [&](int r, int c, std::string& out) {
        out.clear();
        sheet::append_text_of(out, a[std::size_t(r) + 1][std::size_t(c)]);
    };
    const twotable::CellTexts tb = [&](int r, int c, std::string& out) {
        out.clear();
        sheet::append_text_of(out, b[std::size_t(r) + 1][std::size_t(c)]);
    };
    const twotable::KeyMatch every{.trim = true, .width = true, .caseless = true, .zeros = true};
    const int na = int(a.size()) - 1, nb = int(b.size()) - 1;
    std::printf("rows A %d, B %d\n", na, nb);

    // The folding alone, on A's keys.
    {
        std::vector<std::string> keys = twotable::column_texts(a, 0);
        const Span t = timed([&] {
            for (std::string& k : keys) twotable::fold_key_text(k, every);
        });
        std::printf("folding %d keys with every option: %.3f s CPU = %.0f ns a key\n", na, t.cpu,
                    1e9 * t.cpu / na);
    }

    // The comparison.
    for (const auto& [name, m] :
         {std::pair{"exact", twotable::KeyMatch{}}, std::pair{"every option", every}}) {
        twotable::Comparison c;
        const Span t = timed([&] {
            twotable::compare_tables(na, {"身份证号"}, dic_a, ta, nb, {"身份证号"}, dic_b, tb, c, m);
        });
        std::printf("comparison, %-12s %.3f s CPU, %lld rows of A paired\n", name, t.cpu, c.same);
    }

    // The lookup: matching, result rows.
    struct Case {
        const char* name;
        twotable::Policy policy;
        twotable::KeyMatch match;
    } cases[] = {
        {"all, exact", twotable::Policy::All, {}},
        {"all, every option", twotable::Policy::All, every},
        {"joined, every option", twotable::Policy::Join, every},
    };
    for (const Case& c : cases) {
        twotable::LookupSettings s;
        s.lookup_label = s.match_label = "身份证号";
        s.return_labels = {"银行账号", "金额"};
        s.last = nb;
        s.policy = c.policy;
        s.match = c.match;
        s.count = true;
        const twotable::PreparedLookup p = twotable::prepare_lookup(s, dic_a, dic_b);
        twotable::LookupMatches m;
        sheet::RowList out;
        const Span match = timed([&] { m = twotable::lookup_matches(a, b, dic_a, dic_b, s, p, ta, tb); });
        const Span build = timed([&] { out = twotable::lookup_result(a, b, dic_b, s, m); });
        std::size_t found = 0;
        for (auto o : m.outcome) found += o == twotable::RowOutcome::Matched;
        std::printf(
            "lookup %-22s matching %.3f s CPU, result rows %.3f s CPU: %zu rows written, %zu of A found\n",
            c.name, match.cpu, build.cpu, out.size(), found);
    }
    std::printf("peak RSS %.0f MiB\n", benchsupport::peakRssMiB());
    return 0;
}

// bench_xls_decrypt: what decryption adds to the reading of an xls workbook. One workbook of
// many rows (texts and numbers) is built here, in a compound document, once plain and once
// encrypted with the default password by each kind (XOR obfuscation, RC4, RC4 CryptoAPI);
// each is opened from memory several times and the best time is kept. Target: decryption
// adds under 20 % to the reading of the same workbook unencrypted. The RC4 blocks of a long
// stream are decrypted on several threads while the reader follows behind, so the target is
// on the wall time (best of many runs, which a busy machine inflates least); the CPU time is
// shown beside it.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sheet/format.h"
#include "sheet/workbook.h"
#include "sheet/xls/decrypt.h"
#include "tests/support/hostile.h"
#include "tests/support/xls_encrypt.h"

namespace {

double cpu_seconds() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

using xlsenc::le16;
using xlsenc::le32;
using xlsenc::record;

// A BIFF8 workbook stream: one sheet of rows x (a text and four numbers); extra: records
// right after the BOF (the FILEPASS record).
std::string workbook(const std::string& extra, int rows) {
    std::string body;
    for (int r = 0; r < rows; ++r) {
        const std::string text = "单位" + std::to_string(r % 997) + " row " + std::to_string(r);
        body +=
            record(0x0204, le16(unsigned(r)) + le16(0) + le16(0) + le16(unsigned(text.size())) + '\0' + text);
        for (unsigned c = 1; c <= 4; ++c) {
            double d = r * 1.25 + c;
            body += record(
                0x0203, le16(unsigned(r)) + le16(c) + le16(0) + std::string(reinterpret_cast<char*>(&d), 8));
        }
    }
    const std::string bof_g = le16(0x0600) + le16(5) + std::string(12, '\0');
    const std::string bof_s = le16(0x0600) + le16(0x10) + std::string(12, '\0');
    const std::string name = "Data";
    auto entry = [&](std::uint32_t at) {
        return record(0x0085, le32(at) + std::string("\0\0", 2) + char(name.size()) + '\0' + name);
    };
    const std::size_t globals = 4 + bof_g.size() + extra.size() + entry(0).size() + 4;
    return record(0x0809, bof_g) + extra + entry(std::uint32_t(globals)) + record(0x000A, "") +
           record(0x0809, bof_s) + body + record(0x000A, "");
}

struct Times {
    double wall = 1e9, cpu = 1e9;
};

// One more reading of the file, kept in best when faster; false when not read as expected.
bool time_once(const std::string& file, int expect_rows, Times& best) {
    const double t0 = benchsupport::now(), c0 = cpu_seconds();
    sheet::OpenResult r = sheet::open_xls_memory(file, {});
    const double t = benchsupport::now() - t0, c = cpu_seconds() - c0;
    if (!r.ok() || r.book->sheets.empty() || r.book->sheets[0].rows() != expect_rows) {
        std::fprintf(stderr, "not read as expected: %s %s\n", r.message.c_str(), r.detail.c_str());
        return false;
    }
    best.wall = std::min(best.wall, t);
    best.cpu = std::min(best.cpu, c);
    return true;
}

}  // namespace

int main() {
    const int rows = 60000;  // about 6 MB
    const xlsenc::Password def = xlsenc::ascii("VelvetSweatshop");
    const std::string plain = hostile::compound_document({{"Workbook", workbook("", rows)}});
    const struct {
        const char* name;
        xlsenc::Kind kind;
    } kinds[] = {{"XOR obfuscation", xlsenc::Kind::Xor},
                 {"RC4", xlsenc::Kind::Rc4},
                 {"RC4 CryptoAPI", xlsenc::Kind::CryptoApi128}};
    std::vector<std::string> files = {plain}, streams;
    for (const auto& k : kinds) {
        streams.push_back(xlsenc::encrypt(k.kind, def, workbook(xlsenc::filepass(k.kind, def), rows)));
        files.push_back(hostile::compound_document({{"Workbook", streams.back()}}));
    }
    // The readings take turns, so that a busy moment of the machine falls on all alike.
    std::vector<Times> best(files.size());
    for (int round = 0; round < 30; ++round)
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!time_once(files[i], rows, best[i])) return 1;
    std::printf("plain            %6.1f MB: %.4f s (CPU %.4f s)\n", plain.size() / 1e6, best[0].wall,
                best[0].cpu);
    bool met = true;
    for (std::size_t i = 1; i < files.size(); ++i) {
        const double added = 100.0 * (best[i].wall - best[0].wall) / best[0].wall;
        met = met && added < 20.0;
        std::printf("%-16s %6.1f MB: %.4f s (CPU %.4f s), %+5.1f %%%s\n", kinds[i - 1].name,
                    files[i].size() / 1e6, best[i].wall, best[i].cpu, added,
                    added < 20.0 ? "  [target < +20 %: met]" : "  [target < +20 %: MISSED]");
    }
    // The decryption alone, for finding where the added time goes.
    for (std::size_t i = 0; i < streams.size(); ++i) {
        double wall = 1e9;
        for (int round = 0; round < 15; ++round) {
            const double t0 = benchsupport::now();
            const sheet::xls::Decryption d = sheet::xls::decrypt_workbook_stream(streams[i], {});
            wall = std::min(wall, benchsupport::now() - t0);
            if (d.stream.size() != streams[i].size()) return 1;
        }
        std::printf("%-16s decryption alone: %.4f s\n", kinds[i].name, wall);
    }
    std::printf("peak memory %.0f MiB\n", benchsupport::peakRssMiB());
    return met ? 0 : 2;
}

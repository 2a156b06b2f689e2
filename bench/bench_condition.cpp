// Condition throughput: every row's text is spliced and read afresh, so reading and computing
// must be cheap. Prints rows per second for the label scheme, the x scheme and a bare
// evaluation of a typical spliced text, over 1,000,000 rows each, and the peak memory.
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sheet/condition/condition.h"

using namespace sheet::cond;

namespace {
constexpr int kRows = 1000000;

// CPU seconds of this process: the machine is shared, wall time says little.
double cpu() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}
double t_wall, t_cpu;
void start() {
    t_wall = benchsupport::now();
    t_cpu = cpu();
}
void report(const char* what, long hits) {
    const double wall = benchsupport::now() - t_wall, c = cpu() - t_cpu;
    std::printf("%-46s %9.0f rows/s of CPU time, %9.0f rows/s wall (%ld selected)\n", what, kRows / c,
                kRows / wall, hits);
}
}  // namespace

int main() {
    // cell texts of a table: ages and names
    std::vector<std::string> ages, names;
    const char* some_names[] = {"张三", "李四", "王五", "赵六"};
    for (int i = 0; i < 1000; ++i) {
        ages.push_back(std::to_string(10 + i % 60));
        names.push_back(some_names[i % 4]);
    }

    {
        const std::map<std::string, int> labels = {{"年龄", 0}, {"姓名", 1}};
        const LabelPrepare p = prepare_label_condition("【年龄】>18 and '【姓名】'=='张三'", labels);
        long hits = 0;
        start();
        for (int r = 0; r < kRows; ++r) {
            const int k = r % 1000;
            hits += test_label_condition(p.cond, [&](int col) { return col == 0 ? ages[k] : names[k]; });
        }
        report("label scheme: 【年龄】>18 and '【姓名】'=='张三'", hits);
    }
    {
        const XCondition c = prepare_x_condition("X>3 AND X<=10", XMode::NumericValue);
        std::vector<std::string> values;
        for (int i = 0; i < 1000; ++i)
            values.push_back(i % 3 ? std::to_string(i % 15) : std::to_string(i % 15) + ".5");
        long hits = 0;
        start();
        for (int r = 0; r < kRows; ++r) hits += test_x_condition(c, values[r % 1000]);
        report("x scheme by value: X>3 AND X<=10", hits);
    }
    {
        const XCondition c = prepare_x_condition("x>=3", XMode::CharCount);
        long hits = 0;
        start();
        for (int r = 0; r < kRows; ++r) hits += test_x_condition(c, names[r % 1000]);
        report("x scheme by count: x>=3", hits);
    }
    {
        const std::string text = "1 if 35>18 and '张三'=='张三' else 0";
        long hits = 0;
        start();
        for (int r = 0; r < kRows; ++r) hits += evaluates_nonzero(text);
        report("evaluate: 1 if 35>18 and '张三'=='张三' else 0", hits);
    }
    {
        const std::string text = "1 if ( 123456789012345678901 > 7.5 and 'a\\x41' in ['aA', 2] ) else 0";
        long hits = 0;
        start();
        for (int r = 0; r < kRows; ++r) hits += evaluates_to_one(text);
        report("evaluate: big integer, escape, list", hits);
    }
    std::printf("peak memory %.1f MiB\n", benchsupport::peakRssMiB());
    return 0;
}

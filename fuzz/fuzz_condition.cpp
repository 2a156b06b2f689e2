// Condition texts of any bytes: the evaluator must give a value or a failure, never crash,
// hang or grow without bound, and give the same answer every time (the reused buffers must
// not leak one text into the next). The schemes are driven with the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "sheet/condition/condition.h"

namespace {
bool same(const sheet::cond::Value& a, const sheet::cond::Value& b) {
    using K = sheet::cond::Value::Kind;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case K::Fail: return true;
    case K::Int: return a.int_digits == b.int_digits;
    case K::Float: return (a.f == b.f) || (a.f != a.f && b.f != b.f);
    case K::Bool: return a.b == b.b;
    case K::Str: return a.s == b.s;
    }
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const sheet::cond::Value v1 = sheet::cond::evaluate(text);
    const bool nz = sheet::cond::evaluates_nonzero(text);
    const sheet::cond::Value v2 = sheet::cond::evaluate(text);
    if (!same(v1, v2)) std::abort();
    using K = sheet::cond::Value::Kind;
    bool expect_nz = false;
    switch (v1.kind) {
    case K::Fail: expect_nz = false; break;
    case K::Int: expect_nz = v1.int_digits != "0"; break;
    case K::Float: expect_nz = v1.f != 0.0; break;
    case K::Bool: expect_nz = v1.b; break;
    case K::Str: expect_nz = true; break;
    }
    if (nz != expect_nz) std::abort();

    // the same bytes as a typed condition, spliced by both schemes
    static const std::map<std::string, int> labels = {{"年龄", 0}, {"姓名", 1}, {"a", 2}};
    const auto prep = sheet::cond::prepare_label_condition(text, labels);
    if (prep.status == sheet::cond::LabelPrepare::Status::Ok) {
        (void)sheet::cond::test_label_condition(prep.cond, [&](int col) {
            return col == 0   ? std::string("20")
                   : col == 1 ? std::string("张三")
                              : std::string(text.substr(0, 8));
        });
    }
    // The syntax check of both schemes: a place inside the text, a refusal of bounded length.
    for (const sheet::cond::SyntaxCheck& c :
         {sheet::cond::check_label_syntax(text), sheet::cond::check_x_syntax(text)}) {
        if (c.at > size || c.column > size + 1) std::abort();
        const std::string refusal = sheet::cond::syntax_refusal("条件", text, c);
        if (c.ok() != refusal.empty() || refusal.size() > 2000) std::abort();
    }
    if (size < 4096) {
        const auto xc = sheet::cond::prepare_x_condition(text, sheet::cond::XMode::NumericValue);
        (void)sheet::cond::test_x_condition(xc, "7.5");
        (void)sheet::cond::lower_text(text);
    }
    return 0;
}

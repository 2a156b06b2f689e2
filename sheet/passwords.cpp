/*
 * Keeps a list of distinct, non-empty passwords in the order they were first given, and builds
 * such lists from typed text or a file's text. Both parsers cut their input into pieces and leave
 * it to add to drop empty and repeated ones. Texts are wiped before the list gives up the memory
 * that holds them, so code that grows or replaces the list goes through clear first.
 */
#include "sheet/passwords.h"

#include "sheet/crypto/primitives.h"

namespace sheet {

using crypto::wipe;

Passwords::Passwords(const Passwords& other) {
    // Room for all first: growing during the loop would move short texts and leave their bytes in
    // the freed block.
    list_.reserve(other.list_.size());
    for (const std::string& p : other.list_) list_.push_back(p);
}

Passwords& Passwords::operator=(const Passwords& other) {
    if (this != &other) {
        clear();
        list_.reserve(other.list_.size());
        for (const std::string& p : other.list_) list_.push_back(p);
    }
    return *this;
}

Passwords::Passwords(Passwords&& other) noexcept : list_(std::move(other.list_)) { other.list_.clear(); }

Passwords& Passwords::operator=(Passwords&& other) noexcept {
    if (this != &other) {
        // Wiped first, since the assignment frees the old block as it is.
        clear();
        list_ = std::move(other.list_);
        other.list_.clear();
    }
    return *this;
}

Passwords::~Passwords() { clear(); }

void Passwords::add(std::string_view password) {
    if (password.empty()) return;
    for (const std::string& p : list_)
        if (p == password) return;
    // Growing the list moves the texts; a short one's bytes would stay behind in the old
    // block, so the list grows by copying and wiping.
    if (list_.size() == list_.capacity()) {
        // Capacity asked for goes 0, 4, 12, 28. The password must not view this list's own text,
        // which clear wipes before emplace_back reads it.
        std::vector<std::string> bigger;
        bigger.reserve(list_.size() * 2 + 4);
        for (const std::string& p : list_) bigger.push_back(p);
        clear();
        list_ = std::move(bigger);
    }
    list_.emplace_back(password);
}

void Passwords::clear() noexcept {
    for (std::string& p : list_) wipe(p);
    list_.clear();
}

namespace {

// The length of the blank at the start of s (0: none): ASCII space, tab, CR, LF, and the
// full-width space U+3000 (E3 80 80 in UTF-8).
std::size_t blank_at(std::string_view s) {
    if (s.empty()) return 0;
    const char c = s[0];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') return 1;
    // The casts matter where char is signed: 0xE3 would be negative and never match.
    if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xE3 &&
        static_cast<unsigned char>(s[1]) == 0x80 && static_cast<unsigned char>(s[2]) == 0x80)
        return 3;
    return 0;
}

}  // namespace

// "ab", two spaces, "cd": the first space adds "ab", the second finds i equal to start and adds
// nothing, and the end adds "cd".
Passwords passwords_from_field(std::string_view typed) {
    Passwords out;
    std::size_t start = 0, i = 0;
    while (i < typed.size()) {
        const std::size_t b = blank_at(typed.substr(i));
        if (b == 0) {
            ++i;
            continue;
        }
        if (i > start) out.add(typed.substr(start, i - start));
        i += b;
        start = i;
    }
    if (typed.size() > start) out.add(typed.substr(start));
    return out;
}

Passwords passwords_from_lines(std::string_view text) {
    Passwords out;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.add(line);
        // The last line had no LF, so substr took all the rest.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace sheet

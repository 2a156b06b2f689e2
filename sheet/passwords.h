// The passwords a user gives for the encrypted workbooks of a folder: each is tried in turn on
// every workbook that needs one. They live only as long as the job that uses them: never
// stored, logged or shown, and every copy is wiped when it is dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sheet {

class Passwords {
public:
    Passwords() = default;
    Passwords(const Passwords& other);
    Passwords& operator=(const Passwords& other);
    Passwords(Passwords&& other) noexcept;
    Passwords& operator=(Passwords&& other) noexcept;
    ~Passwords();

    // Adds a password at the end; an empty one, or one already given, is not added.
    void add(std::string_view password);
    bool empty() const noexcept { return list_.empty(); }
    std::size_t size() const noexcept { return list_.size(); }
    const std::vector<std::string>& list() const noexcept { return list_; }
    // Wipes every password and forgets them.
    void clear() noexcept;

private:
    std::vector<std::string> list_;
};

// The passwords of a window's password field: separated by blanks (spaces, the full-width
// space, tabs, line breaks). A password with a blank in it is given in a password file.
Passwords passwords_from_field(std::string_view typed);
// The passwords of a password file: one a line, UTF-8 (a byte-order mark at the start and the
// CR of CR LF line ends dropped); empty lines are skipped, every other character of a line
// belongs to its password, blanks too.
Passwords passwords_from_lines(std::string_view text);

}  // namespace sheet

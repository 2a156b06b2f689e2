// Reading the small parts of a package (relationships, workbook, styles) with expat, with
// namespace processing: a handler sees each element's namespace and local name. Document
// type declarations are refused, so no entity can be declared or expanded.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sheet/xlsx/package.h"

namespace sheet::xlsx {

struct ExpatAttrs {
    const char** a;  // expat's array: name, value, name, value, ..., nullptr
    // Value of the attribute with this local name (any namespace unless ns_suffix is given:
    // then the attribute's namespace must end with it). nullptr when absent.
    const char* get(std::string_view local, std::string_view ns_suffix = {}) const;
};

struct ExpatHandlers {
    std::function<void(std::string_view ns, std::string_view local, const ExpatAttrs& attrs)> start;
    std::function<void(std::string_view ns, std::string_view local)> end;
    std::function<void(std::string_view text)> text;
    // When given and set by a handler, the parse stops there (and fails, as Damaged: the
    // caller that set it says what it means).
    const bool* stop = nullptr;
};

// Parses the part; false with error = Damaged (and detail) on malformed XML or a declaration
// (then *declaration, when given, is set: a part that declares a document type is hostile,
// not merely broken).
bool parse_part_with_expat(Package& pkg, std::string_view part, const ExpatHandlers& h, OpenError& error,
                           std::string& detail, bool* declaration = nullptr);

}  // namespace sheet::xlsx

// The package of a saved workbook: a zip file written part by part (through minizip, each part
// deflated at sheet::kSavedCompressionLevel, by minizip or, for the big parts, by the writer
// itself: sheet/writer_deflate.h), and the small fixed parts of a workbook with one
// worksheet whose texts may be shared.
#pragma once

#include "sheet/writer.h"
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sheet::package {

class ZipPackage {
public:
    ZipPackage() = default;
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    // Each step returns false when the system refused or cut short a write; failure() then
    // says which step and errno() what the system said (0 when it said nothing).
    bool open(const std::string& path);
    // A new part; zip64 for a part that may hold 4 GB or more.
    bool begin(const char* name, bool zip64);
    bool write(const char* data, std::size_t n);
    bool write(std::string_view s) { return write(s.data(), s.size()); }
    bool end();
    // A part whose content is written deflated already (a raw deflate stream), closed with
    // the size and CRC-32 of what it holds inflated.
    bool begin_deflated(const char* name, bool zip64);
    bool end_deflated(unsigned long long size, unsigned long crc);
    // Where the content of the part just begun starts in the file (its local header written,
    // nothing of its content yet), and how many bytes of content were written into the part
    // begun last (deflated as they are, for a part begun deflated).
    unsigned long long content_offset() const { return content_offset_; }
    unsigned long long part_bytes() const { return part_bytes_; }
    // Writes the package's directory and closes the file.
    bool close();

    const std::string& failure() const { return failure_; }
    int error_number() const { return errno_; }

private:
    bool fail(const char* step, int code);
    bool open_part(const char* name, bool zip64, bool raw);

    void* zip_ = nullptr;
    void* stream_ = nullptr;  // the file the package is written into
    bool in_part_ = false;
    unsigned long long content_offset_ = 0, part_bytes_ = 0;
    std::string part_;
    std::string failure_;
    int errno_ = 0;
};

// The writer's mark: the application named in the document properties of every workbook it
// writes, as the element app_properties() holds it.
inline constexpr const char* kApplication = kOwnApplication;
inline constexpr const char* kAppPropertiesPart = "docProps/app.xml";
std::string application_element(std::string_view application = kApplication);

// The fixed parts, in the order they are written before the sheet.
struct Part {
    const char* name;
    std::string content;
};
// Content types, relationships, document properties (created now; the application that
// wrote the workbook: kApplication), the workbook with its one sheet "Sheet1".
Part content_types();
Part root_relationships();
Part app_properties(std::string_view application = kApplication);
Part core_properties();
Part workbook();
Part workbook_relationships();

// The first number format id a workbook may define for itself (those below are built in).
inline constexpr unsigned kFirstOwnFormat = 164;
// One cell format (an xf of the styles): its number format (0 the general one, else
// kFirstOwnFormat + the code's place among the styles' codes) and whether its font is bold.
struct CellFormat {
    unsigned num_fmt = 0;
    bool bold = false;
};
// The styles, written after the sheet, once the formats its cells use are known: the number
// format codes (as the workbooks gave them; escaped here), the cell formats in the order the
// cells refer to them (the first one the plain format every cell without s="" has).
Part styles(const std::vector<std::string>& codes = {}, const std::vector<CellFormat>& formats = {{}});


inline constexpr const char* kSheetPart = "xl/worksheets/sheet1.xml";
inline constexpr const char* kSharedStringsPart = "xl/sharedStrings.xml";

// What the sheet's XML says before its rows: its extent ("A1:C20"), how many rows at the top
// stay in view (frozen) while the rest scrolls, and each column's width (in the widths of a
// digit, as the format counts them; 0: the default width).
struct SheetHead {
    std::string dimension = "A1";
    std::size_t frozen_rows = 0;
    std::vector<double> widths;
};
std::string sheet_head(const SheetHead& head);
std::string_view sheet_tail();
// The shared strings' XML before the strings (count: the cells that refer to them; unique:
// how many there are) and after them.
std::string shared_strings_head(unsigned long long count, unsigned long long unique);
std::string_view shared_strings_tail();

}  // namespace sheet::package

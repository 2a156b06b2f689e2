#include "tools/extract/export.h"

#include <string>

namespace extract {

namespace {
sheet::CellValue textValue(const QString& t) {
    // The view below points into u, so the bytes need a named local that outlives the call.
    const QByteArray u = t.toUtf8();
    return sheet::CellValue::text(std::string_view(u.constData(), std::size_t(u.size())));
}
}  // namespace

sheet::Gate export_gate(bool changshi) {
    sheet::Gate g;
    g.dot = true;
    g.max_len = changshi ? 9 : 0;
    return g;
}

sheet::CellValue exportValue(const QString& text, bool changshi) {
    if (text.isEmpty()) return sheet::CellValue();
    const QByteArray u = text.toUtf8();
    return sheet::try_number_text(std::string_view(u.constData(), std::size_t(u.size())),
                                  export_gate(changshi));
}

sheet::CellValue exportValue(const sheet::CellValue& shown, bool changshi) {
    if (!shown.is_number()) return exportValue(QString::fromUtf8(sheet::text_of(shown).c_str()), changshi);
    // A date or time stays that number, under either setting: it is no text that looks like a
    // number, and written as its text it would show neither as a date nor as a number.
    if (shown.format() != 0) return sheet::integral_collapse(shown);
    // try_number_or_text gives a number the value its text would give (the text of a number
    // reads back as the same number), or that text when the gate does not let it through.
    return sheet::try_number_or_text(shown, export_gate(changshi));
}

sheet::SaveOptions exportSaveOptions() {
    sheet::SaveOptions options;
    options.heading_rows = kExportHeadingRows;
    return options;
}

sheet::RowList exportRows(const QString& folder, const GridText& grid, bool changshi) {
    sheet::RowList out;
    out.reserve(std::size_t(grid.rows) + 2);
    out.push_back({textValue(folder + QString::fromUtf8("(相同结构xlsx中单元格筛选)"))});
    sheet::Row header;
    header.reserve(std::size_t(grid.columns));
    for (int c = 0; c < grid.columns; ++c)
        header.push_back(textValue(grid.hasHeader(c) ? grid.header(c) : QStringLiteral("Column %1").arg(c)));
    out.push_back(std::move(header));
    for (int r = 0; r < grid.rows; ++r) {
        sheet::Row row;
        row.reserve(std::size_t(grid.columns));
        for (int c = 0; c < grid.columns; ++c) {
            const sheet::CellValue* shown = grid.value ? grid.value(r, c) : nullptr;
            if (shown && shown->is_number()) row.push_back(exportValue(*shown, changshi));
            else row.push_back(exportValue(grid.text(r, c), changshi));
        }
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace extract

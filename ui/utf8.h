// Between the data layer's texts (std::string, UTF-8) and the windows' (QString).
#pragma once

#include <QString>
#include <string>

namespace ui {

inline QString qs(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }
inline std::string us(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace ui

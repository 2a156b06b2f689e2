// The window's form as Qt Designer draws it (WinDuobiao.ui, compiled by uic), for the window's own
// source and for the tests and benchmarks that reach its widgets by their names. Window headers
// do not include it: they know the form only by name.
#pragma once

#include <QtWidgets>

namespace extract_form {
#include "ui_WinDuobiao.h"
}  // namespace extract_form

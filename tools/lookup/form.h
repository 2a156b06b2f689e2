// The window's form as Qt Designer draws it (Win2biaoFind.ui, compiled by uic), for the window's own
// source and for the tests and benchmarks that reach its widgets by their names. Window headers
// do not include it: they know the form only by name.
#pragma once

#include <QtWidgets>

namespace lookup_form {
#include "ui_Win2biaoFind.h"
}  // namespace lookup_form

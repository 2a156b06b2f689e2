// Runs a batch verb in the test's own process, as `marrowin ARGS...` would, with its standard
// error kept for the test to read.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"

namespace testsupport {

// The verb's exit code; its standard error into *err when given (standard output is dropped).
inline int verb(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::ostringstream out, e;
    const int rc = batch::run(args, out, e);
    if (err) *err = e.str();
    return rc;
}

}  // namespace testsupport

// The process's character locale switched for one test, and back to C with the console's
// charset chosen again afterwards.
#pragma once

#include <clocale>

#include "UCharset.h"

struct LocaleScope {
  explicit LocaleScope(const char* name) {
    ok = std::setlocale(LC_CTYPE, name) != nullptr;
    SelectConsoleCharset();
  }
  ~LocaleScope() {
    std::setlocale(LC_CTYPE, "C");
    SelectConsoleCharset();
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
  bool ok;
};

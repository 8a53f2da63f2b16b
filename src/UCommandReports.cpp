/*
 * Words each failure for standard error, by errno where a system call set one, and makes and
 * flushes the text stream on descriptor 1 that commands write to.
 */
#include "UCommandReports.h"

std::string Reason(const EInOutError& error) {
  return error.Errno != 0 ? std::strerror(error.Errno) : error.what();
}

void SayFailure(const TContext& context, std::string_view name, const std::string& reason) {
  SayError(context.Program, std::string(name) + ": " + reason);
}

TTextOut StandardOutput(bool converted) {
  TTextOut out;
  out.Fd = 1;
  out.IsConsole = converted;
  return out;
}

bool Flushed(const TContext& context, TTextOut& out) {
  return Reported(context, Translated("standard output"), [&] { FlushText(out); });
}

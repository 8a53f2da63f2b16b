// How the commands say what failed, in the GNU form ("vestilon: FILE: REASON"): a failed call
// against the file it was called on, a card that does not convert with its text and line, and
// standard output, which every command writes to.
#pragma once

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "UErrors.h"
#include "UMessages.h"
#include "UTextStream.h"

// Where a command reports: the program's name, and the command's for "--help".
struct TContext {
  std::string_view Program;
  std::string HelpName;  // "vestilon list"
};

// The reason of a failure as a command reports it: the system's wording for a failed call
// ("No such file or directory"), else the program's own ("Read beyond end of file").
std::string Reason(const EInOutError& error);
// Writes "PROGRAM: NAME: REASON" to standard error.
void SayFailure(const TContext& context, std::string_view name, const std::string& reason);

// Runs `work`, reporting what it raises: false after a failure. A failed call is said against
// the file it was called on, the catalogue, the text or standard output; anything else against
// `name`. A card that does not convert is said with its text file and line, as compilers do.
template <typename Work>
bool Reported(const TContext& context, std::string_view name, Work work) {
  try {
    work();
    return true;
  } catch (const EInOutError& error) {
    SayFailure(context, error.File.empty() ? name : error.File, Reason(error));
  } catch (const EConvertError& error) {
    const std::string reason = Message("'%s' is not a valid integer value", {error.Text});
    if (error.File.empty()) {
      SayFailure(context, name, reason);
    } else {
      SayFailure(context, error.File + ':' + std::to_string(error.Line), reason);
    }
  } catch (const std::bad_alloc&) {
    SayFailure(context, name, std::strerror(ENOMEM));
  } catch (const std::exception& error) {
    // Nothing else should arrive here; if it does, it is still said, never an abort.
    SayFailure(context, name, error.what());
  }
  return false;
}

// Standard output for a command's text: Windows-1251 converted to the locale's character set
// when `converted`, as the console is; as it stands otherwise.
TTextOut StandardOutput(bool converted);
// Writes out what is left; a failed write is said against standard output. False after one.
bool Flushed(const TContext& context, TTextOut& out);

/*
 * Checks the texts users see for failures: system error numbers and the program's own codes turned
 * into messages, and the report printed for a fatal exception, compared to the byte with its line
 * ends.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "UErrors.h"

namespace {

TEST(IoErrors, ErrnoMapsOntoTheMessageTable) {
  const struct {
    int err;
    const char* message;
  } cases[] = {
      {ENOENT, "File not found"},
      {ENOTDIR, "Invalid filename"},
      {ENAMETOOLONG, "Invalid filename"},
      {EINVAL, "Invalid filename"},
      {ELOOP, "Invalid filename"},
      {EMFILE, "Too many open files"},
      {ENFILE, "Too many open files"},
      {EACCES, "File access denied"},
      {EPERM, "File access denied"},
      {EISDIR, "File access denied"},
      {EROFS, "File access denied"},
      {ETXTBSY, "File access denied"},
      {ENOSPC, "Disk full"},
      {EDQUOT, "Disk full"},
      {EIO, "I/O error 5"},
      {EBADF, "I/O error 9"},
  };
  for (const auto& c : cases) {
    // Several numbers share one message; those without one, such as EIO, fall back to "I/O error"
    // and the number.
    EXPECT_STREQ(OsError(c.err).what(), c.message) << "errno " << c.err;
  }
  EXPECT_EQ(IoErrorMessage(kErrReadBeyondEnd), "Read beyond end of file");
  EXPECT_EQ(IoErrorMessage(kErrInvalidNumericInput), "Invalid numeric input");
}

TEST(IoErrors, ReportAddsAFullStopOnlyWhenMissing) {
  EXPECT_EQ(FatalReport("EInOutError", "vestilon", "Disk full"),
            "Exception EInOutError in module vestilon at 00000000.\r\nDisk full.\r\n\r\n");
  // The message already ends in a full stop, so no second one follows.
  EXPECT_EQ(FatalReport("EConvertError", "v", "ends."),
            "Exception EConvertError in module v at 00000000.\r\nends.\r\n\r\n");
  // The std::string makes this compare characters, not pointers.
  EXPECT_EQ(EConvertError("").what(), std::string("'' is not a valid integer value"));
}

}  // namespace

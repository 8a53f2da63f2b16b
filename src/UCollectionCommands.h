// The commands over a collection of catalogues: the records several catalogues (or one) hold
// twice, what changed between two catalogues of one disk, and what each catalogue holds in sum.
// Each returns the command's exit status as diff and grep give theirs.
#pragma once

#include "UArguments.h"
#include "UCommandReports.h"

// 0 when some record's key occurs more than once, 1 when none does, 2 after an error.
int RunDups(const TContext& context, const TArguments& arguments);
// 0 when the two catalogues hold the same records, 1 when they differ, 2 after an error.
int RunDiff(const TContext& context, const TArguments& arguments);
// 0 when every catalogue was read, 1 after a failure.
int RunSummary(const TContext& context, const TArguments& arguments);

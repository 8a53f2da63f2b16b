// The commands that compare records across catalogues: the records several catalogues (or one)
// hold twice, and what changed between two catalogues of one disk. Each returns its exit status
// as diff and grep give theirs.
#pragma once

#include "UArguments.h"
#include "UCommandOutput.h"

// 0 when some record's key occurs more than once, 1 when none does, 2 after an error.
int RunDups(const TContext& context, const TArguments& arguments);
// 0 when the two catalogues hold the same records, 1 when they differ, 2 after an error.
int RunDiff(const TContext& context, const TArguments& arguments);

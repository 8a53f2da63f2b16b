// The commands that compare records across catalogues: the records several catalogues (or one)
// hold twice, and what changed between two catalogues of one disk. Each returns its exit status
// as diff and grep give theirs.
#pragma once

#include "UArguments.h"
#include "UCommandOutput.h"

// 0 when some record is written (its key occurs more than once, or on as many disks as asked),
// 1 when none is, 2 after an error.
int RunDups(const TContext& context, const TArguments& arguments);
// 0 when the two catalogues hold the same records, 1 when they differ, 2 after an error.
int RunDiff(const TContext& context, const TArguments& arguments);
// 0 when every file of the first catalogue has its key on one of the others, 1 when some has
// not, 2 after an error.
int RunMissing(const TContext& context, const TArguments& arguments);

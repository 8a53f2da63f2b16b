// The commands that only read catalogues: list, find, report, export, check and summary. Each
// takes its arguments as read, says what fails on standard error and returns its exit status.
#pragma once

#include "UArguments.h"
#include "UCommandOutput.h"

// 0 when every catalogue was listed, 1 after a failure.
int RunList(const TContext& context, const TArguments& arguments);
// As grep: 0 when a record matched, 1 when none did, 2 after an error.
int RunFind(const TContext& context, const TArguments& arguments);
// 0 when the report was written, 1 after a failure.
int RunReport(const TContext& context, const TArguments& arguments);
// 0 when the cards were written, 1 after a failure or when TEXT exists without --force.
int RunExport(const TContext& context, const TArguments& arguments);
// As e2fsck -n: 0 when every catalogue is clean, 1 when a record is not, 2 after an error.
int RunCheck(const TContext& context, const TArguments& arguments);
// 0 when every catalogue was read, 1 after a failure.
int RunSummary(const TContext& context, const TArguments& arguments);

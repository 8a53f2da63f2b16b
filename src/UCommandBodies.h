// The bodies of the commands beside the dialogue, on the catalogue operations the dialogue runs,
// with their rules, syncs, replacements and locks. Each takes its arguments as read, reports
// what fails on standard error and returns the command's exit status: 0 when done, 1 after a
// failure, 2 for a wrong argument; find, as grep: 0 when a record matched, 1 when none did, 2
// after an error.
#pragma once

#include "UArguments.h"
#include "UCommandReports.h"

int RunList(const TContext& context, const TArguments& arguments);
int RunFind(const TContext& context, const TArguments& arguments);
int RunReport(const TContext& context, const TArguments& arguments);
int RunExport(const TContext& context, const TArguments& arguments);
int RunImport(const TContext& context, const TArguments& arguments);
int RunAdd(const TContext& context, const TArguments& arguments);
int RunDelete(const TContext& context, const TArguments& arguments);
int RunCheck(const TContext& context, const TArguments& arguments);
int RunScan(const TContext& context, const TArguments& arguments);

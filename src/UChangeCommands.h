// The commands that change a catalogue record by record: import (a catalogue built from text
// cards), add (one record) and delete (records by number or by name). Each works through the
// catalogue's atomic changes, says what fails on standard error and returns its exit status: 0
// when done, 1 after a failure, 2 for a wrong argument.
#pragma once

#include "UArguments.h"
#include "UCommandOutput.h"

int RunImport(const TContext& context, const TArguments& arguments);
int RunAdd(const TContext& context, const TArguments& arguments);
int RunDelete(const TContext& context, const TArguments& arguments);

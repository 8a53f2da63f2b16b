// The scan command: where the records of a walk of a folder (UScan) go, a new catalogue, one
// appended to or one brought up to date, decided once before the walk; the walk, and what it
// found, said on standard error.
#pragma once

#include "UArguments.h"
#include "UCommandOutput.h"

// 0 when every file was read and the records stored, 1 after a failure or when the catalogue
// exists and neither --append nor --update was given.
int RunScan(const TContext& context, const TArguments& arguments);

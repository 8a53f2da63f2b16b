// The label command: sets and shows the user's facts of a disk (its description, the place where
// it is kept, its tags), kept in the extension beside its catalogue; and the lines and JSON
// fields in which summary shows them too.
#pragma once

#include <string>

#include "UArguments.h"
#include "UCommandOutput.h"
#include "UTextStream.h"
#include "UUserFacts.h"

// Returns the command's exit status: 0 when done, 1 after a failure, 2 for a wrong argument.
int RunLabel(const TContext& context, const TArguments& arguments);

// The facts' lines, each indented by `indent`: one for each fact kept, or with `sayNone` one for
// each fact, "(none)" where it is not kept.
void WriteUserFactsText(TTextOut& out, const TUserFacts& facts, const std::string& indent,
                        bool sayNone = false);
// The facts as JSON fields (",\"note\":...,\"place\":...,\"tags\":[...]"), null where not kept.
std::string UserFactsJson(const TUserFacts& facts);

// Record fields in the dialogue: the prompts through which a record is entered (by the rules of
// URecordRules), the numbered listing's line, the four-line text card (written and read) and
// the edit dialogue for one record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UTextStream.h"
#include "UTypes.h"

// Prompt loops of record entry; names and dates are asked again, silently, until accepted.
void InputEntryName(TFileBase& name, TFileExt& ext);
void InputEntryDate(TFileDate& date);
// Reads an integer and keeps its low 16 bits; no range check and no repetition.
void InputEntrySize(std::uint16_t& size);
void InputEntry(TFileEntry& entry);

// dd.mm.yyyy: day and month with a leading zero below 10, the year unpadded.
std::string DateToText(const TFileDate& date);

// One listing line: name.ext padded to 12 columns, the date, and the size in a 9-column field
// ("  512  b", " 1.50 Kb"), then CR LF.
void WriteEntryLine(TTextOut& out, const TFileEntry& entry);
// A numbered listing line: the number right-aligned in 3 columns (wider numbers take their
// room), ") " and the line of WriteEntryLine, handed to the destination as one piece of text.
void WriteNumberedEntryLine(TTextOut& out, std::uint64_t number, const TFileEntry& entry);
// The command line's listing line, whose fields never run together, so that a script splits
// it at its blanks: the number right-aligned in `numberWidth` columns, ") ", name.ext padded to
// 12 columns and a blank, the date padded to 10 columns and a blank, the size in its 9-column
// field, then LF. A control byte of a name is shown as "?": a record is always one line.
void WriteListedEntryLine(TTextOut& out, std::uint64_t number, int numberWidth,
                          const TFileEntry& entry);
// The same line without its line end, for more fields to follow.
void WriteListedEntryFields(TTextOut& out, std::uint64_t number, int numberWidth,
                            const TFileEntry& entry);
// The columns a listing's numbers take when the largest is `largest`: 3 at least, as the
// dialogue's listing has them, and all the digits of the largest.
int ListedNumberWidth(std::uint64_t largest);

// The four-line card: "Имя файла: ", "Дата создания: ", "Размер файла: " with the size in bytes
// and " b", then an empty line.
void WriteEntryCard(TTextOut& out, const TFileEntry& entry);

// The line without everything up to and including its first ":" and the one character after
// it; a line without ":" loses only its first character.
std::string_view CardValue(std::string_view line);

// Reads one card into `entry`. Labels are not compared; a date that does not parse leaves the
// parts it did not reach as they were; a size that does not convert raises EConvertError.
// Lines past the end of the text are empty.
void ReadEntryCard(TTextIn& in, TFileEntry& entry);
// ReadEntryCard that returns false, with the size text in `bad_size`, instead of raising.
bool TryReadEntryCard(TTextIn& in, TFileEntry& entry, std::string& bad_size);

// Shows the record as a card on the console and asks, in turn, whether to change its name, its
// date and its size. The record is changed in memory only.
void EditEntry(TFileEntry& entry);

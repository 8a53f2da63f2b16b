// Record fields: the rules for typed names and dates, the prompts through which a record is
// entered, the numbered listing's line, the four-line text card (written and read) and the
// edit dialogue for one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "UTextStream.h"
#include "UTypes.h"

// True when low <= value <= high.
bool IsInRange(std::int32_t value, std::int32_t low, std::int32_t high);

// Parses day.month.year (day 1-31, month 1-12, year 1001-4034; each part by the integer rule).
// Each part is stored in `date` as soon as it passes, so a false result may leave Day, or Day
// and Month, changed.
bool TryParseDate(std::string_view text, TFileDate& date);

// True when the date is a day of the (proleptic Gregorian) calendar in the years 1 to 9999,
// the years ISO 8601 writes in four digits; the date rule above is wider (31.02.2001) and
// narrower (its years) than this one.
bool IsCalendarDate(const TFileDate& date);
// The date as one number (yyyymmdd), in the order of days.
std::uint32_t DayOrder(const TFileDate& date);
// A number of decimal digits only, at most `most` of them.
bool TryDecimalDigits(std::string_view text, std::size_t most, std::uint64_t& value);

// What in a stored record no program could have written; each is a bit of RecordFaults' result.
enum TRecordFault : unsigned {
  kFaultNameLength = 1,  // a name length above 8
  kFaultExtLength = 2,   // an extension length above 3
  kFaultNameByte = 4,    // a byte no 8.3 name may hold (a control byte, " * / : < > ? \ |, or
                         // a dot before the extension)
  kFaultDate = 8,        // a date that is no day of the calendar
  kFaultAllZero = 16,    // all 20 bytes zero, as a power cut can leave an append: this alone
};
unsigned RecordFaults(const unsigned char* bytes);
// True when a record's name part and extension hold no byte that kFaultNameByte flags. The one
// rule for the bytes of a stored name: check judges records by it, and scan records no file
// whose name breaks it.
bool HoldsOnlyNameBytes(std::string_view name, std::string_view ext);
// A file's name that a record holds whole: a name part of one to eight characters, with no
// extension or an extension of up to three, and only the bytes HoldsOnlyNameBytes allows.
bool IsShortFileName(std::string_view name);

// A typed record name: 1 to 8 characters before the first dot, at most 12 in all, and no
// character that a file name may not hold.
bool IsValidEntryName(std::string_view text);

// Splits at the first dot: the part before it (cut to 8) and the part after it (cut to 3).
// Without a dot the name is empty and the extension takes the first 3 characters.
void SplitEntryName(std::string_view text, TFileBase& name, TFileExt& ext);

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
// The same line with a line end of LF alone, as the command line's listing has it.
void WriteListedEntryLine(TTextOut& out, std::uint64_t number, const TFileEntry& entry);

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

// The command line's messages: texts in the user's language (the message catalogue of
// LC_MESSAGES, English where there is none) and errors in the GNU form on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text for the message catalogue (xgettext finds it by this name); it is translated
// where it is used.
constexpr const char* Marked(const char* english) { return english; }

// A text that counts something, in its singular and its plural, marked for the message
// catalogue (xgettext finds it by this name as it finds ngettext's): a language has as many
// forms as its plural rule says, Russian three (1 запись, 2 записи, 5 записей).
struct TPluralText {
  const char* Singular;
  const char* Plural;
};
constexpr TPluralText MarkedPlural(const char* singular, const char* plural) {
  return {singular, plural};
}

// Binds the message catalogue; the dialogue, which never reads it, does not call this.
void BindMessages();
// The text in the user's language, from the catalogue; the English text where it has none.
const char* Translated(const char* english);
// A translated message with each "%s" in turn replaced by one of `values`; the values are
// never read as a format.
std::string Message(const char* english, std::initializer_list<std::string_view> values = {});
// Message in the form the user's language takes for the count `n` (in English the singular for
// 1, the plural for any other), through ngettext; the count is one of `values`, where the text
// puts it.
std::string PluralMessage(const char* singular, const char* plural, std::uint64_t n,
                          std::initializer_list<std::string_view> values);
std::string PluralMessage(TPluralText text, std::uint64_t n,
                          std::initializer_list<std::string_view> values);
// Message for a text kept in Windows-1251 and spelt for the console as it is written, as the
// commands write records: the translation, which comes in the locale's charset, is put into
// Windows-1251 first; the values must be in it already.
std::string MessageIn1251(const char* english, std::initializer_list<std::string_view> values = {});
// PluralMessage spelt as MessageIn1251 is.
std::string PluralMessageIn1251(const char* singular, const char* plural, std::uint64_t n,
                                std::initializer_list<std::string_view> values);

// The columns a text in the locale's charset takes on a terminal: one a character.
std::size_t TextColumns(std::string_view text);
// The words of `text` filled into lines of at most `width` columns, each ended by a line end.
std::string FilledLines(std::string_view text, std::size_t width);

// The program's name in its messages, as it was started (argv[0] without its folders);
// "vestilon" until it is set.
void SetProgramName(std::string_view name);
const std::string& ProgramNameForMessages();

// Writes "PROGRAM: MESSAGE" and a line end to standard error.
void SayError(std::string_view program, std::string_view message);
// SayError with the program's name.
void SayError(std::string_view message);
// A usage error: the message, then where to read more ("Try 'PROGRAM --help' ..."). Returns 2,
// the exit status of a usage error.
int SayUsageError(std::string_view program, std::string_view message, std::string_view help);

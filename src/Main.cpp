#include "Main.h"

#include <exception>
#include <new>

#include "UCharset.h"
#include "UCommandLine.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UFile.h"
#include "UFileSystem.h"
#include "UHelpProcs.h"
#include "UMessages.h"
#include "UReplace.h"

namespace {

constexpr auto kMainMenu = Cp1251(
    "Главное меню:\r\n"
    " 1 - Создать новый каталог файлов вручную;\r\n"
    " 2 - Загрузить каталог файлов из текстового файла;\r\n"
    " 3 - Открыть существующий каталог файлов...;\r\n"
    " 0 - Выйти из программы;\r\n"
    "Ваш выбор?: ");
constexpr auto kCatalogueMenu = Cp1251(
    "  1 - Добавить записи в каталог\r\n"
    "  2 - Напечатать каталог\r\n"
    "  3 - Сохранить каталог в текстовый файл\r\n"
    "  4 - Редактировать записи\r\n"
    "  5 - Удалить одну из записей\r\n"
    "  6 - Найти файлы с одинаковыми расширениями\r\n"
    "  9 - Выйти в главное меню;\r\n"
    "  0 - Выйти из программы;\r\n"
    "Ваш выбор?: ");
constexpr auto kAskCatalogueName = Cp1251("Введите имя каталога");
constexpr auto kAskTextName = Cp1251("Введите имя текстового файла");
constexpr auto kAskExit = Cp1251("Вы действительно хотите выйти?");
constexpr auto kAskAppendExisting = Cp1251("Файл существует. Добавить записи в этот файл?");
constexpr auto kAskOverwrite = Cp1251("Файл существует. Перезаписать файл?");
constexpr auto kAskCreateMissing = Cp1251("Файла не существует. Добавить записи в новый файл?");

// A catalogue name must name a file: the empty name, which stands for the console, does not.
bool IsUsableCatalogueName(std::string_view name) {
  return !name.empty() && IsUsableFileName(name);
}

void ReadChoice(TMenuState& state) {
  state.Choice = static_cast<std::uint8_t>(ReadConsoleInteger());
}

// Main-menu choice 1: a new catalogue, or more records for an existing one.
void CreateByHand(TMenuState& state) {
  do {
    state.Done = true;
    // A catalogue that appears between the check and its creation is an existing one.
    if (AskFileName(kAskCatalogueName, state.FirstName, false) && !state.FirstName.empty()) {
      if (CreateEmptyFile(TypedPath(state.FirstName)) || AskYesNo(kAskAppendExisting)) {
        AddEntries(TypedPath(state.FirstName));
      } else {
        state.Done = false;
      }
    } else if (IsUsableCatalogueName(state.FirstName) && AskYesNo(kAskAppendExisting)) {
      AddEntries(TypedPath(state.FirstName));
    } else {
      state.Done = false;
    }
  } while (!state.Done);
}

// Main-menu choice 2: a catalogue built from a text file of cards.
void LoadCatalogue(TMenuState& state) {
  const std::string& text = state.FirstName;
  std::string& catalogue = state.SecondName;
  do {
    state.Done = true;
    if (AskFileName(kAskTextName, state.FirstName, true)) {
      do {
        state.Done = true;
        // A catalogue that is the text file itself would be emptied before it is read: such a
        // name is asked for again, as after a no.
        if (AskFileName(kAskCatalogueName, catalogue, false) && !catalogue.empty()) {
          // A catalogue that appears meanwhile is an existing one: it is replaced only after a
          // yes, which reads the text file again.
          if (!LoadFromText(TypedPath(text), TypedPath(catalogue), false, TStepFailure::Say) &&
              !(AskYesNo(kAskOverwrite) &&
                LoadFromText(TypedPath(text), TypedPath(catalogue), true, TStepFailure::Say))) {
            state.Done = false;
          }
        } else if (IsUsableCatalogueName(catalogue) &&
                   !IsCatalogueItself(TypedPath(catalogue), TypedPath(text)) &&
                   AskYesNo(kAskOverwrite)) {
          LoadFromText(TypedPath(text), TypedPath(catalogue), true, TStepFailure::Say);
        } else {
          state.Done = false;
        }
      } while (!state.Done);
    } else {
      state.Done = false;
    }
  } while (!state.Done);
}

// Catalogue-menu choice 3: the catalogue as a text file of cards, or on the console.
void SaveCatalogue(TMenuState& state) {
  do {
    state.Done = true;
    if (AskFileName(kAskTextName, state.SecondName, false)) {
      // A text file that appears meanwhile is an existing one, replaced only after a yes.
      const TPath catalogue = TypedPath(state.FirstName), text = TypedPath(state.SecondName);
      if (!SaveToText(catalogue, text, false) &&
          !(AskYesNo(kAskOverwrite) && SaveToText(catalogue, text, true))) {
        state.Done = false;
      }
    } else if (IsUsableFileName(state.SecondName) && AskYesNo(kAskOverwrite)) {
      SaveToText(TypedPath(state.FirstName), TypedPath(state.SecondName), true);
    } else {
      state.Done = false;
    }
  } while (!state.Done);
}

void AddToCatalogue(TMenuState& state, bool& valid) {
  do {
    state.Done = true;
    if (valid) {
      AddEntries(TypedPath(state.FirstName));
    } else if (IsUsableCatalogueName(state.FirstName) && AskYesNo(kAskCreateMissing)) {
      // One that appeared meanwhile is simply added to, as the user asked.
      CreateEmptyFile(TypedPath(state.FirstName));
      valid = true;
      AddEntries(TypedPath(state.FirstName));
    } else {
      ReAskCatalogueName(state, valid);
    }
  } while (!state.Done);
}

// Runs `operation` on the catalogue once its name is that of an existing catalogue.
template <typename Operation>
void ServeCatalogue(TMenuState& state, bool& valid, Operation operation) {
  do {
    state.Done = true;
    if (valid) {
      operation(state);
    } else {
      ReAskCatalogueName(state, valid);
    }
  } while (!state.Done);
}

}  // namespace

void ReAskCatalogueName(TMenuState& state, bool& valid) {
  valid = AskFileName(kAskCatalogueName, state.FirstName, true);
  state.Done = false;
}

void CatalogueMenu(TMenuState& state) {
  state.Back = false;
  bool valid = false;
  while (!state.Quit && !state.Back) {
    // The main menu empties the name, so every visit begins by asking for it.
    if (state.FirstName.empty()) valid = AskFileName(kAskCatalogueName, state.FirstName, true);
    WriteConsole(kCatalogueMenu);
    ReadChoice(state);
    switch (state.Choice) {
      case 0:
        state.Quit = AskYesNo(kAskExit);
        break;
      case 1:
        AddToCatalogue(state, valid);
        break;
      case 2:
        ServeCatalogue(state, valid, [](TMenuState& s) { PrintCatalogue(TypedPath(s.FirstName)); });
        break;
      case 3:
        ServeCatalogue(state, valid, SaveCatalogue);
        break;
      case 4:
        ServeCatalogue(state, valid, [](TMenuState& s) { EditEntries(TypedPath(s.FirstName)); });
        break;
      case 5:
        ServeCatalogue(state, valid, [](TMenuState& s) { DeleteEntry(TypedPath(s.FirstName)); });
        break;
      case 6:
        ServeCatalogue(state, valid, [](TMenuState& s) {
          ReportNamesWithManyExts(TypedPath(s.FirstName), kReportLimit);
        });
        break;
      case 9:
        state.Back = true;
        break;
      default:  // 7, 8 and the rest: the menu again
        break;
    }
  }
}

void MainMenu() {
  TMenuState state;
  while (!state.Quit) {
    WriteConsole(kMainMenu);
    ReadChoice(state);
    switch (state.Choice) {
      case 0:
        state.Quit = AskYesNo(kAskExit);
        break;
      case 1:
        CreateByHand(state);
        break;
      case 2:
        LoadCatalogue(state);
        break;
      case 3:
        state.FirstName.clear();
        CatalogueMenu(state);
        break;
      default:
        break;
    }
  }
}

namespace {

// Standard output first, so the report follows everything the user has seen. Either stream
// may itself be broken; the exit status still tells of the failure.
int ReportFatal(std::string_view kind, std::string_view message, std::string_view module) {
  try {
    FlushText(ConsoleOut());
  } catch (const EInOutError&) {
    // Standard output is gone; the report on standard error is all that is left to do.
  }
  try {
    if (ConsoleNeedsLineEnd()) PutText(ConsoleErr(), "\n");
    PutText(ConsoleErr(), FatalReport(kind, module, message));
    FlushText(ConsoleErr());
  } catch (const EInOutError&) {
    // Nowhere left to report to.
  }
  return 1;
}

}  // namespace

int RunProgram(int in_fd, int out_fd, int err_fd, std::string_view module) {
  AttachConsole(in_fd, out_fd, err_fd);
  SelectConsoleCharset();
  SelectLineEditing();
  try {
    InstallSignalHandlers();
    ShowBanner();
    MainMenu();
    FlushText(ConsoleOut());
    return 0;
  } catch (const EInOutError& error) {
    return ReportFatal("EInOutError", error.what(), module);
  } catch (const EConvertError& error) {
    return ReportFatal("EConvertError", error.what(), module);
  } catch (const std::bad_alloc&) {
    return ReportFatal("EOutOfMemory", "Out of memory", module);
  } catch (const std::exception& error) {
    // Nothing else should arrive here; if it does, it is still reported, never an abort.
    return ReportFatal("Exception", error.what(), module);
  }
}

int RunCommandLine(int argc, char** argv) {
  // A standard stream closed by the caller must not become the first file the program opens,
  // or a catalogue would receive the dialogue.
  ReserveStandardStreams();
  AttachConsole(0, 1, 2);
  SetProgramName(ProgramName(argc, argv));
  int status = 0;
  if (ServeCommandLine(argc, argv, status)) return status;
  return RunProgram(0, 1, 2, ProgramName(argc, argv));
}

#if defined(__SANITIZE_ADDRESS__)
// glibc's newlocale, which scan calls once for libarchive's locale, loses its copy of LOCPATH
// (argz, 42 bytes) when that is set, as the tests set it: a leak of the C library, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
#endif

#ifndef VESTILON_NO_MAIN
int main(int argc, char** argv) {
  SelectConsoleLocale();
  return RunCommandLine(argc, argv);
}
#endif

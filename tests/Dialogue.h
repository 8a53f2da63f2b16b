// The program's dialogue texts as the end-to-end tests expect them, in Windows-1251, and helpers
// to cut a run's output into what the tests compare.
#pragma once

#include <string>

#include "Harness.h"

// Builds the expected transcripts piece by piece: tests can join these texts in the order of a
// session and compare the result byte for byte with what Dialogue leaves of a run. Literals with
// Russian text pass through Cp, while plain ASCII such as "\r\n" can be joined on afterwards, its
// bytes being the same in Windows-1251. The questions end without a line break, since piped
// answers are not echoed and the next output follows directly.
inline const std::string kMainMenu =
    Cp("Главное меню:\r\n"
       " 1 - Создать новый каталог файлов вручную;\r\n"
       " 2 - Загрузить каталог файлов из текстового файла;\r\n"
       " 3 - Открыть существующий каталог файлов...;\r\n"
       " 0 - Выйти из программы;\r\n"
       "Ваш выбор?: ");
inline const std::string kCatalogueMenu =
    Cp("  1 - Добавить записи в каталог\r\n"
       "  2 - Напечатать каталог\r\n"
       "  3 - Сохранить каталог в текстовый файл\r\n"
       "  4 - Редактировать записи\r\n"
       "  5 - Удалить одну из записей\r\n"
       "  6 - Найти файлы с одинаковыми расширениями\r\n"
       "  9 - Выйти в главное меню;\r\n"
       "  0 - Выйти из программы;\r\n"
       "Ваш выбор?: ");
// Unlike the questions below, this one ends its line. It comes first in what Dialogue returns,
// which has already lost the banner's first line.
inline const std::string kBannerRest = Cp("Нажмите Enter для продолжения...") + "\r\n";
inline const std::string kAskCatalogue = Cp("Введите имя каталога: ");
inline const std::string kAskText = Cp("Введите имя текстового файла: ");
inline const std::string kAskExit = Cp("Вы действительно хотите выйти? (Y/N): ");
inline const std::string kAskAppend = Cp("Файл существует. Добавить записи в этот файл? (Y/N): ");
inline const std::string kAskOverwrite = Cp("Файл существует. Перезаписать файл? (Y/N): ");
inline const std::string kAskCreate =
    Cp("Файла не существует. Добавить записи в новый файл? (Y/N): ");
inline const std::string kAskName = Cp("Введите полное имя файла: ");
inline const std::string kAskDate = Cp("Введите дату в формате \"dd.mm.yyyy\": ");
inline const std::string kAskSize = Cp("Введите размер файла: ");
inline const std::string kAskContinue = Cp("Продолжить ввод? (Y/N): ");
inline const std::string kAskNumber = Cp("Введите номер записи: ");
inline const std::string kAskEditAnother = Cp("Редактировать еще одну запись? (Y/N): ");
inline const std::string kAskDelete = Cp("Вы действительно хотите удалить эту запись? (Y/N): ");
inline const std::string kAskChangeName = Cp("Вы хотите изменить имя файла? (Y/N): ");
inline const std::string kAskChangeDate = Cp("Вы хотите изменить дату создания файла? (Y/N): ");
inline const std::string kAskChangeSize = Cp("Вы хотите изменить размер файла? (Y/N): ");
inline const std::string kEmpty = Cp("Каталог пуст.\r\n");

// Arguments run name, extension, day, month, year, size in bytes.
inline const std::string kReadme = RecordBytes("readme", "txt", 1, 2, 2011, 512);
inline const std::string kAutoexec = RecordBytes("autoexec", "bat", 31, 2, 2011, 1536);
// 65535 is the largest size a record can hold: its two size bytes are both FF.
inline const std::string kSetup = RecordBytes("setup", "exe", 5, 11, 2011, 65535);

// Both arguments go in as they stand, so Russian text must already be in Windows-1251. The address
// is fixed at zeros.
inline std::string Report(const std::string& kind, const std::string& message) {
  return "Exception " + kind + " in module vestilon at 00000000.\r\n" + message + "\r\n\r\n";
}

// Everything the program wrote after the banner's first line.
inline std::string Dialogue(const TRunResult& run) {
  const std::size_t end = run.Out.find("\r\n");
  // Without a line break the whole output is returned, so a failed comparison shows it. Otherwise
  // + 2 skips both "\r" and "\n": "A\r\nB" gives "B", and "A\r\n" gives "".
  return end == std::string::npos ? run.Out : run.Out.substr(end + 2);
}

// The size is text already formatted, with the unit fixed as bytes: "512" gives "512 b" and an
// empty line after it.
inline std::string Card(const std::string& name, const std::string& date, const std::string& size) {
  return Cp("Имя файла: ") + name + "\r\n" + Cp("Дата создания: ") + date + "\r\n" +
         Cp("Размер файла: ") + size + " b\r\n\r\n";
}

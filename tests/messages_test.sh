#!/usr/bin/env bash
# The command line in the user's language: Russian under a ru locale (in UTF-8 and in KOI8-R,
# made for the test with localedef), English otherwise, the dialogue the same in both, and a
# message catalogue that translates every text the sources mark.
#
#   messages_test.sh BINARY LOCALE_FOLDER SOURCE_FOLDER
set -euo pipefail
export LC_ALL=C.UTF-8  # the script's own: lengths in characters

binary=$1
catalogues=$2
source=$3
# shellcheck source=tests/russian_locale.sh
source "$(dirname "$0")/russian_locale.sh"
needs_catalogues "$catalogues"
needs_russian UTF-8 KOI8-R
# run LOCALE ARGUMENT...: the program's standard output and error, in a clean environment: the
# build finds its own messages.
run() {
  local locale=$1
  shift
  env -i PATH="$PATH" LOCPATH="$work" LC_ALL="$locale" "$binary" "$@" 2>&1
}

[ "$(run ru_RU.UTF-8 --help | head -n 1)" = "Использование: vestilon [--]" ] ||
  fail "Russian help under ru_RU.UTF-8"
for locale in ru_RU.UTF-8 C.UTF-8; do
  for command in "" list find report export import add delete dups diff missing summary check scan label; do
    # shellcheck disable=SC2086 # no command is the program's own --help
    help=$(run "$locale" $command --help)
    while IFS= read -r line; do
      [ "${#line}" -le 80 ] || fail "$locale $command --help fits 80 columns: $line"
    done <<<"$help"
  done
done
# The values named in the option lines are Russian too, and the lines' descriptions begin at
# one column, in characters, whatever the charset spends on them.
for charset in UTF-8 KOI8-R; do
  for command in find delete; do
    help=$(run "ru_RU.$charset" $command --help | iconv -f "$charset" -t UTF-8)
    if grep -E '^ +(-[a-z], )?--[a-z-]+=[^ ]*[A-Z]{3,}' <<<"$help"; then
      fail "ru_RU.$charset $command --help names a value in English"
    fi
  done
  help=$(run "ru_RU.$charset" find --help | iconv -f "$charset" -t UTF-8)
  grep -qx '      --newer=ДАТА     с датой после дня, дд.мм.гггг или гггг-мм-дд' <<<"$help" ||
    fail "find's --newer in Russian under ru_RU.$charset: $help"
  help=$(run "ru_RU.$charset" delete --help | iconv -f "$charset" -t UTF-8)
  grep -qx '      --match=ШАБЛОН   записи, чьё имя.расширение подходит, как у find' <<<"$help" ||
    fail "delete's --match in Russian under ru_RU.$charset: $help"
done
[ "$(run ru_RU.UTF-8 scan --help | head -n 1)" = "Использование: vestilon scan [-rxvq] [ПАРАМЕТР]... ПАПКА [КАТАЛОГ]" ] ||
  fail "a command's help in Russian"
status=0
errors=$(run ru_RU.UTF-8 add kat.dat toolongname.txt 1.1.2001 1) || status=$?
[ "$status" = 2 ] || fail "exit status 2 for a wrong argument"
[ "$errors" = "vestilon: имя должно быть в форме 8.3
Подробнее: «vestilon add --help»." ] || fail "a command's error in Russian: $errors"
# A card that does not convert, with its text and line, in Russian on the command line.
status=0
errors=$(cd "$work" && printf 'n: x\r\nd: 1.1.2001\r\ns: 12x b\r\n' |
  run ru_RU.UTF-8 import - "$work/new.dat") || status=$?
[ "$status" = 1 ] || fail "exit status 1 for a card that does not convert"
[ "$errors" = "vestilon: стандартный ввод:3: «12x» не является допустимым целым числом" ] ||
  fail "a card that does not convert, in Russian: $errors"
[ "$(run ru_RU.KOI8-R --help | head -n 1 | iconv -f KOI8-R -t UTF-8)" = \
  "Использование: vestilon [--]" ] || fail "Russian help in KOI8-R under ru_RU.KOI8-R"
[ "$(run ru_RU.UTF-8 --version | sed -n 3p)" = "Лицензия MIT: <https://opensource.org/licenses/MIT>" ] ||
  fail "the version's wording in Russian"

# What summary and check write among the records is in Russian too, spelt for the console with
# them: an all-zero record, a Cyrillic one, and two all-zero records at the end, which are none.
head -c 20 /dev/zero >"$work/kat.dat"
printf '\x04\xF4\xE0\xE9\xEB\0\0\0\0\x03txt\0\x01\x02\xDB\x07\x07\0' >>"$work/kat.dat"
head -c 40 /dev/zero >>"$work/kat.dat"
for charset in UTF-8 KOI8-R; do
  summary=$(cd "$work" && run "ru_RU.$charset" summary kat.dat | iconv -f "$charset" -t UTF-8)
  [ "$summary" = "kat.dat: 2 записи, 7 байт, с 01.02.2011 по 01.02.2011, 2 различных имени
  txt: 1 запись, 7 байт
  (нет): 1 запись, 0 байт" ] || fail "summary in Russian under ru_RU.$charset: $summary"
  status=0
  faults=$(cd "$work" && run "ru_RU.$charset" check kat.dat) || status=$?
  [ "$status" = 1 ] || fail "check of a damaged catalogue under ru_RU.$charset: status $status"
  [ "$(iconv -f "$charset" -t UTF-8 <<<"$faults")" = \
    "kat.dat: запись 1 на байте 0: одни нули, как сбой питания может оставить добавление
kat.dat: записи с 3 по 4, с байта 40: одни нули, как сбой питания может оставить добавление" ] ||
    fail "check in Russian under ru_RU.$charset: $faults"
done

status=0
errors=$(run ru_RU.UTF-8 --help extra) || status=$?
[ "$status" = 2 ] || fail "exit status 2 for an extra operand"
[ "$errors" = "vestilon: лишний операнд «extra»
Подробнее: «vestilon --help»." ] || fail "the error in Russian: $errors"

[ "$(run C.UTF-8 --help | head -n 1)" = "Usage: vestilon [--]" ] || fail "English under C.UTF-8"

# The dialogue is the same whatever the language of messages.
answers=$'\n0\nY\n'
[ "$(run ru_RU.UTF-8 <<<"$answers")" = "$(run C.UTF-8 <<<"$answers")" ] ||
  fail "the dialogue under a ru locale"

if ! command -v xgettext >/dev/null || ! command -v msgcmp >/dev/null; then
  echo "messages passed; whether every text is translated skipped: no xgettext or msgcmp (the package gettext)"
  exit 77
fi
# The plural texts as xgettext reads ngettext's: the singular and the plural, its first two
# arguments.
xgettext --language=C++ --from-code=UTF-8 --keyword=Translated --keyword=Message \
  --keyword=MessageIn1251 --keyword=Marked --keyword=MarkedPlural:1,2 \
  --keyword=PluralMessage:1,2 --keyword=PluralMessageIn1251:1,2 \
  -o "$work/vestilon.pot" "$source"/src/*.cpp
msgcmp "$source/po/ru.po" "$work/vestilon.pot" || fail "texts without a Russian translation"
echo "messages passed"

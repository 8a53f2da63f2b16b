#!/usr/bin/env bash
# The program in a real terminal (tmux): a UTF-8 session that creates a catalogue with a Cyrillic
# name, edits an answer with the cursor keys and a Backspace over a Cyrillic letter, takes one
# from the history and completes a file name (when built with line editing), lists the catalogue
# and checks the screen column for column; then the same road in the C locale, where the console
# is raw Windows-1251 and reading is plain; a session with no locale set at all, which is shown
# UTF-8, finds the last session's answers in its history and ends at a Ctrl-D; and line editing
# in a KOI8-R locale made for the test.
#
#   terminal_test.sh BINARY LINE_EDITING(ON|OFF)
set -euo pipefail

binary=$1
line_editing=$2
# shellcheck source=tests/tmux_session.sh
source "$(dirname "$0")/tmux_session.sh" test

keys() { tmux -L "$socket" send-keys -t test "$@"; }
text() { tmux -L "$socket" send-keys -t test -l "$1"; }
# Waits until the screen's last non-empty line ends with the text.
wait_for() {
  for _ in $(seq 200); do
    if screen | grep -v '^$' | tail -n 1 | grep -qF -- "$1"; then return 0; fi
    sleep 0.05
  done
  fail "waited for: $1"
}
answer() {
  text "$1"
  keys Enter
}
# start FOLDER [VARIABLE=VALUE...]: the program in $work/FOLDER, in an environment without any
# locale variable but those given, and with its history kept under $work/state.
start() {
  local folder=$1
  shift
  mkdir -p "$work/$folder"
  tmux -L "$socket" new-session -d -s test -x 100 -y 60 -c "$work/$folder" \
    "env -u LANG -u LC_ALL -u LC_CTYPE -u LC_MESSAGES XDG_STATE_HOME='$work/state' $* '$binary'; echo exited \$?; sleep 60"
}
stop() { tmux -L "$socket" kill-server; }
# The record readme.txt, 1.2.2011, 512 bytes, and no more, at prompts told apart by their ASCII
# ends (the screen of a C or KOI8-R session shows no Cyrillic).
enter_ascii_record() {
  wait_for ":"
  answer readme.txt
  wait_for '"dd.mm.yyyy":'
  answer 1.2.2011
  wait_for ":"
  answer 512
  wait_for "(Y/N):"
  answer n
}
# The column (in characters) at which text $2 starts on the screen line that begins with $1.
column_of() {
  local line
  line=$(screen | grep -F -- "$1" | grep -F -- "$2" | head -n 1)
  [[ $line == "$1"* ]] || fail "no line begins with '$1'"
  local before=${line%%"$2"*}
  echo "${#before}"
}

# ---- UTF-8 --------------------------------------------------------------------------------------
export LC_ALL=C.UTF-8
start C.UTF-8 LC_ALL=C.UTF-8
wait_for "Нажмите Enter для продолжения..."
keys Enter
wait_for "Ваш выбор?:"
# An empty answer to a number's prompt: the prompt is shown again.
keys Enter
wait_for "Ваш выбор?:"
[ "$(screen | grep -cxF "Ваш выбор?:")" = 2 ] || fail "the prompt again after an empty answer"
answer 1
wait_for "Введите имя каталога:"
answer "каталог.dat"
wait_for "Введите полное имя файла:"
if [ "$line_editing" = ON ]; then
  # "фаил.txt" mended to "файл.txt": back over "л.txt", Backspace over "и", then "й".
  text "фаил.txt"
  keys Left Left Left Left Left BSpace
  text "й"
  keys Enter
else
  answer "файл.txt"
fi
wait_for "Введите дату в формате"
answer 1.2.2011
wait_for "Введите размер файла:"
answer 512
wait_for "Продолжить ввод? (Y/N):"
answer Y
wait_for "Введите полное имя файла:"
answer autoexec.bat
wait_for "Введите дату в формате"
if [ "$line_editing" = ON ]; then
  # Up through the answers given before (autoexec.bat, Y, 512) to 1.2.2011, mended at Home and
  # after the dot into 31.02.2011.
  keys Up Up Up Up Home
  text "3"
  keys Right Right
  text "0"
  keys End Enter
else
  answer 31.02.2011
fi
wait_for "Введите размер файла:"
answer 1536
wait_for "Продолжить ввод? (Y/N):"
answer н
wait_for "Ваш выбор?:"
answer 3
wait_for "Введите имя каталога:"
if [ "$line_editing" = ON ]; then
  # Completed without a blank after it: the name is that of the catalogue, not a new one.
  text "катал"
  keys Tab Enter
else
  answer "каталог.dat"
fi
wait_for "Ваш выбор?:"
answer 2
wait_for "Ваш выбор?:"

screen | grep -qxF "Главное меню:" || fail "the main menu's heading"
screen | grep -qxF "  6 - Найти файлы с одинаковыми расширениями" || fail "the catalogue menu"
screen | grep -qxF "  1) файл.txt    01.02.2011   512  b" || fail "the first listing line"
screen | grep -qxF "  2) autoexec.bat31.02.2011  1.50 Kb" || fail "the second listing line"
# The 12-column name field: both dates start in column 17 (from 0), both units in column 33.
[ "$(column_of "  1) " "01.02.2011")" = 17 ] || fail "the first date's column"
[ "$(column_of "  2) " "31.02.2011")" = 17 ] || fail "the second date's column"
[ "$(column_of "  1) " "  b")" = 33 ] || fail "the bytes unit's column"
[ "$(column_of "  2) " " Kb")" = 33 ] || fail "the kilobytes unit's column"

answer 0
wait_for "Вы действительно хотите выйти? (Y/N):"
answer Д
wait_for "exited 0"
[ -f "$work/C.UTF-8/каталог.dat" ] || fail "the catalogue under its UTF-8 name"
[ "$(stat -c %s "$work/C.UTF-8/каталог.dat")" = 40 ] || fail "two records in the catalogue"
[ "$(ls "$work/C.UTF-8")" = "каталог.dat" ] || fail "no other file than the catalogue"
stop

# ---- C: raw Windows-1251, plain reading ---------------------------------------------------------
# A terminal in the C locale shows only the ASCII part of the Windows-1251 texts; the prompts are
# told apart by their ASCII ends (capture-pane drops trailing blanks).
export LC_ALL=C
start C LC_ALL=C
wait_for "Enter"
keys Enter
wait_for "?:"
answer 1
wait_for ":"
answer kat.dat
enter_ascii_record
wait_for "?:"
answer 3
wait_for ":"
answer kat.dat
wait_for "?:"
answer 2
wait_for "?:"
screen | grep -qF "  1) readme.txt  01.02.2011   512  b" || fail "the listing in the C locale"
answer 0
wait_for "(Y/N):"
answer Y
wait_for "exited 0"
[ "$(stat -c %s "$work/C/kat.dat")" = 20 ] || fail "the record in the C locale"
stop

# ---- No locale set: shown as UTF-8; the history of the sessions before; Ctrl-D ---------------
export LC_ALL=C.UTF-8  # for this script's own reading of the screen
start unset
wait_for "Нажмите Enter для продолжения..."
keys Enter
wait_for "Ваш выбор?:"
if [ "$line_editing" = ON ]; then
  keys Up
  wait_for "Ваш выбор?: Д"  # the last answer of the UTF-8 session
  keys C-u
  [ "$(stat -c %a "$work/state/vestilon/history")" = 600 ] || fail "a private history file"
fi
keys C-d
wait_for "exited 1"
# The report starts on a line of its own, not after the prompt.
screen | grep -qx "Exception EInOutError in module vestilon at 00000000\." ||
  fail "the report on a new line"
stop

# ---- KOI8-R: line editing in a locale made for the test ------------------------------------------
if [ "$line_editing" != ON ]; then
  echo "terminal sessions passed (built without line editing)"
  exit 0
fi
mkdir -p "$work/locales"
if ! localedef -i ru_RU -f KOI8-R "$work/locales/ru_RU.KOI8-R" >/dev/null 2>&1; then
  echo "terminal sessions passed; KOI8-R skipped: localedef cannot make ru_RU.KOI8-R (the package locales brings it)"
  exit 77
fi
# The screen (UTF-8) cannot show KOI8-R: the prompts are told apart by their ASCII ends.
start koi8 LOCPATH="$work/locales" LC_ALL=ru_RU.KOI8-R
wait_for "Enter"
keys Enter
wait_for "?:"
answer 1
wait_for ":"
# "ab.dat" mended to "abX.dat" with the cursor keys, which must not become part of the name.
text "ab.dat"
keys Left Left Left Left
text "X"
keys Enter
enter_ascii_record
wait_for "?:"
answer 0
wait_for "(Y/N):"
answer Y
wait_for "exited 0"
[ "$(ls "$work/koi8")" = "abX.dat" ] || fail "the name mended in KOI8-R: $(ls "$work/koi8")"
[ "$(stat -c %s "$work/koi8/abX.dat")" = 20 ] || fail "the record in KOI8-R"
echo "terminal sessions passed"

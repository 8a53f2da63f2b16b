#!/usr/bin/env bash
# Every count on the command line agrees with its noun: in Russian the three forms of its
# plural rule (1 and 21 запись, 2 and 22 записи, 5, 11 and 25 записей), in English the singular
# for 1 alone. The counts are made real: catalogues of N records, folders of N files.
#
#   plurals_test.sh BINARY LOCALE_FOLDER
set -euo pipefail
export LC_ALL=C.UTF-8

binary=$(realpath "$1")
catalogues=$2
# shellcheck source=tests/russian_locale.sh
source "$(dirname "$0")/russian_locale.sh"
needs_catalogues "$catalogues"
needs_russian UTF-8
# run LOCALE ARGUMENT...: standard output and error of the program in $work/run.
run() {
  local locale=$1
  shift
  (cd "$work/run" && env -i PATH="$PATH" LOCPATH="$work" LC_ALL="$locale" "$binary" "$@" 2>&1)
}
# catalogue N: kat.dat in $work/run with N records f1.txt ... fN.txt of 1 byte each.
catalogue() {
  local i cards=
  for i in $(seq "$1"); do cards+="n: f$i.txt"$'\r\n'"d: 01.02.2011"$'\r\n'"s: 1 b"$'\r\n\r\n'; done
  rm -f "$work/run/kat.dat"
  printf %s "$cards" | run C import - kat.dat >/dev/null || fail "import of $1 cards"
}
# folder NAME N PREFIX SUFFIX: $work/run/NAME with N empty files PREFIX1SUFFIX ... PREFIXNSUFFIX.
folder() {
  local i
  rm -rf "${work:?}/run/$1"
  mkdir "$work/run/$1"
  for i in $(seq "$2"); do : >"$work/run/$1/$3$i$4"; done
  touch -d '2011-02-01 12:00' "$work/run/$1"/*
}
# expect WHAT EXPECTED ACTUAL
expect() {
  [ "$2" = "$3" ] || fail "$1: expected
$2
got
$3"
}
mkdir "$work/run"

# Each count with the form Russian gives it: 0 for 1, 21, ...; 1 for 2 to 4, 22 to 24, ...;
# 2 for 5 to 20, 25 to 30, ... and for 0.
record=(запись записи записей)
file=(файл файла файлов)
name=(имя имени имён)
byte=(байт байта байт)
distinct=(различное различных различных)
removed=(удалена удалено удалено)      # of a record
added=(добавлена добавлено добавлено) # of a record
recorded=(записан записано записано)   # of a file
skipped=(пропущен пропущено пропущено) # of a file
deleted=(удалён удалено удалено)       # of a file
lacking=("с символом, которого" "с символами, которых" "с символами, которых")
last=(последний последние последние)
entry=(элемент элемента элементов)        # of an extension
placed=(размещён размещены размещено)     # of an entry
while read -r n form; do
  catalogue "$n"
  expect "summary of $n records" \
    "kat.dat: $n ${record[form]}, $n ${byte[form]}, с 01.02.2011 по 01.02.2011, $n ${distinct[form]} ${name[form]}
  txt: $n ${record[form]}, $n ${byte[form]}" "$(run ru_RU.UTF-8 summary kat.dat)"
  expect "no record $((n + 1)) of $n" "vestilon: kat.dat: такой записи нет: в каталоге $n ${record[form]}" \
    "$(run ru_RU.UTF-8 delete kat.dat $((n + 1)) || true)"
  # shellcheck disable=SC2046 # the numbers 1 to n, each an operand
  expect "delete -v of $n records" "vestilon: kat.dat: ${removed[form]} $n ${record[form]}" \
    "$(run ru_RU.UTF-8 delete -v kat.dat $(seq "$n"))"

  folder disk "$n" f .txt
  for i in $(seq "$n"); do : >"$work/run/disk/longer_name$i.text"; done
  rm -f "$work/run/disk.dat"
  # A new catalogue: the long names are kept in its extension only, and counted so.
  expect "scan of $n files and $n long names" \
    "vestilon: scan: ${recorded[form]} $n ${file[form]}, ${skipped[form]} $n ${file[form]} ($n ${name[form]} не в форме 8.3), $n ${file[form]} только в расширении каталога" \
    "$(run ru_RU.UTF-8 scan disk disk.dat)"
  expect "summary of $n files kept in the extension only" \
    "disk.dat: $n ${record[form]}, 0 байт, с 01.02.2011 по 01.02.2011, $n ${distinct[form]} ${name[form]}, $n ${file[form]} только в расширении каталога, 0 байт" \
    "$(run ru_RU.UTF-8 summary disk.dat | head -n 1)"
  expect "delete -v of $n files kept in the extension only" \
    "vestilon: disk.dat: ${deleted[form]} $n ${file[form]}" \
    "$(run ru_RU.UTF-8 delete -v --match='longer*' disk.dat)"
  # Cut back by hand to its first record: the extension's n entries of the others are not placed.
  folder cut $((n + 1)) f .txt
  rm -f "$work/run/cut.dat"
  run ru_RU.UTF-8 scan cut cut.dat >/dev/null 2>&1
  truncate -s 20 "$work/run/cut.dat"
  expect "check of an extension with $n entries not placed" \
    "cut.dat.vxt: расходится со своим каталогом, $n ${entry[form]} не ${placed[form]}" \
    "$(run ru_RU.UTF-8 check cut.dat || true)"
  : >"$work/run/old.dat"
  rm -f "$work/run/old.dat.vxt"
  # An update writes the extension too, which keeps the long names.
  expect "scan --update adding $n records" \
    "vestilon: scan: ${added[form]} $n ${record[form]}, удалено 0 записей, изменено 0 записей
vestilon: scan: ${recorded[form]} $n ${file[form]}, ${skipped[form]} $n ${file[form]} ($n ${name[form]} не в форме 8.3), $n ${file[form]} только в расширении каталога" \
    "$(run ru_RU.UTF-8 scan --update disk old.dat)"
  folder lacking "$n" 'ü' .txt
  rm -f "$work/run/lacking.dat"
  expect "scan of $n names with a character Windows-1251 lacks" \
    "vestilon: scan: записано 0 файлов, ${skipped[form]} $n ${file[form]} ($n ${name[form]} ${lacking[form]} нет в Windows-1251), $n ${file[form]} только в расширении каталога" \
    "$(run ru_RU.UTF-8 scan lacking lacking.dat || true)"
  if [ "$n" -lt 20 ]; then # a last record cut short is 1 to 19 bytes
    head -c "$n" /dev/urandom | tr '\0' x >"$work/run/torn.dat"
    expect "check of $n bytes" "torn.dat: ${last[form]} $n ${byte[form]}, с байта 0, — не целая запись" \
      "$(run ru_RU.UTF-8 check torn.dat || true)"
  fi
done <<'EOF'
1 0
2 1
5 2
11 2
21 0
22 1
25 2
EOF

# The total of several catalogues: f1.txt is in both, one distinct name.
catalogue 1
mv "$work/run/kat.dat" "$work/run/one.dat"
catalogue 21
expect "summary's total in Russian" "итого: 22 записи, 22 байта, с 01.02.2011 по 01.02.2011, 21 различное имя
  txt: 22 записи, 22 байта" "$(run ru_RU.UTF-8 summary one.dat kat.dat | tail -n 2)"

# English: the singular for 1 alone.
catalogue 1
expect "summary of 1 record in English" "kat.dat: 1 record, 1 byte, 01.02.2011 to 01.02.2011, 1 distinct name
  txt: 1 record, 1 byte" "$(run C.UTF-8 summary kat.dat)"
expect "delete -v of 1 record in English" "vestilon: kat.dat: 1 record removed" "$(run C.UTF-8 delete -v kat.dat 1)"
catalogue 2
expect "summary of 2 records in English" "kat.dat: 2 records, 2 bytes, 01.02.2011 to 01.02.2011, 2 distinct names
  txt: 2 records, 2 bytes" "$(run C.UTF-8 summary kat.dat)"
printf x >"$work/run/torn.dat"
expect "check of 1 byte in English" "torn.dat: the last 1 byte, at byte 0, is no whole record" \
  "$(run C.UTF-8 check torn.dat || true)"
folder cut 2 f .txt
rm -f "$work/run/cut.dat"
run C.UTF-8 scan cut cut.dat >/dev/null 2>&1
truncate -s 20 "$work/run/cut.dat"
expect "check of 1 entry not placed in English" \
  "cut.dat.vxt: out of step with its catalogue, 1 entry not placed" \
  "$(run C.UTF-8 check cut.dat || true)"
echo "plurals passed"

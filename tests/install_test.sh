#!/usr/bin/env bash
# The program speaks Russian where it was installed, into any prefix, and in its build's own
# folder, with no variable pointing it at its messages.
#
#   install_test.sh CMAKE BUILD_FOLDER
set -euo pipefail
cmake=$1
build=$2
# shellcheck source=tests/russian_locale.sh
source "$(dirname "$0")/russian_locale.sh"
needs_catalogues "$build/locale"
needs_russian UTF-8
"$cmake" --install "$build" --prefix "$work/some/prefix" >/dev/null
# russian PROGRAM ARGUMENT...: its standard output and error, in Russian and a clean environment.
russian() {
  (cd "$work" && env -i PATH="$PATH" LOCPATH="$work" LC_ALL=ru_RU.UTF-8 "$@" 2>&1) || true
}
for program in "$work/some/prefix/bin/vestilon" "$build/vestilon"; do
  [ "$(russian "$program" --help | head -n 1)" = "Использование: vestilon [--]" ] ||
    fail "$program --help in Russian: $(russian "$program" --help | head -n 1)"
  [ "$(russian "$program" add x.dat toolong123.txt 1.1.2001 1 | head -n 1)" = \
    "vestilon: имя должно быть в форме 8.3" ] || fail "$program add: a command's error in Russian"
done
echo "install passed"

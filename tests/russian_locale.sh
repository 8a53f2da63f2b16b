# shellcheck shell=bash
# Sourced by the tests of the Russian messages: a scratch folder removed at the end ($work),
# fail MESSAGE, and skips (exit 77, said) where the build has no message catalogues or
# localedef cannot make the locales the tests need.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $1"
  exit 1
}
# needs_catalogues FOLDER: the build's message catalogues are there.
needs_catalogues() {
  if [ ! -f "$1/ru/LC_MESSAGES/vestilon.mo" ]; then
    echo "built without message catalogues (no msgfmt): skipped"
    exit 77
  fi
}
# needs_russian CHARSET...: makes ru_RU.CHARSET in $work, for LOCPATH.
needs_russian() {
  local charset
  for charset in "$@"; do
    if ! localedef -i ru_RU -f "$charset" "$work/ru_RU.$charset" >/dev/null 2>&1; then
      echo "localedef cannot make ru_RU.$charset (the package locales brings it): skipped"
      exit 77
    fi
  done
}

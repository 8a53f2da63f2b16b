#!/usr/bin/env bash
# The manual pages render without a warning, and mandoc's lint has no message at all, not even
# of style; without mandoc the test ends as skipped (status 77) once groff has passed.
#   man_test.sh PAGE...
set -euo pipefail
status=0
for page in "$@"; do
  warnings=$(groff -t -man -ww -z -K utf8 -Tutf8 "$page" 2>&1)
  if command -v mandoc >/dev/null; then
    warnings+=$(mandoc -T lint "$page" 2>&1 || true)
  fi
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
done
[ $status = 0 ] || exit $status
if ! command -v mandoc >/dev/null; then
  echo "manual pages render cleanly in groff; mandoc is not installed: its lint skipped"
  exit 77
fi
echo "manual pages render cleanly"


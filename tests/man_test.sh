#!/usr/bin/env bash
# The manual pages render without a warning, and mandoc's lint has no message at all, not even
# of style.
#   man_test.sh PAGE...
set -euo pipefail
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z -K utf8 -Tutf8 "$page" 2>&1)
  if command -v mandoc >/dev/null; then
    warnings+=$(mandoc -T lint "$page" 2>&1 || true)
  fi
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
done
[ $status = 0 ] && echo "manual pages render cleanly"
exit $status

#!/usr/bin/env bash
# The bash completion: commands, each command's options, --format's values, and file and folder
# names where operands go.
#   completion_test.sh COMPLETION_SCRIPT
set -euo pipefail
# shellcheck source=/dev/null
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir disk
touch kat.dat kat.txt
fail() {
  echo "FAIL: $1"
  exit 1
}
# complete WORD...: the completions of the last word.
complete_words() {
  COMP_WORDS=(vestilon "$@")
  COMP_CWORD=$#
  _vestilon
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
[ "$(complete_words "")" = "-- --help --version add delete export find import list report scan " ] ||
  fail "the commands: $(complete_words "")"
[ "$(complete_words li)" = "list " ] || fail "a command's start"
[ "$(complete_words list --)" = "--format= --help " ] || fail "list's options"
[ "$(complete_words import --f)" = "--force " ] || fail "import's options"
[ "$(complete_words scan --r)" = "--recursive " ] || fail "scan's options"
[ "$(complete_words list --format=j)" = "--format=json " ] || fail "the formats"
[ "$(complete_words list ka)" = "kat.dat kat.txt " ] || fail "catalogue names"
[ "$(complete_words scan "")" = "disk " ] || fail "scan's folder"
[ "$(complete_words scan disk ka)" = "kat.dat kat.txt " ] || fail "scan's catalogue"
echo "completion passed"

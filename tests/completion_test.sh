#!/usr/bin/env bash
# The bash completion: commands, each command's options, --format's values, and file and folder
# names where operands go; the lists come from the program's own --help. First with the words
# filled in as bash splits them, then in a real interactive bash with the bash-completion
# package, in tmux: without either, the test ends as skipped (status 77) and says which is missing.
#   completion_test.sh COMPLETION_SCRIPT BINARY
set -euo pipefail
script=$1
binary=$2
PATH="$(dirname "$binary"):$PATH"
export PATH
# shellcheck source=/dev/null
source "$script"
work=$(mktemp -d)
socket=vestilon-completion-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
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
[ "$(complete_words "")" = "-- --help --version add check delete diff dups export find identify import label list missing report scan summary " ] ||
  fail "the commands: $(complete_words "")"
[ "$(complete_words li)" = "list " ] || fail "a command's start"
[ "$(complete_words label --)" = "--format= --help --note= --place= --tag= --untag= " ] ||
  fail "label's options: $(complete_words label --)"
[ "$(complete_words list --)" = "--format= --help --long " ] || fail "list's options: $(complete_words list --)"
[ "$(complete_words import -)" = "--force --help -f " ] || fail "import's options"
[ "$(complete_words scan --r)" = "--recursive " ] || fail "scan's options"
[ "$(complete_words list --format=j)" = "--format=json " ] || fail "the formats, one word"
[ "$(complete_words list --format = j)" = "json " ] || fail "the formats, split at ="
[ "$(complete_words list --format =)" = "csv json text " ] || fail "the formats after ="
[ "$(complete_words list --format = json ka)" = "kat.dat kat.txt " ] || fail "after a format"
[ "$(complete_words find --format=c)" = "--format=csv " ] || fail "find's formats"
[ "$(complete_words list ka)" = "kat.dat kat.txt " ] || fail "catalogue names"
[ "$(complete_words scan "")" = "disk kat.dat kat.txt " ] || fail "scan's folder, or image"
[ "$(complete_words scan --date=b)" = "--date=birth " ] || fail "scan's dates"
[ "$(complete_words scan --date =)" = "birth modification " ] || fail "scan's dates after ="
[ "$(complete_words scan disk ka)" = "kat.dat kat.txt " ] || fail "scan's catalogue"
[ "$(complete_words missing kat.dat --from=ka)" = "--from=kat.dat --from=kat.txt " ] ||
  fail "missing's other catalogues: $(complete_words missing kat.dat --from=ka)"
[ "$(complete_words missing kat.dat --from = ka)" = "kat.dat kat.txt " ] || fail "--from after ="
[ "$(complete_words dups --u)" = "--unique " ] || fail "dups' questions"

bash_completion=/usr/share/bash-completion/bash_completion
missing=()
command -v tmux >/dev/null || missing+=("tmux is not installed")
[ -f "$bash_completion" ] || missing+=("no $bash_completion (the package bash-completion)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "completion of the words passed; the interactive bash skipped: $(IFS=';' && echo "${missing[*]}")"
  exit 77
fi
rm kat.txt
tmux -L "$socket" new-session -d -s test -x 120 -y 30 -c "$work" \
  "env -i HOME='$work' HISTFILE=/dev/null TERM=xterm PATH='$PATH' bash --norc --noprofile -i"
keys() { tmux -L "$socket" send-keys -t test "$@"; }
# The line being typed, without trailing blanks, and where the cursor stands on it, which tells
# whether the completion added a blank.
line() { tmux -L "$socket" capture-pane -t test -p | grep -v '^$' | tail -n 1; }
cursor() { tmux -L "$socket" display -p -t test '#{cursor_x}'; }
keys "PS1='$ '; source '$bash_completion'; source '$script'; clear" Enter
sleep 0.5
# type TEXT EXPECTED: types TEXT and a Tab, waits for the line to show EXPECTED, then clears it.
type_and_tab() {
  keys -l "$1"
  keys Tab
  for _ in $(seq 50); do
    local expected="\$ $2"
    if [ "$(line)" = "${expected% }" ] && [ "$(cursor)" = "${#expected}" ]; then
      keys C-u
      return 0
    fi
    sleep 0.1
  done
  fail "interactive: '$1' then Tab shows '$(line)', not '\$ $2'"
}
type_and_tab "vestilon sc" "vestilon scan "
type_and_tab "vestilon scan --rec" "vestilon scan --recursive "
type_and_tab "vestilon list --for" "vestilon list --format="
type_and_tab "vestilon list --format=j" "vestilon list --format=json "
type_and_tab "vestilon list --format=json ka" "vestilon list --format=json kat.dat "
type_and_tab "vestilon scan di" "vestilon scan disk/"
type_and_tab "vestilon scan --date=m" "vestilon scan --date=modification "
echo "completion passed, and in an interactive bash"

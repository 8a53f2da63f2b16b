# shellcheck shell=bash
# Sourced by the tests that drive the program in a real terminal: skips the test (status 77)
# without tmux, makes the work folder $work and names a tmux server of the test's own, $socket,
# both removed at exit; screen prints the session's screen, fail says why and shows it.
#
#   source tmux_session.sh NAME
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
socket="vestilon-$1-$$"
# A test may leave folders it made unreadable.
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; chmod -R u+rwx "$work"; rm -rf "$work"' EXIT

screen() { tmux -L "$socket" capture-pane -t test -p; }
fail() {
  echo "FAIL: $1"
  screen 2>/dev/null || true
  exit 1
}

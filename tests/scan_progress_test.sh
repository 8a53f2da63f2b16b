#!/usr/bin/env bash
# scan's progress in a real terminal (tmux): on a tree that takes seconds (each file's statx
# slowed by the fault shim), the count is shown on one line rewritten in place, cleared before
# a message about a folder that cannot be read and at the end, so that no message is glued to
# it; with standard error a file, no count at all; the count is of regular files alone.
#
#   scan_progress_test.sh BINARY FAULT_SHIM
set -euo pipefail
binary=$1
shim=$2
# shellcheck source=tests/tmux_session.sh
source "$(dirname "$0")/tmux_session.sh" progress
chmod 755 "$work"
mkdir "$work/disk" "$work/disk/zzz"
(cd "$work/disk" && for i in $(seq 4000); do : >"f$i.txt"; done)
chmod 000 "$work/disk/zzz"  # the walk's last entry, a folder that cannot be listed
as_user=()
# Permissions do not hold root back: the scans run as nobody there, from copies of the binary
# and the shim in the work folder, which everyone can enter: the build may lie where nobody
# can reach it (a checkout in root's home).
if [ "$(id -u)" = 0 ]; then
  mkdir "$work/bin"
  cp "$binary" "$work/bin/vestilon"
  cp "$shim" "$work/bin/fault_shim.so"
  binary=$work/bin/vestilon
  shim=$work/bin/fault_shim.so
  chmod -R o+rwX "$work"
  chmod 000 "$work/disk/zzz"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
slow=(env LD_PRELOAD="$shim" VESTILON_DELAY_US=500)

# Standard error a file: no count.
(cd "$work" && "${as_user[@]}" "${slow[@]}" "$binary" scan -r disk file.dat 2>"$work/err.txt") &&
  fail "a folder that cannot be read did not end with status 1"
expected=$'vestilon: disk/zzz: Permission denied\nvestilon: scan: 4000 recorded, 0 skipped, 1 not read'
[ "$(cat "$work/err.txt")" = "$expected" ] || fail "standard error a file: $(cat -A "$work/err.txt")"

tmux -L "$socket" new-session -d -s test -x 100 -y 20 -c "$work" \
  "${as_user[*]} ${slow[*]} '$binary' scan -r disk tty.dat; echo status \$?; sleep 30"
seen=
for _ in $(seq 200); do
  if screen | grep -qE '^scan: [0-9]+ files'; then seen=yes; fi
  screen | grep -q '^status' && break
  sleep 0.05
done
[ -n "$seen" ] || fail "no count shown while the scan ran"
expected=$'vestilon: disk/zzz: Permission denied\nvestilon: scan: 4000 recorded, 0 skipped, 1 not read\nstatus 1'
[ "$(screen | grep -v '^$')" = "$expected" ] || fail "the count was not cleared"

# The count is of regular files, as the last line's: among as many symbolic links (and as many
# statx calls again) it never passes their number. Each statx takes a millisecond more, so the
# 2048th file comes after two seconds, whatever the machine's speed, and its count is shown.
mkdir "$work/mixed"
(cd "$work/mixed" && for i in $(seq 3000); do
  : >"f$i.txt"
  ln -s "f$i.txt" "l$i.txt"
done)
tmux -L "$socket" kill-session -t test
tmux -L "$socket" new-session -d -s test -x 100 -y 20 -c "$work" \
  "${as_user[*]} env LD_PRELOAD='$shim' VESTILON_DELAY_US=1000 '$binary' scan mixed mixed.dat; echo status \$?; sleep 30"
most=0
for _ in $(seq 1200); do
  shown=$(screen | sed -n 's/^scan: \([0-9]*\) files.*/\1/p')
  if [ -n "$shown" ] && [ "$shown" -gt "$most" ]; then most=$shown; fi
  screen | grep -q '^status' && break
  sleep 0.05
done
[ "$(screen | grep -v '^$')" = $'vestilon: scan: 3000 recorded, 0 skipped\nstatus 0' ] ||
  fail "the scan among links did not end as it should"
[ "$most" -gt 0 ] || fail "no count shown among links"
[ "$most" -le 3000 ] || fail "the count $most passed the 3000 regular files: links were counted"
echo "progress passed"

#!/usr/bin/env bash
# The progress line of a run in stream mode: with standard error a terminal
# (tmux) it shows on one row, updates in place while the letters print and
# is erased at the end; with standard error a file nothing of it is written.
# The screen text and the printed bytes are the same either way.
# usage: progress.sh KORVAL-BINARY SOURCE-DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "${2:-.}" && pwd)
source "$src/tests/e2e/lib/datatable.bash"
d=$(mktemp -d)
T=(tmux -L "korval-progress-$$" -f /dev/null)
trap '"${T[@]}" kill-server >/dev/null 2>&1; [ -n "${KEEP:-}" ] || rm -rf "$d"' EXIT
failed=0
fail() {
    echo "FAIL $1"
    failed=1
}
cd "$d" || exit 1
{
    printf 'DATA\r\n5\r\n50\r\nDear &TRIM(NAME)+%s\r\n' "','"
    for ((i = 1; i < 10; i++)); do
        # Each line also builds (and throws away) a long text, so that a
        # letter takes a while however fast the rest of the merge gets.
        printf ' &SUBSTR(SPACE(60000),1,0) line %d to &TRIM(NAME), and it goes on.\r\n' "$i"
    done
} >LONG.LTR
printf 'LONG\r.T.\r' >answers

# run NAME: korval over DATA.DBF in a fresh folder, stderr to a file; the
# time it took, in milliseconds, in $took.
run() {
    mkdir -p "$1" && cp LONG.LTR DATA.DBF "$1/" && write_work_table "$1/KORVAL.DBF"
    local t0=${EPOCHREALTIME/./}
    (cd "$1" && timeout 50 "$bin" --printer out.prn <../answers >screen.txt 2>stderr)
    local st=$?
    [ "$st" = 0 ] || fail "run $1: status $st; stderr: $(head -c 300 "$1/stderr")"
    took=$(((${EPOCHREALTIME/./} - t0) / 1000))
}

# Enough records for a run of about 3 seconds on this build and machine
# (at most 99,999: the record number field has five digits).
write_customers DATA.DBF 1000
run calibrate
n=$((1000 * 3000 / (took > 0 ? took : 1)))
((n < 1000)) && n=1000
((n > 99999)) && n=99999
write_customers DATA.DBF "$n"

run file
((took > 1000)) || echo "note: the run took only $took ms"
[ ! -s file/stderr ] || fail "standard error as a file holds: $(head -c 200 file/stderr | od -c | head -3)"

# The same run with standard error the tmux terminal.
mkdir -p tty && cp LONG.LTR DATA.DBF tty/ && write_work_table tty/KORVAL.DBF
cat >tty/run.sh <<EOF
cd '$d/tty' || exit 1
'$bin' --printer out.prn <../answers >screen.txt
echo \$? > status.tmp; mv status.tmp status
exec sleep 600
EOF
"${T[@]}" new-session -d -s run -x 100 -y 10 "bash '$d/tty/run.sh'" || {
    echo "FAIL cannot start tmux"
    exit 1
}
"${T[@]}" set -g status off >/dev/null
re="^korval: record ([0-9]+) of $n, ([0-9]+) letters, ([0-9]+)/s\$"
seen=() i=0
while [ ! -e tty/status ] && ((i++ < 1000)); do
    pane=$("${T[@]}" capture-pane -p -t run)
    rows=$(grep -c 'korval' <<<"$pane")
    line=$(grep 'korval' <<<"$pane")
    if ((rows > 1)); then
        fail "the progress line takes $rows rows:"$'\n'"$pane"
        break
    elif ((rows == 1)); then
        if [[ $line =~ $re ]]; then
            r=${BASH_REMATCH[1]} l=${BASH_REMATCH[2]}
            ((r >= 1 && r <= n && l == r - 1)) || fail "progress line '$line' does not add up"
            [[ " ${seen[*]} " == *" $r "* ]] || seen+=("$r")
        else
            fail "progress line '$line' is not as expected"
            break
        fi
    fi
    sleep 0.05
done
[ -e tty/status ] || { sleep 2; [ -e tty/status ]; } || fail "the run under tmux did not end"
[ "$(cat tty/status 2>/dev/null)" = 0 ] || fail "run under tmux: status $(cat tty/status 2>/dev/null)"
((${#seen[@]} >= 2)) || fail "the progress line was not seen updating (records seen: ${seen[*]:-none})"
pane=$("${T[@]}" capture-pane -p -t run)
[ -z "$(tr -d ' \n' <<<"$pane")" ] || fail "the terminal is not blank after the run:"$'\n'"$pane"
cmp -s file/screen.txt tty/screen.txt || fail "the screen text differs with standard error a terminal"
cmp -s file/out.prn tty/out.prn || fail "the printed bytes differ with standard error a terminal"

[ "$failed" = 0 ] && echo "progress: all passed (${#seen[@]} updates seen over $n records)"
exit "$failed"

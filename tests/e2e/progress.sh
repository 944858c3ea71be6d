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
# Each letter waits a twentieth of a second for a key that never comes
# (INKEY with a time, in a macro that prints nothing), so that a run of 60
# letters takes three seconds at least, however fast the machine is and
# however busy.
{
    printf 'DATA\r\n5\r\n50\r\nDear &TRIM(NAME)+%s &SUBSTR(STR(INKEY(0.05)),1,0)\r\n' "','"
    for ((i = 1; i < 10; i++)); do
        printf ' line %d to &TRIM(NAME), and it goes on.\r\n' "$i"
    done
} >LONG.LTR
n=60
write_customers DATA.DBF "$n"

# prepare NAME: a fresh folder with the files of the run, and its keyboard:
# the FIFO keys, held open here so that its input never ends, with the two
# answers in it.
prepare() {
    mkdir -p "$1" && cp LONG.LTR DATA.DBF "$1/" && write_work_table "$1/KORVAL.DBF"
    mkfifo "$1/keys"
    exec {hold}<>"$1/keys"
    printf 'LONG\r.T.\r' >&"$hold"
}

# The run with standard error a file.
prepare file
(cd file && timeout 120 "$bin" --printer out.prn <keys >screen.txt 2>stderr)
st=$?
[ "$st" = 0 ] || fail "run file: status $st; stderr: $(head -c 300 file/stderr)"
[ ! -s file/stderr ] || fail "standard error as a file holds: $(head -c 200 file/stderr | od -c | head -3)"

# The same run with standard error the tmux terminal.
prepare tty
cat >tty/run.sh <<EOF
cd '$d/tty' || exit 1
'$bin' --printer out.prn <keys >screen.txt
echo \$? > status.tmp; mv status.tmp status
exec sleep 600
EOF
"${T[@]}" new-session -d -s run -x 100 -y 10 "bash '$d/tty/run.sh'" || {
    echo "FAIL cannot start tmux"
    exit 1
}
"${T[@]}" set -g status off >/dev/null
re="^korval: record ([0-9]+) of $n, ([0-9]+) letters, ([0-9]+)/s\$"
seen=()
end=$((SECONDS + 120))
while [ ! -e tty/status ] && ((SECONDS < end)); do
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
[ -e tty/status ] || fail "the run under tmux did not end"
[ "$(cat tty/status 2>/dev/null)" = 0 ] || fail "run under tmux: status $(cat tty/status 2>/dev/null)"
((${#seen[@]} >= 2)) || fail "the progress line was not seen updating (records seen: ${seen[*]:-none})"
pane=$("${T[@]}" capture-pane -p -t run)
[ -z "$(tr -d ' \n' <<<"$pane")" ] || fail "the terminal is not blank after the run:"$'\n'"$pane"
cmp -s file/screen.txt tty/screen.txt || fail "the screen text differs with standard error a terminal"
cmp -s file/out.prn tty/out.prn || fail "the printed bytes differ with standard error a terminal"

[ "$failed" = 0 ] && echo "progress: all passed (${#seen[@]} updates seen over $n records)"
exit "$failed"

#!/usr/bin/env bash
# A long merge run in a real terminal (tmux, 80 x 25): Alt+C while letters
# print opens the QUIT prompt, I lets printing go on, Ctrl+S holds it until
# the next key, and Alt+C then Q ends the run in order: status 0, the
# terminal settings handed back, the work table complete on disk and the
# printed letters whole and in order.
# usage: merge_terminal.sh KORVAL-BINARY SOURCE-DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "${2:-.}" && pwd)
source "$src/tests/e2e/lib/datatable.bash"
d=$(mktemp -d)
export LC_ALL=C.UTF-8
T=(tmux -u -L "korval-merge-$$" -f /dev/null)
trap '"${T[@]}" kill-server >/dev/null 2>&1; [ -n "${KEEP:-}" ] || rm -rf "$d"' EXIT
failed=0
fail() {
    echo "FAIL $1"
    "${T[@]}" capture-pane -p -t run 2>/dev/null | sed 's/^/    | /'
    failed=1
}
screen() { "${T[@]}" capture-pane -p -t run; }
keys() { "${T[@]}" send-keys -t run "$@"; }
# highest: the highest letter number on the screen (0 for none).
highest() { screen | grep -o 'Dear Name[0-9]*' | tr -dc '0-9\n' | sort -n | tail -1 | grep . || echo 0; }
# wait_for WHAT COMMAND...: COMMAND succeeds within 30 seconds (a bound for
# a machine whose cores are all busy).
wait_for() {
    local what=$1 end=$((SECONDS + 30))
    shift
    until "$@"; do
        if ((SECONDS > end)); then
            fail "$what"
            return 1
        fi
        sleep 0.05
    done
}
prompt_shown() { [ "$(screen | head -1 | cut -c61-)" = "QUIT? (Q/A/I)" ]; }
prompt_gone() { ! screen | head -1 | grep -q 'QUIT?'; }
beyond() { [ "$(highest)" -gt "$1" ]; }
# still: the screen shows the same over half a second (while letters print
# it changes at every draw, 25 times a second).
still() {
    local a
    a=$(screen)
    sleep 0.5
    [ "$(screen)" = "$a" ]
}

# The fixture: an empty work table, 60,000 customers, and a letter of 3 head
# lines and 30 text lines, each with a macro that builds (and throws away) a
# long text, so that the run lasts many seconds however fast the rest is.
cd "$d" || exit 1
write_work_table KORVAL.DBF
write_customers DATA.DBF 60000
{
    printf 'DATA\r\n5\r\n50\r\nDear &TRIM(NAME)+%s\r\n' "','"
    for ((i = 1; i < 30; i++)); do
        printf ' &SUBSTR(SPACE(60000),1,0) this is line %d to &TRIM(NAME), and it goes on.\r\n' "$i"
    done
} >LONG.LTR
letter_lines=33
# The work table gets the date of the day it is written (the day may turn).
day() { date +"%y %m %d" | sed "s/\b0//g"; }
day_start=$(day)
cat >run.sh <<EOF
cd '$d' || exit 1
stty -g > before
'$bin' 2> stderr
echo \$? > status.tmp; mv status.tmp status
stty -g > after
exec sleep 600
EOF
"${T[@]}" new-session -d -s run -x 80 -y 25 "bash '$d/run.sh'" || {
    echo "FAIL cannot start tmux"
    exit 1
}
"${T[@]}" set -g status off >/dev/null

wait_for "no first question" eval 'screen | grep -q "LETTER TO BE MERGED?"' || exit 1
keys -l LONG
keys Enter
wait_for "no second question" eval 'screen | grep -q "CONDITION FOR PRINTING?"' || exit 1
keys -l .T.
keys Enter
wait_for "no letters printing" beyond 1 || exit 1

# Alt+C: the prompt, and nothing prints while it waits (looked at over
# half a second).
keys Escape c
wait_for "no QUIT prompt at column 60 of row 0" prompt_shown || exit 1
held=$(highest)
sleep 0.5
[ "$(highest)" = "$held" ] || fail "letters went on printing under the QUIT prompt"
keys i
wait_for "prompt still shown after I" prompt_gone
wait_for "printing did not go on after I" beyond "$held"

# Ctrl+S: output holds until the next key, which is used up.
keys C-s
wait_for "the screen did not come to rest after Ctrl+S" still
before=$(screen)
size=$(stat -c %s KORVAL.PRN)
sleep 0.7  # nothing may change meanwhile
[ "$(screen)" = "$before" ] || fail "the screen changed during the pause"
[ "$(stat -c %s KORVAL.PRN)" = "$size" ] || fail "the printer file grew during the pause"
held=$(highest)
keys x
wait_for "printing did not go on after the pause" beyond "$held"

keys Escape c
wait_for "no QUIT prompt the second time" prompt_shown
keys q
wait_for "korval did not end after Q" test -e after || exit 1
[ "$(cat status)" = 0 ] || fail "exit status $(cat status), expected 0"
cmp -s before after || fail "stty settings changed: $(cat before) -> $(cat after)"
[ ! -s stderr ] || fail "standard error: $(head -c 500 stderr)"

# The work table: one record per letter line, today's date, the end mark
# right after the last record, and nothing after it.
hdr() { od -An -tu1 -j "$1" -N "$2" KORVAL.DBF | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
read -r count <<<"$(od -An -tu4 -j 4 -N 4 KORVAL.DBF)"
read -r hlen <<<"$(od -An -tu2 -j 8 -N 2 KORVAL.DBF)"
read -r rlen <<<"$(od -An -tu2 -j 10 -N 2 KORVAL.DBF)"
[ "$count" = "$letter_lines" ] || fail "work table counts $count records, expected $letter_lines"
dated=$(hdr 1 3)
[ "$dated" = "$day_start" ] || [ "$dated" = "$(day)" ] || fail "work table dated '$dated', expected '$(day)'"
end=$((hlen + count * rlen))
[ "$(hdr "$end" 1)" = 26 ] || fail "no end mark after the last record (byte $end is '$(hdr "$end" 1)')"
[ "$(stat -c %s KORVAL.DBF)" = $((end + 1)) ] || fail "work table is $(stat -c %s KORVAL.DBF) bytes, expected $((end + 1))"
{ tail -c +$((hlen + 1)) KORVAL.DBF | head -c $((count * rlen)) | fold -b -w "$rlen"; echo; } | sed 's/^ //; s/ *$//' >records.txt
tr -d '\r' <LONG.LTR | diff - records.txt >/dev/null || fail "work table records are not the letter lines"

# The printed letters: 1, 2, 3, ... each once, none lost across the prompt
# and the pause.
grep -ao 'Dear Name[0-9]*' KORVAL.PRN | tr -dc '0-9\n' >printed.txt
n=$(wc -l <printed.txt)
[ "$n" -gt 1 ] && seq 1 "$n" | cmp -s - printed.txt || fail "printed letters out of order: $(head -c 200 printed.txt | tr '\n' ' ')"

[ "$failed" = 0 ] && echo "merge terminal: all passed"
exit "$failed"

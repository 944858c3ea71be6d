#!/usr/bin/env bash
# A printer command that takes 1 KB a second (a slow printer device) never
# stands between a key and the keyboard poll: while korval waits for the
# printer, Alt+C opens the QUIT prompt and Ctrl+S pauses, at once (the
# queued printer bytes still to go take minutes); Q then ends the run in
# order. In a real terminal (tmux).
# usage: slow_printer.sh KORVAL-BINARY SOURCE-DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "${2:-.}" && pwd)
tmp=$(mktemp -d)
source "$src/tests/e2e/lib/tmux.bash"
source "$src/tests/e2e/lib/datatable.bash"

# The printer: takes 100 bytes every tenth of a second into the file got,
# and all it gets at once when the file fast is there.
cat >"$tmp/reader.py" <<'PY'
import os, sys, time
with open('got', 'ab', 0) as f:
    while True:
        b = sys.stdin.buffer.read1(100 if not os.path.exists('fast') else 65536)
        if not b:
            break
        f.write(b)
        if not os.path.exists('fast'):
            time.sleep(0.1)
PY
mkdir -p "$tmp/slow"
"$(dirname "$bin")/korval_benchgen" "$tmp/slow" 2000 || fail slow "cannot write the data table"
PRINTER="|python3 $tmp/reader.py" start slow 100 30
q1='WHAT IS THE LETTER TO BE MERGED? '
q2='WHAT IS THE CONDITION FOR PRINTING? '
expect_row slow 3 "${q1% }"
typed slow BENCH
keys slow Enter
expect_row slow 4 "${q2% }"
typed slow .T.
keys slow Enter
# The 2,000 letters would print in a moment: while the run goes on and the
# printer has begun, korval waits for it.
printing() { [ -s "$tmp/slow/got" ] && ! ended slow; }
wait_until "$bound" printing || fail slow "the printer got nothing"
# changes: the screen shows something else within the bound.
changes() {
    local a
    a=$(screen slow)
    wait_until "$bound" eval '[ "$(screen slow)" != "$a" ]'
}
# still: the screen stays the same for a second.
still() {
    local a
    a=$(screen slow)
    sleep 1
    [ "$(screen slow)" = "$a" ]
}
ms() { echo $(((${EPOCHREALTIME/./} - $1) / 1000)); }
prompt_shown() { row_has slow 0 'QUIT? (Q/A/I)$'; }

# The letters go on at the printer's pace.
changes && ok || fail slow "the screen does not move while the printer takes its bytes"
t0=${EPOCHREALTIME/./}
keys slow Escape c
wait_until 10 prompt_shown && ok || fail slow "Alt+C did not open the QUIT prompt within 10 s"
echo "note: Alt+C to the QUIT prompt: $(ms "$t0") ms"
keys slow i
changes && ok || fail slow "the letters did not go on after I"
keys slow C-s
wait_until "$bound" still && ok || fail slow "Ctrl+S did not hold the output"
t0=${EPOCHREALTIME/./}
keys slow x
(bound=10 changes) && ok || fail slow "the key after Ctrl+S did not end the pause within 10 s"
echo "note: the key after the pause to the next screen change (at the printer's pace): $(ms "$t0") ms"
keys slow C-s
wait_until "$bound" still || fail slow "Ctrl+S did not hold the output the second time"
keys slow Escape c  # the key that ends a pause, when it is Alt+C, opens the QUIT prompt
wait_until 10 prompt_shown && ok || fail slow "Alt+C after Ctrl+S did not open the QUIT prompt"
keys slow q
# The end waits for the printer to take what korval still holds for it.
touch "$tmp/slow/fast"
expect_end slow 0
[ "$(table_state "$tmp/slow/KORVAL.DBF")" = "complete $(grep -c '' "$tmp/slow/BENCH.LTR")" ] &&
    ok || fail slow "work table: $(table_state "$tmp/slow/KORVAL.DBF")"

echo "slow printer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

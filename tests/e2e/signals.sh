#!/usr/bin/env bash
# Signals, decided by their number whoever sends them. In a real terminal
# (tmux): every signal whose default action ends the process hands the
# terminal back exactly as it was (settings, file status flags, signal
# owner) and then acts; SIGTERM, SIGINT, SIGHUP and SIGQUIT end the run in
# order (status 128 + N, the signal named on standard error, the work table
# complete), also while letters print. In stream mode the same four end the
# run in order while the letter is copied into the work table, while the
# run waits for a key, and within a second while the printer is backed up.
# usage: signals.sh KORVAL-BINARY SOURCE-DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "${2:-.}" && pwd)
tmp=$(mktemp -d)
source "$src/tests/e2e/lib/tmux.bash"
source "$src/tests/e2e/lib/datatable.bash"

q1='WHAT IS THE LETTER TO BE MERGED? '
q2='WHAT IS THE CONDITION FOR PRINTING? '
ending=(TERM HUP INT QUIT)
# The signals a sanitizer build reports itself (after korval's handler).
sanitized=" SEGV BUS FPE "

# check_ended NAME SIG: the status korval ended with says SIG, with the
# message of an ending signal, and the work table (if any) is complete.
check_ended() {
    local d=$tmp/$1 sig=$2
    grep -qx "korval: ended by signal $sig" "$d/stderr" && ok ||
        fail "$1" "standard error: $(head -c 300 "$d/stderr")"
    if [ -e "$d/KORVAL.DBF" ]; then
        local st
        st=$(table_state "$d/KORVAL.DBF")
        [[ $st == complete* ]] && ok || fail "$1" "work table $st"
    fi
}

# --- in a terminal, at the first question: every signal that ends the
# process. All are started first, then each is sent its signal. ---
# (SIGIO tells korval of typed keys and the first real-time signal of a due
# draw: by their numbers, they are korval's own there.)
others=(ABRT ALRM BUS FPE ILL SEGV SYS TRAP USR1 USR2 VTALRM XCPU XFSZ PROF PWR STKFLT RTMIN+1
    RTMAX)
for sig in "${ending[@]}" "${others[@]}"; do start "asked-$sig" 100 30; done
for sig in "${ending[@]}" "${others[@]}"; do
    expect_row "asked-$sig" 3 "${q1% }" && kill -s "$sig" "$(pid_of "asked-$sig")"
done
for sig in "${ending[@]}" "${others[@]}"; do
    name=asked-$sig
    want=$((128 + $(kill -l "$sig")))
    wait_until "$bound" ended "$name"
    # A sanitizer build's own fault handler takes over after korval's and
    # ends the run its way.
    [[ $sanitized == *" $sig "* ]] && grep -q Sanitizer "$tmp/$name/stderr" 2>/dev/null &&
        want=$(cat "$tmp/$name/status")
    expect_end "$name" "$want"
    [[ " ${ending[*]} " == *" $sig "* ]] && check_ended "$name" "$sig"
done

# --- in a terminal, while letters print: the four ending signals end the
# run in order ---
gen=$(dirname "$bin")/korval_benchgen
mkdir -p "$tmp/data"
"$gen" "$tmp/data" 200000 || fail data "cannot write the data table with $gen"
letter_lines=$(grep -c '' "$tmp/data/BENCH.LTR")
prn_grew() { [ "$(stat -c %s "$tmp/$1/KORVAL.PRN" 2>/dev/null || echo 0)" -gt 0 ]; }
for sig in "${ending[@]}"; do
    name=merge-$sig
    mkdir -p "$tmp/$name"
    cp "$tmp/data/KORVAL.DBF" "$tmp/data/BENCH.LTR" "$tmp/$name/"
    ln "$tmp/data/CUST.DBF" "$tmp/$name/CUST.DBF"
    start "$name" 100 30
done
# Each run is sent its signal as soon as it prints, before the next one is
# answered: on a loaded machine answering the others takes longer than a
# whole run of these letters.
for sig in "${ending[@]}"; do
    name=merge-$sig
    expect_row "$name" 3 "${q1% }" || continue
    typed "$name" BENCH
    keys "$name" Enter
    expect_row "$name" 4 "${q2% }" || continue
    typed "$name" .T.
    keys "$name" Enter
    wait_until "$bound" prn_grew "$name" || fail "$name" "no letters printed"
    kill -s "$sig" "$(pid_of "$name")"
done
for sig in "${ending[@]}"; do
    name=merge-$sig
    expect_end "$name" $((128 + $(kill -l "$sig")))
    check_ended "$name" "$sig"
    [ "$(table_state "$tmp/$name/KORVAL.DBF")" = "complete $letter_lines" ] && ok ||
        fail "$name" "work table: $(table_state "$tmp/$name/KORVAL.DBF")"
done

# --- stream mode ---
# run_stream NAME ARGS...: korval in $tmp/NAME in the background, standard
# input the FIFO keys (held open here, so its input never ends), output and
# standard error to files; its pid in the file pid, its status in status.
run_stream() {
    local name=$1 d=$tmp/$1
    shift
    mkfifo "$d/keys"
    exec {hold}<>"$d/keys"
    (cd "$d" && python3 -c "$launch" "$bin" "$@" <keys >screen 2>stderr
        echo $? >status.tmp && mv status.tmp status) &
    wait_until "$bound" test -s "$d/pid"
}
answer() { printf '%s' "$2" >"$tmp/$1/keys"; }
size_of() { stat -c %s "$tmp/$1" 2>/dev/null || echo 0; }
# ended_with NAME STATUS: the stream run ended (within the bound) with STATUS.
ended_with() {
    wait_until "$bound" test -e "$tmp/$1/status" || {
        fail "$1" "korval did not end"
        kill -KILL "$(cat "$tmp/$1/pid")" 2>/dev/null
        return 1
    }
    [ "$(cat "$tmp/$1/status")" = "$2" ] && ok ||
        fail "$1" "status $(cat "$tmp/$1/status"), expected $2; stderr: $(head -c 300 "$tmp/$1/stderr")"
}

# While the letter of 300,000 lines is copied into the work table: the copy
# completes, the work table is complete.
python3 - "$tmp/data/LONG.LTR" <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    f.write(b'CUST\r\n5\r\n70\r\n')
    f.write(b''.join(b'Line %d of a very long letter, for &TRIM(FIRST).\r\n' % i
                     for i in range(300000)))
PY
for sig in "${ending[@]}"; do
    name=copy-$sig
    mkdir -p "$tmp/$name"
    cp "$tmp/data/KORVAL.DBF" "$tmp/$name/"
    ln "$tmp/data/LONG.LTR" "$tmp/data/CUST.DBF" "$tmp/$name/"
    run_stream "$name" --printer out.prn
    answer "$name" $'LONG\r.T.\r'
    copying() { [ "$(size_of "$1/KORVAL.DBF")" -gt 1000000 ]; }
    wait_until "$bound" copying "$name" || fail "$name" "the letter was not copied"
    at=$(size_of "$name/KORVAL.DBF")
    kill -s "$sig" "$(cat "$tmp/$name/pid")"
    ended_with "$name" $((128 + $(kill -l "$sig"))) && check_ended "$name" "$sig"
    [ "$(table_state "$tmp/$name/KORVAL.DBF")" = "complete 300003" ] && ok ||
        fail "$name" "work table: $(table_state "$tmp/$name/KORVAL.DBF")"
    [ "$at" -lt "$(size_of "$name/KORVAL.DBF")" ] || echo "note: $name was signalled after the copy"
done

# While the run waits for an answer.
mkdir -p "$tmp/waiting"
cp "$tmp/data/KORVAL.DBF" "$tmp/waiting/"
run_stream waiting
waiting() { grep -q 'MERGED?' "$tmp/waiting/screen" 2>/dev/null; }
answer waiting ''
# (The screen stream goes out before each wait for a key.)
wait_until "$bound" waiting || fail waiting "no first question"
kill -s TERM "$(cat "$tmp/waiting/pid")"
ended_with waiting 143 && check_ended waiting TERM
cmp -s "$tmp/data/KORVAL.DBF" "$tmp/waiting/KORVAL.DBF" && ok || fail waiting "work table changed"

# While the printer command takes nothing (it waits for the file go): the
# run ends within the bound all the same, says what the printer did not
# take, and leaves the command to itself.
name=backed-up
mkdir -p "$tmp/$name"
cp "$tmp/data/KORVAL.DBF" "$tmp/data/BENCH.LTR" "$tmp/$name/"
ln "$tmp/data/CUST.DBF" "$tmp/$name/"
run_stream "$name" --printer '|echo $$ > printer.pid; while [ ! -e go ]; do sleep 0.05; done; exec cat >/dev/null'
answer "$name" $'BENCH\r.T.\r'
# still FILE: its size stays the same for a second (korval waits for the printer).
still() {
    local a
    a=$(size_of "$1")
    sleep 1
    [ "$a" -gt 0 ] && [ "$(size_of "$1")" = "$a" ]
}
wait_until "$bound" still "$name/screen" || fail "$name" "the printer never held the run"
t0=${EPOCHREALTIME/./}
kill -s TERM "$(cat "$tmp/$name/pid")"
(bound=10 ended_with "$name" 143) && ok || fail "$name" "not ended within 10 s"
echo "note: backed-up printer: ended $(((${EPOCHREALTIME/./} - t0) / 1000)) ms after SIGTERM"
check_ended "$name" TERM
grep -q "the printer did not take the last bytes" "$tmp/$name/stderr" && ok ||
    fail "$name" "the bytes not printed are not told: $(head -c 300 "$tmp/$name/stderr")"
grep -q "printer command .* did not end in time" "$tmp/$name/stderr" && ok ||
    fail "$name" "the command left running is not told: $(head -c 300 "$tmp/$name/stderr")"
# The command, left to itself, ends once told to.
touch "$tmp/$name/go"
command_gone() { ! kill -0 "$(cat "$tmp/$name/printer.pid")" 2>/dev/null; }
wait_until "$bound" command_gone || {
    fail "$name" "the printer command did not end"
    kill "$(cat "$tmp/$name/printer.pid")"
}

echo "signals: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

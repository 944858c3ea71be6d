#!/usr/bin/env bash
# korval in a real terminal (tmux): the screen rows, line input with its
# echo, Backspace and ignored keys, the QUIT prompt and its answers, the exit
# status, and the terminal settings handed back however the run ends.
# usage: terminal.sh KORVAL-BINARY SOURCE-DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "${2:-.}" && pwd)
tmp=$(mktemp -d)
export LC_ALL=C.UTF-8  # the glyphs are read back as UTF-8
T=(tmux -u -L "korval-$$" -f /dev/null)
failed=0
passed=0
cleanup() {
    "${T[@]}" kill-server >/dev/null 2>&1
    [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT

"${T[@]}" new-session -d -s boot -x 100 -y 30 || {
    echo "cannot start tmux"
    exit 1
}
"${T[@]}" set -g status off >/dev/null

# start NAME COLS ROWS [ARGS...]: runs korval in its own window, between two
# `stty -g`, keeping its pid, status and standard error in $tmp/NAME.
start() {
    local name=$1 cols=$2 rows=$3
    shift 3
    local d=$tmp/$name
    mkdir -p "$d"
    # With EXAMPLE set, the run has the example tables and letters.
    [ -z "${EXAMPLE:-}" ] || cp "$src"/examples/*.DBF "$src"/examples/*.LTR "$d/"
    {
        echo "cd '$d' || exit 1"
        echo "stty -g > before"
        [ -z "${JOBS:-}" ] || echo "set -m"
        printf 'sh -c '\''echo $$ > pid; exec "$@"'\'' sh %q' "$bin"
        [ $# -eq 0 ] || printf ' %q' "$@"
        echo ' 2> stderr'
        # With job control the shell sees the stop: it notes the terminal
        # settings and puts korval back in the foreground when told to.
        [ -z "${JOBS:-}" ] || echo 'if [ $? = 148 ]; then stty -g > stopped; while [ ! -e go ]; do sleep 0.05; done; fg %1; fi'
        echo 'echo $? > status.tmp; mv status.tmp status'
        echo "stty -g > after"
        echo "echo KORVAL-ENDED"
        echo "exec sleep 600"
    } >"$d/run.sh"
    "${T[@]}" new-session -d -s "$name" -x "$cols" -y "$rows" "bash '$d/run.sh'"
}

row() { "${T[@]}" capture-pane -p -t "$1" | sed -n "$(($2 + 1))p"; }
cursor() { "${T[@]}" display -p -t "$1" '#{cursor_y} #{cursor_x}'; }
keys() { "${T[@]}" send-keys -t "$@"; }
typed() { "${T[@]}" send-keys -t "$1" -l "$2"; }

fail() {
    echo "FAIL [$1] $2"
    "${T[@]}" capture-pane -p -t "$1" | sed 's/^/    | /'
    failed=$((failed + 1))
}
ok() { passed=$((passed + 1)); }

# expect_row NAME ROW TEXT: row ROW shows exactly TEXT (trailing blanks
# aside) within 5 seconds.
expect_row() {
    local i got
    for ((i = 0; i < 100; i++)); do
        got=$(row "$1" "$2")
        [ "$got" = "$3" ] && {
            ok
            return 0
        }
        sleep 0.05
    done
    fail "$1" "row $2 is '$got', expected '$3'"
    return 1
}

expect_cursor() {
    local i got
    for ((i = 0; i < 100; i++)); do
        got=$(cursor "$1")
        [ "$got" = "$2" ] && {
            ok
            return 0
        }
        sleep 0.05
    done
    fail "$1" "cursor at '$got', expected '$2'"
}

# quit_report NAME: a run without a work table reports the failed open after
# the two questions; Q ends it in order, with status 4 (a report was shown).
quit_report() {
    local i
    for ((i = 0; i < 100; i++)); do
        row "$1" 0 | grep -q 'DOS error 2, KORVAL.DBF *QUIT? (Q/A/I)' && break
        sleep 0.05
    done
    row "$1" 0 | grep -q 'DOS error 2, KORVAL.DBF *QUIT? (Q/A/I)' && ok || fail "$1" "no report of the missing work table"
    keys "$1" q
}

# expect_end NAME STATUS: korval ended with STATUS and the terminal settings
# are as they were before it started.
expect_end() {
    local d=$tmp/$1 i
    for ((i = 0; i < 100; i++)); do
        [ -e "$d/after" ] && break
        sleep 0.05
    done
    if [ ! -e "$d/after" ]; then
        fail "$1" "korval did not end"
        return
    fi
    local st
    st=$(cat "$d/status")
    [ "$st" = "$2" ] && ok || fail "$1" "exit status $st, expected $2"
    cmp -s "$d/before" "$d/after" && ok || fail "$1" "stty settings changed: $(cat "$d/before") -> $(cat "$d/after")"
}

banner=' KORVAL 1.10  written by TARBEL 3/6/86'
q1='WHAT IS THE LETTER TO BE MERGED? '
q2='WHAT IS THE CONDITION FOR PRINTING? '
prompt='                                                            QUIT? (Q/A/I)'

# --- the dialogue: rows, echo, Backspace, ignored keys, QUIT prompt and I ---
EXAMPLE=1 start dialog 100 30
cp "$tmp/dialog/SALES.LTR" "$tmp/dialog/SALES2.LTR"
expect_row dialog 1 "$banner"
expect_row dialog 2 ""
expect_row dialog 3 "${q1% }"
expect_cursor dialog "3 ${#q1}"
typed dialog 'SALEZ'
keys dialog BSpace
typed dialog 'S'
expect_row dialog 3 "${q1}SALES"
keys dialog Escape
sleep 0.2
keys dialog Up Down Right Home End PgUp IC DC F1 Tab
keys dialog Escape
sleep 0.2
expect_row dialog 3 "${q1}SALES"
expect_cursor dialog "3 $((${#q1} + 5))"
keys dialog Escape c
expect_row dialog 0 "$prompt"
expect_row dialog 3 "${q1}SALES"
typed dialog 'x'
keys dialog Enter
expect_row dialog 0 "$prompt"
keys dialog i
expect_row dialog 0 ""
expect_cursor dialog "3 $((${#q1} + 5))"
keys dialog BSpace
typed dialog 'S2'
keys dialog Enter
expect_row dialog 3 "${q1}SALES2"
expect_row dialog 4 "${q2% }"
typed dialog '.F.'
keys dialog Enter
expect_end dialog 0
# The screen stays; the shell goes on below the 25 drawn rows.
expect_row dialog 4 "${q2}.F."
expect_row dialog 25 "KORVAL-ENDED"

# --- PC character set codes typed show as their glyphs ---
start glyphs 100 30
expect_row glyphs 3 "${q1% }"
keys glyphs -H 82 b3 e1 db
expect_row glyphs 3 "${q1}é│ß█"
keys glyphs BSpace
expect_row glyphs 3 "${q1}é│ß"
# A character typed in UTF-8 is one key, its PC character: one Backspace
# takes it back.
keys glyphs -H c3 a9 e2 96 88
expect_row glyphs 3 "${q1}é│ßé█"
keys glyphs BSpace BSpace
expect_row glyphs 3 "${q1}é│ß"
keys glyphs Enter
keys glyphs Enter
quit_report glyphs
expect_end glyphs 4
grep -q "korval --init" "$tmp/glyphs/stderr" && ok ||
    fail glyphs "the closing line does not name korval --init: $(cat "$tmp/glyphs/stderr")"

# --- made too small while running: a notice; large again: redrawn ---
start resize 100 30
expect_row resize 3 "${q1% }"
typed resize 'AB'
"${T[@]}" resize-window -t resize -x 60 -y 20
for ((i = 0; i < 100; i++)); do
    row resize 0 | grep -q "at least 80 columns and 25 rows" && break
    sleep 0.05
done
row resize 0 | grep -q "at least 80 columns and 25 rows" && ok || fail resize "no notice"
typed resize 'C'
"${T[@]}" resize-window -t resize -x 90 -y 28
expect_row resize 0 ""
expect_row resize 1 "$banner"
expect_row resize 3 "${q1}ABC"
expect_cursor resize "3 $((${#q1} + 3))"
keys resize Enter
keys resize Enter
quit_report resize
expect_end resize 4

# --- Q and A at the QUIT prompt ---
for answer in q A; do
    name=answer-$answer
    start "$name" 100 30
    expect_row "$name" 3 "${q1% }"
    typed "$name" 'AB'
    keys "$name" Escape c
    expect_row "$name" 0 "$prompt"
    keys "$name" "$answer"
    if [ "$answer" = q ]; then expect_end "$name" 0; else expect_end "$name" 1; fi
    expect_row "$name" 0 "$prompt"
    expect_row "$name" 3 "${q1}AB"
    expect_row "$name" 25 "KORVAL-ENDED"
done

# --- a terminal of exactly 80 x 25: the shell goes on in the blank last row
# (its own line feed then moves the screen up one) ---
start exact 80 25
expect_row exact 3 "${q1% }"
keys exact Enter
keys exact Enter
quit_report exact
expect_end exact 4
expect_row exact 0 "$banner"
expect_row exact 2 "${q1% }"
expect_row exact 23 "KORVAL-ENDED"

# --- too small a terminal is refused before anything is drawn ---
start small 79 30
expect_end small 1
grep -q "needs at least 80 columns and 25 rows" "$tmp/small/stderr" && ok ||
    fail small "no clear message: $(cat "$tmp/small/stderr")"
[ ! -e "$tmp/small/KORVAL.PRN" ] && ok || fail small "the printer file was created"

# --- fatal signals and a crash hand the terminal back, then act as usual ---
for sig in TERM HUP INT QUIT SEGV; do
    name=signal-$sig
    start "$name" 100 30
    expect_row "$name" 3 "${q1% }" || continue
    kill -s "$sig" "$(cat "$tmp/$name/pid")"
    want=$((128 + $(kill -l "$sig")))
    # A sanitizer build's own fault handler takes over after korval's and
    # ends the run its way.
    if [ "$sig" = SEGV ]; then
        for ((i = 0; i < 100; i++)); do
            [ -e "$tmp/$name/after" ] && break
            sleep 0.05
        done
        grep -q Sanitizer "$tmp/$name/stderr" 2>/dev/null && want=$(cat "$tmp/$name/status")
    fi
    expect_end "$name" "$want"
done

# --- a stop from outside: the terminal is handed back while stopped, taken
# again and redrawn on continue; keys typed meanwhile are not lost ---
JOBS=1 start stop 100 30
expect_row stop 3 "${q1% }"
typed stop 'AB'
expect_row stop 3 "${q1}AB"
kill -s TSTP "$(cat "$tmp/stop/pid")"
for ((i = 0; i < 100; i++)); do
    [ -e "$tmp/stop/stopped" ] && break
    sleep 0.05
done
cmp -s "$tmp/stop/stopped" "$tmp/stop/before" && ok || fail stop "not handed back while stopped"
typed stop 'more'
sleep 0.2
touch "$tmp/stop/go"
expect_row stop 1 "$banner"
expect_row stop 3 "${q1}ABmore"
expect_row stop 4 ""
keys stop BSpace
expect_row stop 3 "${q1}ABmor"
keys stop Enter
keys stop Enter
quit_report stop
expect_end stop 4

# --- keys typed while letters print are seen by the polls of the running
# merge: Ctrl+S holds the output until the next key, Alt+C opens the QUIT
# prompt, Q ends the run in order ---
prn_size() { stat -c %s "$tmp/long/KORVAL.PRN" 2>/dev/null || echo 0; }
gen=$(dirname "$bin")/korval_benchgen
mkdir -p "$tmp/long"
if "$gen" "$tmp/long" 1000000; then
    start long 100 30
    expect_row long 3 "${q1% }"
    typed long BENCH
    keys long Enter
    expect_row long 4 "${q2% }"
    typed long .T.
    keys long Enter
    for ((i = 0; i < 200; i++)); do
        [ "$(prn_size)" -gt 0 ] && break
        sleep 0.05
    done
    keys long C-s
    sleep 0.3
    s1=$(prn_size)
    sleep 0.5
    s2=$(prn_size)
    [ "$s1" -gt 0 ] && [ "$s1" = "$s2" ] && ok || fail long "the output did not pause: $s1 then $s2 bytes"
    keys long x
    for ((i = 0; i < 200; i++)); do
        [ "$(prn_size)" -gt "$s2" ] && break
        sleep 0.05
    done
    [ "$(prn_size)" -gt "$s2" ] && ok || fail long "the output did not go on after the pause"
    keys long Escape c
    for ((i = 0; i < 100; i++)); do
        row long 0 | grep -q 'QUIT? (Q/A/I)$' && break
        sleep 0.05
    done
    row long 0 | grep -q 'QUIT? (Q/A/I)$' && ok || fail long "no QUIT prompt while letters print"
    keys long q
    expect_end long 0
    letters=$(tr -dc '\014' <"$tmp/long/KORVAL.PRN" | wc -c)
    [ "$letters" -gt 0 ] && [ "$letters" -lt 1000000 ] && ok ||
        fail long "$letters letters printed, expected a part of the table"
else
    fail long "cannot write the long table with $gen"
fi
rm -f "$tmp/long/CUST.DBF"

echo "terminal: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

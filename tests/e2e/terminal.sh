#!/usr/bin/env bash
# korval in a real terminal (tmux): the screen rows, line input with its
# echo, Backspace and ignored keys, a pasted answer, the QUIT prompt and its
# answers, the exit status, stops from outside, and the terminal's state
# (settings, file status flags, signal owner) handed back however the run
# ends. The signals that end a run are in signals.sh.
# usage: terminal.sh KORVAL-BINARY SOURCE-DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "${2:-.}" && pwd)
tmp=$(mktemp -d)
source "$src/tests/e2e/lib/tmux.bash"

# quit_report NAME: a run without a work table reports the failed open after
# the two questions; Q ends it in order, with status 4 (a report was shown).
quit_report() {
    wait_until "$bound" row_has "$1" 0 'DOS error 2, KORVAL.DBF *QUIT? (Q/A/I)' && ok ||
        fail "$1" "no report of the missing work table"
    keys "$1" q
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
# (The pauses only space the keys, so that a lone Escape is read as such;
# keys that come together read the same.)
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
wait_until "$bound" row_has resize 0 "at least 80 columns and 25 rows" && ok || fail resize "no notice"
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
    # (Alt+C discards keys still waiting: AB is taken first.)
    expect_row "$name" 3 "${q1}AB"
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

# --- a pasted answer longer than the type-ahead buffer arrives whole, its
# closing Enter too: what the buffer cannot hold waits in the terminal ---
start paste 100 30
expect_row paste 3 "${q1% }"
typed paste 'NOLETTER'
keys paste Enter
expect_row paste 4 "${q2% }"
cond='"A PASTED CONDITION OF SIXTY CHARACTERS" = "SIXTY" .AND. .T.'
[ ${#cond} = 60 ] || fail paste "the condition has ${#cond} characters"
"${T[@]}" set-buffer -b answer "$cond"$'\n'
"${T[@]}" paste-buffer -b answer -t paste  # one write, the line feed sent as a carriage return
expect_row paste 4 "${q2}${cond:0:$((80 - ${#q2}))}"
expect_row paste 5 "${cond:$((80 - ${#q2}))}"
quit_report paste
expect_end paste 4

# --- a stop from outside (TSTP, and TTIN and TTOU as the terminal sends
# them to a job in the background): the terminal is handed back while
# stopped, taken again and redrawn on continue; keys typed meanwhile are
# not lost ---
for sig in TSTP TTIN TTOU; do
    name=stop-$sig
    JOBS=1 start "$name" 100 30
    expect_row "$name" 3 "${q1% }" || continue
    typed "$name" 'AB'
    expect_row "$name" 3 "${q1}AB"
    kill -s "$sig" "$(pid_of "$name")"
    wait_until "$bound" test -e "$tmp/$name/stopped" || fail "$name" "korval did not stop"
    cmp -s "$tmp/$name/stopped" "$tmp/$name/before" && ok || fail "$name" "not handed back while stopped"
    typed "$name" 'more'
    touch "$tmp/$name/go"
    expect_row "$name" 1 "$banner"
    expect_row "$name" 3 "${q1}ABmore"
    expect_row "$name" 4 ""
    keys "$name" BSpace
    expect_row "$name" 3 "${q1}ABmor"
    keys "$name" Enter
    keys "$name" Enter
    quit_report "$name"
    expect_end "$name" 4
done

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
    prn_grew() { [ "$(prn_size)" -gt "$1" ]; }
    # prn_still: the printer file keeps its size for a second.
    prn_still() {
        local a
        a=$(prn_size)
        sleep 1
        [ "$(prn_size)" = "$a" ]
    }
    wait_until "$bound" prn_grew 0 || fail long "no letters printed"
    keys long C-s
    wait_until "$bound" prn_still && ok || fail long "the output did not pause"
    s1=$(prn_size)
    keys long x
    wait_until "$bound" prn_grew "$s1" && ok || fail long "the output did not go on after the pause"
    keys long Escape c
    wait_until "$bound" row_has long 0 'QUIT? (Q/A/I)$' && ok || fail long "no QUIT prompt while letters print"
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

# Runs korval in real terminals (tmux windows) for the end-to-end scripts,
# and waits on what they show. Every wait is on a condition, with a bound
# generous enough for a machine whose cores are all busy.
# Before sourcing: bin (the korval binary), src (the source folder), tmp (a
# fresh folder). Defines T (the tmux command), failed and passed.

export LC_ALL=C.UTF-8  # the glyphs are read back as UTF-8
T=(tmux -u -L "korval-$$" -f /dev/null)
failed=0
passed=0
# How long a wait on a condition may take before it counts as failed.
bound=${KORVAL_TEST_BOUND:-30}

tmux_cleanup() {
    "${T[@]}" kill-server >/dev/null 2>&1
    [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap tmux_cleanup EXIT

"${T[@]}" new-session -d -s boot -x 100 -y 30 || {
    echo "cannot start tmux"
    exit 1
}
"${T[@]}" set -g status off >/dev/null

# wait_until SECONDS COMMAND...: COMMAND succeeds within SECONDS.
wait_until() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS <= end)) || return 1
        sleep 0.05
    done
}

# The terminal on standard input as a script can compare it: its settings,
# its file status flags and its signal owner.
tty_state='stty -g; python3 -c "import fcntl; print(fcntl.fcntl(0, fcntl.F_GETFL), fcntl.fcntl(0, fcntl.F_GETOWN))"'

# Starts korval as an interactive shell starts a job: every signal at its
# default (tmux leaves SIGTTIN and SIGTTOU ignored, python SIGPIPE and
# SIGXFSZ), its pid in the file pid.
launch='import os, signal, sys
for s in signal.valid_signals():
    if s not in (signal.SIGKILL, signal.SIGSTOP):
        try:
            signal.signal(s, signal.SIG_DFL)
        except (OSError, ValueError):
            pass
open("pid", "w").write(str(os.getpid()))
os.execv(sys.argv[1], sys.argv[1:])'

# start NAME COLS ROWS [ARGS...]: runs korval in its own window, keeping its
# pid, status and standard error in $tmp/NAME, and the terminal's state (as
# tty_state prints it) before and after. The terminal's signal owner is set
# to the window's shell first, so that an owner left pointing elsewhere
# shows. With EXAMPLE set the folder has the example tables and letters;
# with JOBS set the shell has job control and, when korval stops, notes the
# terminal's state in `stopped` and puts korval back in the foreground once
# the file `go` is there; with PRINTER set that is the --printer option.
start() {
    local name=$1 cols=$2 rows=$3
    shift 3
    local d=$tmp/$name
    mkdir -p "$d"
    [ -z "${EXAMPLE:-}" ] || cp "$src"/examples/*.DBF "$src"/examples/*.LTR "$d/"
    {
        echo "cd '$d' || exit 1"
        echo "ulimit -c 0"
        echo 'python3 -c "import fcntl, os; fcntl.fcntl(0, fcntl.F_SETOWN, os.getppid())"'
        echo "{ $tty_state; } > before"
        [ -z "${JOBS:-}" ] || echo "set -m"
        printf 'python3 -c %q %q' "$launch" "$bin"
        [ -z "${PRINTER:-}" ] || printf ' --printer %q' "$PRINTER"
        [ $# -eq 0 ] || printf ' %q' "$@"
        echo ' 2> stderr'
        echo 'st=$?'
        # With job control the shell sees a stop (status 128 + STOP, TSTP,
        # TTIN or TTOU): it notes the terminal's state and puts korval back
        # in the foreground when told to.
        [ -z "${JOBS:-}" ] || echo 'if [ $st -ge 147 ] && [ $st -le 150 ]; then { '"$tty_state"'; } > stopped.tmp; mv stopped.tmp stopped; while [ ! -e go ]; do sleep 0.05; done; fg %1; st=$?; fi'
        echo 'echo $st > status.tmp; mv status.tmp status'
        echo "{ $tty_state; } > after.tmp; mv after.tmp after"
        echo "echo KORVAL-ENDED"
        echo "exec sleep 600"
    } >"$d/run.sh"
    "${T[@]}" new-session -d -s "$name" -x "$cols" -y "$rows" "bash '$d/run.sh'"
}

row() { "${T[@]}" capture-pane -p -t "$1" | sed -n "$(($2 + 1))p"; }
screen() { "${T[@]}" capture-pane -p -t "$1"; }
cursor() { "${T[@]}" display -p -t "$1" '#{cursor_y} #{cursor_x}'; }
keys() { "${T[@]}" send-keys -t "$@"; }
typed() { "${T[@]}" send-keys -t "$1" -l "$2"; }
pid_of() { cat "$tmp/$1/pid"; }

fail() {
    echo "FAIL [$1] $2"
    "${T[@]}" capture-pane -p -t "$1" 2>/dev/null | sed 's/^/    | /'
    failed=$((failed + 1))
}
ok() { passed=$((passed + 1)); }

row_is() { [ "$(row "$1" "$2")" = "$3" ]; }
row_has() { row "$1" "$2" | grep -q -- "$3"; }
cursor_is() { [ "$(cursor "$1")" = "$2" ]; }
ended() { [ -e "$tmp/$1/after" ]; }

# expect_row NAME ROW TEXT: row ROW comes to show exactly TEXT (trailing
# blanks aside).
expect_row() {
    wait_until "$bound" row_is "$@" && {
        ok
        return 0
    }
    fail "$1" "row $2 is '$(row "$1" "$2")', expected '$3'"
    return 1
}

expect_cursor() {
    wait_until "$bound" cursor_is "$@" && {
        ok
        return 0
    }
    fail "$1" "cursor at '$(cursor "$1")', expected '$2'"
    return 1
}

# expect_end NAME STATUS: korval ends with STATUS and the terminal's state
# after it is as before it started.
expect_end() {
    local d=$tmp/$1
    if ! wait_until "$bound" ended "$1"; then
        fail "$1" "korval did not end"
        return 1
    fi
    local st
    st=$(cat "$d/status")
    [ "$st" = "$2" ] && ok || fail "$1" "exit status $st, expected $2 (stderr: $(head -c 300 "$d/stderr"))"
    cmp -s "$d/before" "$d/after" && ok ||
        fail "$1" "terminal state changed: $(tr '\n' ' ' <"$d/before") -> $(tr '\n' ' ' <"$d/after")"
}

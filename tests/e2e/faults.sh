#!/usr/bin/env bash
# Faults that need a live keyboard or a print command that goes away while
# the run waits: the keyboard input ending during the pause (on a terminal,
# where the pause key acts), and a print command that ends before the last
# printed bytes reach it.
# usage: faults.sh KORVAL-BINARY SOURCE-DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "${2:-.}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
check() {  # check WHAT EXPECTED ACTUAL
    if [ "$2" == "$3" ]; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        echo "  expected: $(printf %q "$2")"
        echo "  actual:   $(printf %q "$3")"
        failed=1
    fi
}

# Fixtures: the work table (TEXT 80 wide, one old record), a data table of
# 2,000,000 names and a letter for it (a run of several seconds on a
# terminal even on a fast, quiet machine, so that it is still going when the
# pause key comes; 200,000 could all print before the key was taken),
# and a table of two names with a letter that reports at each of them.
python3 - "$tmp" "$src/tests/e2e/lib" <<'PY'
import sys
d = sys.argv[1]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[2])
from dbf import table
open(d + '/KORVAL.DBF', 'wb').write(table([('TEXT', 'C', 80)], [' ' + 'old'.ljust(80)])[0])
open(d + '/NAMES.DBF', 'wb').write(table([('NAME', 'C', 10)], [' ' + ('n%d' % i).ljust(10) for i in range(2000000)])[0])
open(d + '/FEW.DBF', 'wb').write(table([('NAME', 'C', 10)], [' Ann       ', ' Bob       '])[0])
open(d + '/MAIL.LTR', 'wb').write(b'NAMES\r\n0\r\n30\r\n' + b'Dear &NAME, this letter goes on and on.\r\n' * 5)
open(d + '/ODD.LTR', 'wb').write(b'FEW\r\n0\r\n60\r\nDear &NAME &NOSUCH\r\n')
PY
cp "$tmp/NAMES.DBF" "$tmp/NAMES.orig"

# The pause key on a terminal, then the terminal goes away. As korval's
# controlling terminal, closing it sends SIGHUP (from the kernel): the run
# ends in order with status 129. As a terminal that is not its controlling
# one, only the keyboard input ends: the run ends as Q ends it, status 3.
# Either way every table is closed in order.
pause_then_close() {  # pause_then_close ctty|plain: prints the exit status
    python3 - "$bin" "$tmp" "$1" <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time
binary, d, how = sys.argv[1:4]
if how == 'ctty':
    pid, fd = pty.fork()
else:
    fd, slave = os.openpty()
    pid = os.fork()
    if pid == 0:
        os.setsid()  # a session without a controlling terminal: the pty never becomes one
        for n in (0, 1):
            os.dup2(slave, n)
        os.close(slave)
        os.close(fd)
if pid == 0:
    os.chdir(d)
    err = os.open('pause.err', os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.dup2(err, 2)
    os.execv(binary, [binary, '--printer', 'out.prn'])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
seen = b''
def read_for(limit, until=None, quiet=None):
    """Reads what korval draws until `until` shows, or until it has drawn
    nothing for `quiet` seconds; False when `limit` seconds pass first."""
    global seen
    end = time.time() + limit
    last = time.time()
    while time.time() < end:
        if until is not None and until in seen:
            return True
        if quiet is not None and time.time() - last >= quiet:
            return True
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                seen += os.read(fd, 65536)
                last = time.time()
            except OSError:
                return False
    return False
ok = read_for(30, b'MERGED?')
os.write(fd, b'MAIL\r')
ok = ok and read_for(30, b'PRINTING?')
os.write(fd, b'.T.\r')
ok = ok and read_for(30, b'Dear n1')
os.write(fd, b'\x13')  # Ctrl+S: the pause
# Paused: nothing more is drawn (letters print and draw continuously before).
ok = ok and read_for(30, quiet=0.5)
os.close(fd)  # the terminal goes away while the run is paused
_, status = os.waitpid(pid, 0)
if not ok:
    print('the run did not come to the pause')
print(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
PY
}
work_state() {
    python3 - "$tmp/KORVAL.DBF" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
n, hl, rl = struct.unpack('<IHH', b[4:12])
print('complete' if hl + n * rl + 1 == len(b) and b[-1:] == b'\x1a' else 'broken', n)
PY
}
for how in ctty plain; do
    if [ $how = ctty ]; then
        what="terminal closed at the pause" want=129 msg="korval: ended by signal HUP"
    else
        what="input ending at the pause" want=3 msg="korval: keyboard input ended"
    fi
    check "$what: status $want" "$want" "$(pause_then_close $how)"
    check "$what: the message" "$msg" "$(cat "$tmp/pause.err")"
    check "$what: data table unchanged" "" "$(cmp "$tmp/NAMES.DBF" "$tmp/NAMES.orig")"
    check "$what: work table complete" "complete 8" "$(work_state)"
done
# A print command that ends while the run waits at a report: the bytes
# that were still to come cannot reach it, and the run reports it at the end.
# The answers I come only once the command has ended (the file gone).
(cd "$tmp" && {
    printf 'ODD\r.T.\r'
    for ((i = 0; i < 600; i++)); do [ -e gone ] && break; sleep 0.05; done
    printf 'IIIIIIIIII'
} | "$bin" --printer '|exec 0<&-; touch gone' > gone.out 2> gone.err; echo $? > gone.status)
check "printer gone before the end: status 4" "4" "$(cat "$tmp/gone.status")"
check "printer gone before the end: reported" \
    "proc:exec line:0  DOS error 29, PRN" "$(grep -a -o 'proc:exec line:0  DOS error 29, PRN' "$tmp/gone.out")"
check "printer gone before the end: only the closing line on standard error" \
    "korval: N error reports; the first: proc:MREPLACE line:49  Undefined NOSUCH" \
    "$(sed 's/^korval: [0-9]* error/korval: N error/' "$tmp/gone.err")"

exit $failed

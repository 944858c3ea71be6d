#!/usr/bin/env bash
# A data table that another program cuts to half its size while the run
# stands at a QUIT prompt: the run reports it once when its reading meets
# the cut, the table ends at its last whole record (100 letters, not 200),
# and the cut file is left as it is.
# usage: files.sh KORVAL-BINARY SOURCE-DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "${2:-.}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$bin" "$tmp" "$src/tests/e2e/lib" <<'PY'
import os, struct, subprocess, sys, time
binary, d = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[3])
from dbf import table

work, _, _ = table([('TEXT', 'C', 80)], [' ' + 'old'.ljust(80)])
big, hl, rl = table([('NAME', 'C', 10)], [' ' + ('n%d' % i).ljust(10) for i in range(1, 201)])
open(d + '/KORVAL.DBF', 'wb').write(work)
open(d + '/BIG.DBF', 'wb').write(big)
# Record 1 alone makes a report (a text plus a number): the run waits at
# its QUIT prompt while the table is cut.
open(d + '/CUT.LTR', 'wb').write(b'BIG\r\n0\r\n60\r\nHi &NAME+IIF(RECNO()=1,1,"")\r\n')

failed = False
def check(what, expected, actual):
    global failed
    if expected == actual:
        print('ok: ' + what)
    else:
        print('FAILED: %s\n  expected: %r\n  actual:   %r' % (what, expected, actual))
        failed = True

out = open(d + '/cut.out', 'wb')
err = open(d + '/cut.err', 'wb')
p = subprocess.Popen([binary, '--printer', 'out.prn'], cwd=d, stdin=subprocess.PIPE,
                     stdout=out, stderr=err)
p.stdin.write(b'CUT\r.T.\r')
p.stdin.flush()
end = time.time() + 60
while b'QUIT?' not in open(d + '/cut.out', 'rb').read() and time.time() < end:
    time.sleep(0.02)
cut = big[:hl + 100 * rl + 5]
with open(d + '/BIG.DBF', 'r+b') as f:
    f.truncate(len(cut))
try:
    p.stdin.write(b'II')
    p.stdin.close()
except BrokenPipeError:  # the run ended before (checked below)
    pass
try:
    status = p.wait(60)
except subprocess.TimeoutExpired:
    p.kill()
    status = 'killed'

stream = open(d + '/cut.out', 'rb').read()
reports = [l.split(b'  ', 1)[1] for l in stream.split(b'\n') if l.startswith(b'proc:')]
check('status (error reports were shown)', 4, status)
check('reports', [b'Type conflict in +', b'Database error header'], reports)
printed = open(d + '/out.prn', 'rb').read()
check('letters printed', 100, printed.count(b'\f'))
check('the last letter is the last whole record', True, printed.endswith(b'Hi n100\f'))
check('no filler printed', False, b'\x1a' in printed)
check('the cut data table is left as it is', cut, open(d + '/BIG.DBF', 'rb').read())
w = open(d + '/KORVAL.DBF', 'rb').read()
n, whl, wrl = struct.unpack('<IHH', w[4:12])
check('work table complete', (4, True), (n, whl + n * wrl + 1 == len(w) and w[-1:] == b'\x1a'))
sys.exit(1 if failed else 0)
PY

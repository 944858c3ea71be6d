#!/usr/bin/env bash
# What `cmake --install` puts under a prefix (the program, its manual page,
# the README and the examples), and a first run as a new user makes it: a
# folder with a letter and a table but no work table, told to use
# `korval --init`, then --init and the run again.
# usage: install.sh KORVAL-BINARY SOURCE-DIR
set -u
build=$(cd "$(dirname "$1")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
    echo "FAIL $*"
    failed=1
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || fail "cmake --install: $(cat "$tmp/install.log")"
for f in bin/korval share/man/man1/korval.1 share/doc/korval/README.md \
    share/doc/korval/examples/KORVAL.DBF share/doc/korval/examples/CUSTOMER.DBF \
    share/doc/korval/examples/SALES.LTR share/doc/korval/examples/PROMO.LTR; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/korval" ] || fail "bin/korval is not executable"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
    grep -q "^\.SH \"\?$section\"\?\$" "$prefix/share/man/man1/korval.1" || fail "manual page lacks $section"
done

# A first run in a new folder, without a work table.
run=$tmp/first
mkdir -p "$run"
cp "$prefix/share/doc/korval/examples/CUSTOMER.DBF" "$prefix/share/doc/korval/examples/SALES.LTR" "$run/"
cd "$run" || exit 1
printf 'SALES\rRECNO() <= 3\rQ' | "$prefix/bin/korval" >screen.txt 2>err.txt
status=$?
[ "$status" = 4 ] || fail "without a work table: status $status, expected 4"
grep -q "korval --init" err.txt || fail "the closing line does not name korval --init: $(cat err.txt)"
"$prefix/bin/korval" --init >out.txt 2>&1 || fail "--init: $(cat out.txt)"
printf 'SALES\rRECNO() <= 3\r' | "$prefix/bin/korval" >screen.txt 2>err.txt
status=$?
[ "$status" = 0 ] || fail "with the work table: status $status, expected 0: $(cat err.txt)"
letters=$(tr -dc '\014' <KORVAL.PRN | wc -c)
[ "$letters" = 3 ] || fail "RECNO() <= 3 printed $letters letters"
"$prefix/bin/korval" --init >out.txt 2>&1
status=$?
[ "$status" = 1 ] || fail "a second --init: status $status, expected 1"

[ $failed = 0 ] && echo "install: all passed"
exit $failed

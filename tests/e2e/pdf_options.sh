#!/usr/bin/env bash
# Command-line handling of PDF output: --paper sizes, usage errors that touch
# no file, and a run whose keyboard input ends at the first question (status
# 3, nothing printed) still leaving a readable one-page PDF of the chosen size.
set -u
korval=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0
check() { # what, expected status, command...
    local what=$1 want=$2
    shift 2
    "$@" >out.txt 2>err.txt
    local got=$?
    if [ "$got" != "$want" ]; then
        echo "FAIL $what: status $got, want $want; stderr: $(cat err.txt)"
        fail=1
    fi
}

check "unknown paper" 2 "$korval" --printer out.pdf --paper b5
check "missing paper" 2 "$korval" --printer out.pdf --paper
check "unknown paper in --paper=" 2 "$korval" --paper=legal
grep -q "unknown paper legal" err.txt || { echo "FAIL message: $(cat err.txt)"; fail=1; }
[ ! -e out.pdf ] || { echo "FAIL a usage error created out.pdf"; fail=1; }
"$korval" --help | grep -q -- "--paper" || { echo "FAIL --help does not name --paper"; fail=1; }

for paper in letter A4; do
    check "run with --paper $paper" 3 sh -c "'$korval' --printer OUT.PDF --paper $paper </dev/null"
    size=$(pdfinfo OUT.PDF 2>&1 | sed -n 's/^Page size: *//p')
    pages=$(pdfinfo OUT.PDF 2>&1 | sed -n 's/^Pages: *//p')
    case $paper in
        letter) want="612 x 792 pts (letter)" ;;
        A4) want="595.276 x 841.89 pts (A4)" ;;
    esac
    [ "$size" = "$want" ] || { echo "FAIL $paper: page size '$size'"; fail=1; }
    [ "$pages" = 1 ] || { echo "FAIL $paper: $pages pages"; fail=1; }
done

[ $fail = 0 ] && echo "pdf options: all passed"
exit $fail

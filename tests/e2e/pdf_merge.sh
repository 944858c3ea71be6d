#!/usr/bin/env bash
# The example run (SALES, every record) printed to a PDF and to a raw
# printer file: one page per letter, each page's text the letter's lines of
# the raw output, every word inside the margins, the font embedded, and
# page 1 rendered at the paper's size for letter and A4.
# usage: pdf_merge.sh KORVAL-BINARY SOURCE-DIR
set -u
korval=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "${2:-.}" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0
bad() {
    echo "FAIL $*"
    fail=1
}

# run DEST [ARGS...]: the example in a fresh copy of examples/.
run() {
    local dest=$1
    shift
    rm -rf ex && mkdir ex && cp "$src"/examples/*.DBF "$src"/examples/*.LTR ex/ || exit 1
    (cd ex && printf 'SALES\r.T.\r' | timeout 20 "$korval" --printer "../$dest" "$@" >/dev/null 2>../err.txt)
    local st=$?
    [ "$st" = 0 ] || bad "run to $dest: status $st; stderr: $(cat err.txt)"
}

# page_text: the lines of one page on standard input, compared as printed:
# carriage returns dropped, trailing blanks cut, blank lines before and
# after the text dropped, and the indentation all lines share removed (the
# text extractor measures columns from the leftmost text of the page).
page_text() {
    tr -d '\r\f' | sed 's/ *$//' | awk '
        { line[NR] = $0 }
        END {
            first = 0; ind = -1
            for (i = 1; i <= NR; i++) if (line[i] != "") {
                if (!first) first = i
                last = i
                match(line[i], /^ */)
                if (ind < 0 || RLENGTH < ind) ind = RLENGTH
            }
            for (i = first; first && i <= last; i++) print substr(line[i], ind + 1)
        }'
}

run out.prn
run out.pdf
letters=$(tr -cd '\f' <out.prn | wc -c)
[ "$letters" = 12 ] || bad "raw output has $letters form feeds, expected 12"
pages=$(pdfinfo out.pdf 2>&1 | sed -n 's/^Pages: *//p')
[ "$pages" = "$letters" ] || bad "PDF has '$pages' pages for $letters letters"

# The raw output, one file per letter (the text before each form feed).
awk 'BEGIN { RS = "\f" } NR <= 12 { f = sprintf("raw-%02d", NR); printf "%s", $0 > f; close(f) }' out.prn
for ((p = 1; p <= letters; p++)); do
    page_text <"$(printf 'raw-%02d' "$p")" >want.txt
    pdftotext -layout -f "$p" -l "$p" out.pdf - | page_text >got.txt
    [ -s want.txt ] || bad "letter $p is empty in the raw output"
    diff -u want.txt got.txt >diff.txt || bad "page $p differs from letter $p:$(sed 's/^/\n    /' diff.txt)"
done

# Every word of every page at least a quarter inch (18 points) inside the
# paper, as the text extractor measures its box.
pdftotext -bbox out.pdf - | awk '
    /<page / { match($0, /width="[0-9.]+"/); w = substr($0, RSTART + 7, RLENGTH - 8)
               match($0, /height="[0-9.]+"/); h = substr($0, RSTART + 8, RLENGTH - 9) }
    /<word / { split($0, a, "\"")
               if (a[2] < 18 || a[4] < 18 || a[6] > w - 18 || a[8] > h - 18) { print; bad = 1 } }
    END { exit bad }' >outside.txt || bad "words nearer than 18 points to the edge: $(head -3 outside.txt)"
pdffonts out.pdf | awk 'NR > 2 && $(NF - 4) != "yes" { exit 1 }' || bad "a font is not embedded: $(pdffonts out.pdf)"

# size PDF: the pixel size of page 1 rendered at 100 dpi.
size() {
    rm -f page-*.ppm
    pdftoppm -r 100 -f 1 -l 1 "$1" page && sed -n 2p page-*.ppm | head -c 20
}
got=$(size out.pdf)
[ "$got" = "850 1100" ] || bad "letter page 1 renders as '$got', expected 850 1100"
run a4.pdf --paper a4
# 210 x 297 mm at 100 dpi is 826.8 x 1169.3 pixels; the raster rounds up.
got=$(size a4.pdf)
[ "$got" = "827 1170" ] || bad "A4 page 1 renders as '$got', expected 827 1170"
pages=$(pdfinfo a4.pdf 2>&1 | sed -n 's/^Pages: *//p')
[ "$pages" = 12 ] || bad "A4 PDF has '$pages' pages, expected 12"

[ $fail = 0 ] && echo "pdf merge: all passed"
exit $fail

# Writes fixture tables for the end-to-end scripts with nothing but bash.

# le BYTES VALUE: VALUE as BYTES little-endian bytes, in printf escapes.
le() {
    local i v=$2 s=
    for ((i = 0; i < $1; i++)); do
        s+=$(printf '\\x%02x' $((v & 255)))
        v=$((v >> 8))
    done
    printf '%s' "$s"
}

# write_customers FILE N: a data table of N records with the fields NAME
# (C 12, "Name" and the number) and NUM (N 5, the record number).
write_customers() {
    local file=$1 n=$2 i
    {
        printf "\\x03\\x56\\x03\\x06$(le 4 "$n")$(le 2 97)$(le 2 18)"
        printf '\0%.0s' {1..20}
        printf 'NAME\0\0\0\0\0\0\0C\0\0\0\0\x0c\0'
        printf '\0%.0s' {1..14}
        printf 'NUM\0\0\0\0\0\0\0\0N\0\0\0\0\x05\0'
        printf '\0%.0s' {1..14}
        printf '\r'
        for ((i = 1; i <= n; i++)); do printf ' %-12s%5d' "Name$i" "$i"; done
        printf '\x1a'
    } >"$file"
}

# write_work_table FILE: an empty work table with one field TEXT (C 80).
write_work_table() {
    {
        printf '\x03\x56\x03\x06\0\0\0\0\x41\0\x51\0'
        printf '\0%.0s' {1..20}
        printf 'TEXT\0\0\0\0\0\0\0C\0\0\0\0\x50\0'
        printf '\0%.0s' {1..14}
        printf '\r\x1a'
    } >"$1"
}

# table_state FILE: "complete N" when the table's header counts exactly the
# N records the file holds, followed by the end mark and nothing after it;
# otherwise "broken" and what the header and the file say.
table_state() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
n, hl, rl = struct.unpack('<IHH', b[4:12])
whole = hl + n * rl + 1 == len(b) and b[-1:] == b'\x1a'
print('complete %d' % n if whole else 'broken: header counts %d, the file holds %d records' %
      (n, (len(b) - hl) // rl if rl else 0))
PY
}

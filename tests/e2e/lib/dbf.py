"""Fixture tables for the end-to-end scripts, written with nothing but
Python: import it after putting this folder on sys.path."""
import struct


def table(fields, records):
    """The bytes of a table file with `fields` ((name, type, length) each)
    and `records` (texts, each its deletion flag and its fields), ended by
    the end mark; then the header length and the record length."""
    reclen = 1 + sum(l for _, _, l in fields)
    hl = 32 + 32 * len(fields) + 1
    h = struct.pack('<BBBBIHH20s', 3, 86, 3, 6, len(records), hl, reclen, b'\0' * 20)
    for name, typ, l in fields:
        h += name.encode().ljust(11, b'\0') + typ.encode() + b'\0' * 4 + bytes([l, 0]) + b'\0' * 14
    return h + b'\r' + b''.join(r.encode() for r in records) + b'\x1a', hl, reclen

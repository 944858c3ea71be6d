#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/NAME/.

Every seed is a small hand-made case in the input format of its target
(described at the top of each fuzz/*_fuzz.cpp)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def table(fields, records, count=None, version=0x03, end=True):
    """Table file bytes: fields are (name, type, length, dec); records are
    whole records (deletion mark and field bytes)."""
    reclen = 1 + sum(f[2] for f in fields)
    hl = 32 + 32 * len(fields) + 1
    n = len(records) if count is None else count
    h = struct.pack('<BBBBIHH20s', version, 86, 3, 6, n, hl, reclen, b'\0' * 20)
    for name, typ, length, dec in fields:
        d = name.encode().ljust(11, b'\0') + typ.encode() + b'\0' * 4
        hi = (length >> 8) if typ == 'C' else dec
        d += bytes([length & 0xFF, hi]) + b'\0' * 14
        h += d
    h += b'\r'
    body = b''.join(r if isinstance(r, bytes) else r.encode('latin-1') for r in records)
    return h + body + (b'\x1a' if end else b'')


CUST = [('NAME', 'C', 10, 0), ('QTY', 'N', 5, 0), ('PRICE', 'N', 8, 2), ('PAID', 'L', 1, 0),
        ('DUE', 'D', 8, 0)]
CUST_ROWS = [' John          3   12.50T19860306', ' Mary        -12  100.00F        ',
             '*Old          999****.**y20991231']


def write(target, name, data):
    d = os.path.join(HERE, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('latin-1'))


def ops(*codes):
    return bytes([len(codes)] + list(codes))


def op(kind, arg=0):
    return (kind << 5) | (arg & 31)


def table_seeds():
    t = table(CUST, CUST_ROWS)
    walk = ops(op(4), op(1, 17), op(4), op(1, 17), op(4), op(1, 17), op(4), op(1, 14), op(3),
               op(0, 6), op(4))
    write('table', 'walk', walk + t)
    write('table', 'append-replace', ops(op(5, 0), op(5, 1), op(5, 2), op(5, 3), op(4)) + t)
    write('table', 'zap-append', ops(op(6), op(5, 4), op(7), op(4)) + t)
    write('table', 'count-too-large', ops(op(3), op(4)) + table(CUST, CUST_ROWS, count=40))
    write('table', 'mid-record', ops(op(3), op(4)) + table(CUST, CUST_ROWS)[:-20])
    write('table', 'bad-version', ops(op(4)) + b'\x04' + table(CUST, CUST_ROWS)[1:])
    write('table', 'short-header', ops(op(4)) + table(CUST, CUST_ROWS)[:20])
    odd = [('NAME', 'C', 4, 0), ('PIC', 'G', 3, 0), ('WIDE', 'C', 300, 0)]
    write('table', 'unknown-type', ops(op(4), op(5, 7)) + table(odd, [' abcdXYZ' + 'w' * 300]))
    write('table', 'memo-missing', ops(op(4)) + table([('M', 'M', 10, 0)], [' ' + '1'.rjust(10)],
                                                      version=0x83))
    write('table', 'empty', ops(op(4), op(1, 15), op(5, 0)) + table(CUST, []))


def memo_seeds():
    block = lambda n: str(n).rjust(10).encode()
    memo = b'\0' * 512 + b'first memo\x1a' + b'\0' * (512 - 11) + b'second\r\nmemo text'
    write('memo', 'two-blocks', bytes([3]) + block(1) + block(2) + block(0) + memo)
    write('memo', 'past-end', bytes([2]) + block(9) + block(123456789) + memo)
    write('memo', 'no-end-mark', bytes([1]) + block(1) + b'\0' * 512 + b'x' * 700)
    write('memo', 'nul-inside', bytes([1]) + block(1) + b'\0' * 512 + b'ab\0cd\x1a')
    write('memo', 'blank-and-junk', bytes([3]) + b' ' * 10 + b'  12abc   ' + b'-1        ' + memo)
    write('memo', 'empty-file', bytes([1]) + block(1))


def import_seeds():
    write('import', 'crlf', bytes([20]) + b'one\r\ntwo\r\nthree\r\n\x1a')
    write('import', 'lone-cr', bytes([9]) + b'one\rtwo\rthree')
    write('import', 'lf-only', bytes([9]) + b'one\ntwo\nthree\n')
    write('import', 'eof-mid', bytes([9]) + b'one\r\ntw\x1ao\r\nthree\r\n')
    write('import', 'nul-blank', bytes([9]) + b'a\0b\r\n\r\n\r\nlast')
    write('import', 'long-lines', bytes([4]) + b'x' * 50 + b'\r\n' + b'y' * 3 + b'\r\n')
    write('import', 'fields', bytes([0x40 | 9]) + b'name      123.4T\r\nshort\r\n')
    write('import', 'date-memo', bytes([0x80 | 9]) + b'19860306some text\r\n2099x\r\n')
    write('import', 'columns', bytes([0xC0 | 5]) + b'abcde  12.519860306\r\n-3\r\n')
    write('import', 'empty', bytes([9]))


def names_seeds():
    for i, n in enumerate(['CUSTOMER', '  customer  ', '..\\DATA\\CUST', 'C:\\X\\Y.DBF',
                           'MY FILE', 'mixed', 'DIR', 'RO', 'SUB\\INNER.TXT', 'sub/Inner.Txt',
                           'A' * 70, '.DBF', 'A.B.C', 'CUST.', 'a/b/c.dbfx', 'NOEXT.',
                           '\t\nTAB', 'x:', 'D:NAME', '/', '\\\\', 'a..b']):
        write('names', 'name%02d' % i, n)


def keys_seeds():
    seqs = [b'SALES\r.T.\r', b'a\r\nb\nc\r', b'\x7f\x08\x13\x03', b'\x1bOP\x1bOQ\x1bOR\x1bOS',
            b'\x1b[15~\x1b[17~\x1b[21~', b'\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F',
            b'\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~', b'\x1b[1;5D\x1b[15;2~\x1b[1;3P',
            b'\x1bc\x1bd\x1bs\x1bC', b'\x1b\x1b\x1b', b'\x1b[', b'\x1bO', b'\x1b[1;',
            b'\x80\xff\x01\x1a', b'\x1b[99;9~\x1b[;~']
    for i, s in enumerate(seqs):
        write('keys', 'keys%02d' % i, s)


def subst_seeds():
    cases = [('LINE_&A', ['7']), ('&A.5', ['7']), ('&A 5', ['7']), ('&&A', ['7']),
             ('&X and &X.', ['', '', '', 'AB']), ('&X..', ['', '', '', 'AB']),
             ('&SELF', []), ('&P', []), ('&TWICE', []), ('&N', []), ('&', []), ('a & b', []),
             ('&LONGNAME12345', ['', '', 'long']), ('&A', ['&B']), ('&A', ['&B', '&A']),
             ("'&A' + \"&B\"", ['x', 'y'])]
    for i, (text, values) in enumerate(cases):
        write('subst', 'subst%02d' % i, '\0'.join([text] + values))


def expr_seeds():
    exprs = ['1+2*3', '(1+2)*3', '2^3^2', '-2^2', ".NOT. 1 = 2", "1 = 1 = .T.",
             "SUBS('ABC',2)", "SUB('ABC',2)", "TRIM('A','B')", '[abc]', '`abc\'', "'abc",
             '1E3', '5.', '.5 + .5', 'A (B)', '+'.join(['1'] * 31), '+'.join(['1'] * 32),
             'NAME', 'E->QTY * PRICE', '2->NAME', 'M->X', 'X->Y', 'QTY / 0', 'LOG(0)',
             'SQRT(-1)', '(((((((((((((((((1)))))))))))))))))', "REPLICATE('ab', 40000) + SPACE(40000)",
             'DTOC(DUE) + CDOW(DUE) + CMONTH(D)', "CTOD('02/30/86')", "TRANSFORM(PRICE, '@( 999.99')",
             "TRANSFORM(NAME, '@! XX-XX')", 'STR(PRICE, 12, 4)', 'ROUND(PRICE, 1) + INT(QTY)',
             "IIF(PAID, NAME, 'no')", "TYPE('NOTES') + TYPE('X') + TYPE('N')", 'NOTES', 'LEN(NOTES)',
             "FIELDNAME(3) + FIELDNAME(0)", 'RECNO() + RECCOUNT() + LASTREC()', 'EOF() .OR. BOF()',
             'DELETED() .AND. FOUND()', 'INKEY() + INKEY(0.01) + LASTKEY()', 'ROW() + COL() + PROW() + PCOL()',
             'PROCNAME() + STR(PROCLINE())', "FILE('E.DBF')", 'SELECT()', 'CHR(65) + CHR(256) + CHR(-1)',
             "ASC('A') + ASC('')", "'ABC' $ 'xABCx'", "'AB' == 'AB '", '&AMP', '&SELF', 'X[1]',
             "MREPLACE('Dear &NAME, hello', X)", "WORDWRAP('one two three four', 2, 8, X)",
             "WORDWRAP('x', 5, 2, X)", 'LINE_ 20', 'LINE_&LINE_NO', 'E->NAME', 'M->NEWVAR',
             '   ', '', ')', '1 (2)', 'F(A,)', 'A->', '&', 'EXP(1000) * EXP(1000)', "VAL('1E999')",
             'DATE() - 100000', 'YEAR(D) + MONTH(D) + DAY(D) + DOW(D)', 'LOWER(UPPER(LTRIM(BLANK)))',
             'SECONDS() + VAL(TIME())', 'READVAR() + STR(IIF(UPDATED(), 1, 0))']
    for i, e in enumerate(exprs):
        write('expr', 'expr%02d' % i, bytes([i % 3 | (0x10 if i % 5 == 0 else 0)]) + e.encode())


def run_seeds():
    sep = b'\x1f\x1f'
    data = table([('NAME', 'C', 10, 0), ('CITY', 'C', 8, 0), ('AMOUNT', 'N', 8, 2),
                  ('NOTES', 'M', 10, 0)],
                 [' John      Boston    123.45         1', ' Mary      Albany     -7.00          ',
                  ' Smith&SonsNowhere 99999.99         9'], version=0x83)
    memo = b'\0' * 512 + b'remember the milk\x1a'
    letter = (b'D\r\n5\r\n40\r\nDear &NAME, thank you for your order of &STR(AMOUNT,8,2)\r\n'
              b' which we sent to &TRIM(CITY)+\',\' today.\r\n\r\n &NOTES\r\n'
              b' Yours &UNKNOWN &QTY & more words to wrap around the margin here\r\n')
    write('run', 'merge', bytes([79]) + letter + sep + b'.T.' + sep + data + sep + memo)
    write('run', 'condition', bytes([39]) + letter + sep + b"AMOUNT > 0 .AND. NAME <> 'X'" +
          sep + data + sep + memo)
    write('run', 'not-logical', bytes([19]) + letter + sep + b'NAME' + sep + data + sep + memo)
    write('run', 'empty-condition', bytes([79]) + letter + sep + b'' + sep + data + sep + memo)
    write('run', 'divide', bytes([79]) + letter + sep + b'100 / AMOUNT > 0' + sep + data + sep + memo)
    write('run', 'bad-margins', bytes([79]) + b'D\r\n50\r\n10\r\nsome text here\r\n' + sep + b'.T.'
          + sep + data + sep + memo)
    write('run', 'long-word', bytes([79]) + b'D\r\n0\r\n5\r\nabcdefghijklmnop qr\r\n' + sep + b'.T.'
          + sep + data + sep + memo)
    write('run', 'self-macro', bytes([79]) + b'D\r\n0\r\n60\r\n&NAME\r\n' + sep + b'.T.' + sep +
          table([('NAME', 'C', 6, 0)], [' &NAME ']) + sep + b'')
    write('run', 'no-table', bytes([79]) + b'NOSUCH\r\n0\r\n60\r\nx\r\n' + sep + b'.T.' + sep + b''
          + sep + b'')
    write('run', 'short-letter', bytes([9]) + b'D\r\n' + sep + b'.T.' + sep + data + sep + memo)
    write('run', 'truncated-table', bytes([79]) + letter + sep + b'.T.' + sep + data[:-30] + sep + memo)
    write('run', 'recursion', bytes([79]) + b'D\r\n0\r\n60\r\n&KORVAL()\r\n' + sep + b'.T.' + sep +
          data + sep + memo)


if __name__ == '__main__':
    table_seeds()
    memo_seeds()
    import_seeds()
    names_seeds()
    keys_seeds()
    subst_seeds()
    expr_seeds()
    run_seeds()

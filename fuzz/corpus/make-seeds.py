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


def rec(fields, values, deleted=False):
    """One record: each value cut or padded to its field (numbers to the right)."""
    r = '*' if deleted else ' '
    for (name, typ, length, dec), v in zip(fields, values):
        r += v.rjust(length)[:length] if typ == 'N' else v.ljust(length)[:length]
    return r


def plain_seeds():
    sep = b'\x1f\x1f'

    def seed(name, lines, fields, rows, keys='.T.\r', margins='5\r\n40', width=80, memo=b'',
             version=0x03):
        letter = ('D\r\n' + margins + '\r\n' + ''.join(l + '\r\n' for l in lines)).encode('latin-1')
        data = table(fields, [rec(fields, r) for r in rows], version=version)
        write('plain', name, bytes([width - 1]) + letter + sep + keys.encode('latin-1') + sep + data +
              sep + memo)

    cust = [('NAME', 'C', 12, 0), ('CITY', 'C', 10, 0), ('STATE', 'C', 2, 0), ('AMOUNT', 'N', 10, 2),
            ('DUE', 'D', 8, 0), ('PAID', 'L', 1, 0), ('QTY', 'N', 4, 0)]
    rows = [['John Smith', 'Boston', 'MA', '1234.50', '19870115', 'T', '7'],
            ['Mary', 'Reno', 'NV', '-0.01', '', 'F', '0'],
            ['AT&T', '', '', '99999.99', '20001231', '?', '12']]
    letter = ["Dear &NAME, from &TRIM(CITY)+','+STATE",
              ' you owe &STR(AMOUNT,10,2) due &DTOC(DUE) and we',
              ' would like it back soon, please.  Thank you &NAME', '', ' &UPPER(NAME) &LOWER(CITY). &']
    for i, m in enumerate(['5\r\n40', '0\r\n1', '3\r\n9', '5.5\r\n30', '10\r\n70']):
        seed('margins%d' % i, letter, cust, rows, margins=m)
    seed('long-words', ['abcdefghijklmnop qr', ' stu  vw   x', '  y'], cust, rows, margins='2\r\n8')
    seed('no-macros', ['x', 'ab', ' ', '   ', '  abc   ', ' no macro here, only words that wrap', '',
                       'z &NAME', 'y'], cust, rows, margins='2\r\n12')
    thirty = ''.join(" &NAME" if i % 3 else " &TRIM(CITY)+'/'" for i in range(30))
    seed('thirty-macros', [thirty, thirty + ' end'], cust, rows, margins='3\r\n50')
    for i, cond in enumerate(['QTY > 0', 'NAME', "NAME <> 'x&y' .AND. QTY < 9", 'RECNO() < 3']):
        seed('condition%d' % i, letter, cust, rows, keys=cond + '\r')

    # Fields named like the procedures' variables, of both kinds.
    names = ['STRING', 'NEWSTRING', 'CPOINTER', 'BEG_MACRO', 'END_MACRO', 'LL', 'MACRO', 'TSTRING',
             'LM', 'RM', 'REMAINS', 'LENGTH', 'PLACE', 'LINE_NO', 'DIGIT', 'FORMSIZE', 'TEMP_LINE',
             'LEFTMARGIN', 'RIGHMARGIN', 'SELECTION']
    for i in range(0, len(names), 4):
        for typ in 'CN':
            fields = [('NAME', 'C', 8, 0)] + [(n, typ, 4, 0) for n in names[i:i + 4]]
            vals = [['Ann'] + ['a b' if typ == 'C' else '3'] * 4,
                    ['Bob'] + ['&' if typ == 'C' else '0'] * 4]
            seed('field-%s-%s' % (names[i].lower(), typ), ['Dear &NAME, hello',
                 ' and more words here &NAME &' + names[i]], fields, vals, margins='2\r\n12')

    # Macros that name the procedures' variables or call the procedures.
    macros = ['&CPOINTER', '&STR(CPOINTER)', '&MACRO', '&TSTRING', '&NEWSTRING', '&STRING',
              '&STR(BEG_MACRO,3)+STR(LL,3)+STR(END_MACRO,3)', '&LINE_NO', '&REMAINS', '&TEMP_LINE',
              "&TYPE('TSTRING')+TYPE('LENGTH')", '&PROCNAME()+STR(PROCLINE(),3)',
              '&STR(LEN(NEWSTRING))', "&TRANSFORM(CPOINTER,'999')",
              "&WORDWRAP('one two three',1,6,NEWSTRING)", "&WORDWRAP(' x y',0,2,TEMP_LINE)",
              "&MREPLACE('&NAME &CITY',TSTRING)", '&MREPLACE(LINE_1,MACRO)',
              "&STR(DIGIT)+TYPE('DIGIT')+LINE_NO+STR(FORMSIZE)", '&LINE_&LINE_NO',
              "&STR(LEFTMARGIN)+STR(RIGHMARGIN)+TYPE('LINE_2')", '&M->CPOINTER']
    # Macros that bring the line back into itself make texts of the longest
    # length, which the plain statements take a while over (about a second a
    # run): one line and one record, for two of them; the others are a
    # mutation away.
    slow = ['&NEWSTRING', '&LINE_&LINE_NO']
    macros = [m for m in macros if m not in ['&STRING', '&REMAINS', '&TEMP_LINE']]
    quick = [m for m in macros if m not in slow]
    for i in range(0, len(quick), 2):
        a, b = quick[i], quick[(i + 1) % len(quick)]
        seed('names%02d' % i, ['Hi ' + a + ' and &NAME end', ' more &CITY ' + b, 'Hi &NAME ' + a],
             cust, rows, margins='3\r\n20')
    for i, m in enumerate(slow):
        seed('names-self%d' % i, ['Hi ' + m + ' and &NAME end'], cust, rows[:1],
             margins='3\r\n20')

    # Values that are no text, and reports (answered I, Q or A).
    odd = ['Total &QTY here', 'Due &DUE', 'Paid &PAID.', '&.T. x', 'Smith & Sons', 'Hi &NOSUCH there',
           "Q &'abc there", 'E &1+ x', '&NAME&CITY x', '&', 'Price &', '&&NAME x', '&(NAME) x',
           "&SUBSTR(NAME,1,2)+'&'+'CITY' x", 'x &SPACE(3) y', '&NAME+QTY b', '&DUE+QTY b',
           '&STR(AMOUNT,3,2) b', '&STR(NAME,4) b', '&DTOC(NAME) b', '&TRIM(QTY) b', '&STR(AMOUNT,-3,-1)']
    for i in range(0, len(odd), 4):
        seed('values%02d' % i, odd[i:i + 4] + [' tail &NAME'], cust, rows, margins='1\r\n15')
    seed('answer-q', ['Hi &NOSUCH there', ' tail &NAME'], cust, rows, keys='.T.\rIIQ')
    seed('answer-a', ['Hi &NOSUCH there', ' tail &NAME'], cust, rows, keys='.T.\rIA')
    seed('clock', ["Today &DTOC(DATE()) &CDOW(DATE()) at &TIME() or &STR(SECONDS(),9,2)"], cust,
         rows[:2])
    seed('inkey', ['Key &STR(INKEY(1)) and &STR(LASTKEY())', ' &NAME'], cust, rows,
         keys='.T.\rxyz')
    seed('nested-main', ['&KORVAL()', ' &NAME'], cust, rows, keys='.T.\rL\r.F.\r')

    # Values that bring macros of their own.
    fields = [('X', 'C', 24, 0), ('NAME', 'C', 6, 0)]
    vals = [['&CPOINTER', 'Ann'], ['a &NAME b', 'Bob'], ['&PROCNAME() x', 'Cy'],
            ['&TSTRING &NEWSTRING', 'Di'], ['&STR(PROCLINE()) &LL', 'Ed'],
            ['&MREPLACE(NAME,X) &NAME', 'Flo'], ["&TYPE('MACRO')", 'Gus'], ['&X', 'Hal']]
    seed('values-bringing-macros', ['A &X B &NAME C', '&X', ' &NAME &X'], fields, vals,
         margins='2\r\n30')

    # Long texts: a long memo, and macros that make texts near the longest.
    memo_fields = [('NAME', 'C', 12, 0), ('NOTE', 'M', 10, 0), ('QTY', 'N', 4, 0)]
    note1 = b'  a memo text with blanks   \x1a'
    note2 = b'word ' * 1200 + b'x\x1a'
    memo = b'\0' * 512 + note1 + b'\0' * (512 - len(note1)) + note2
    seed('memo', ["A &TRIM(NOTE)+'|' b", ' &NOTE', " tail &LTRIM(NOTE)+'|'"], memo_fields,
         [['John', '1', '7'], ['', '2', ''], ['   lead', '0', '-999']], memo=memo, version=0x83,
         margins='2\r\n30')
    # Running texts past 32,000 characters, and joins at the longest text.
    seed('long-text', ["&REPLICATE('ab ',11000) &NAME"], cust, rows[:1], margins='0\r\n60')
    seed('longest-texts', ["A &STR(LEN(REPLICATE('x',65535)+NAME),6) b",
                           "A &STR(LEN(TRIM(REPLICATE(' ',65535)+'y')),6) b"], cust, rows[:2],
         margins='0\r\n60')


if __name__ == '__main__':
    table_seeds()
    memo_seeds()
    import_seeds()
    names_seeds()
    keys_seeds()
    subst_seeds()
    expr_seeds()
    run_seeds()
    plain_seeds()

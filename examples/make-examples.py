#!/usr/bin/env python3
"""Writes the example tables of this folder: the work table KORVAL.DBF and
the customer table CUSTOMER.DBF. The letters SALES.LTR and PROMO.LTR are
plain text files kept as they are."""
import struct

def table(path, fields, rows):
    reclen = 1 + sum(f[2] for f in fields)
    hdrlen = 32 + 32 * len(fields) + 1
    out = bytearray(struct.pack('<BBBBIHH', 0x03, 86, 3, 6, len(rows), hdrlen, reclen))
    out += bytes(20)
    for name, typ, length, dec in fields:
        d = bytearray(32)
        d[0:len(name)] = name.encode()
        d[11] = ord(typ)
        d[16] = length & 0xFF
        d[17] = (length >> 8) if typ == 'C' else dec
        out += d
    out += b'\r'
    for row in rows:
        out += b' '
        for (name, typ, length, dec), v in zip(fields, row):
            if typ == 'N':
                s = ('%*.*f' % (length, dec, v)) if v is not None else ' ' * length
            elif typ == 'L':
                s = 'T' if v else 'F'
            else:
                s = str(v).ljust(length)[:length]
            out += s.encode('latin-1')
    out += b'\x1a'
    open(path, 'wb').write(out)

table('KORVAL.DBF', [('TEXT', 'C', 80, 0)], [])

fields = [('FIRST', 'C', 10, 0), ('LAST', 'C', 14, 0), ('STREET', 'C', 24, 0),
          ('CITY', 'C', 14, 0), ('STATE', 'C', 2, 0), ('ZIP', 'C', 5, 0),
          ('AMOUNT', 'N', 9, 2), ('DUE', 'D', 8, 0), ('PAID', 'L', 1, 0),
          ('VISITS', 'N', 3, 0)]
rows = [
    ('Alice', 'Morgan', '12 Quay Road', 'Portland', 'ME', '04101', 1250.00, '19870115', False, 12),
    ('Bernard', 'Okafor', '7 Mill Lane', 'Springfield', 'IL', '62701', 310.50, '19870201', False, 3),
    ('Carla', 'Rinaldi', '455 Orchard Street', 'Fresno', 'CA', '93721', 89.99, '19861220', False, 7),
    ('David', 'Lindqvist', '3 Birch Court', 'Duluth', 'MN', '55802', 42.00, '19870310', False, 1),
    ('Emma', 'Castillo', '88 Canal Street', 'San Antonio', 'TX', '78205', 5.25, '19870105', False, 22),
    ('Farid', 'Haddad', '19 Elm Avenue', 'Dearborn', 'MI', '48124', 0.00, '19861130', True, 5),
    ('Grace', 'Whitfield', '210 Pine Ridge', 'Asheville', 'NC', '28801', 640.00, '19870228', False, 9),
    ('Hiro', 'Tanaka', '5 Sakura Way', 'Honolulu', 'HI', '96813', 0.00, '19861201', True, 14),
    ('Ines', 'Duarte', '64 Bay View', 'Providence', 'RI', '02903', 77.10, '19870120', False, 2),
    ('Jonas', 'Becker', '901 Prairie Road', 'Omaha', 'NE', '68102', 1999.95, '19870331', False, 30),
    ('Kiri', 'Walker', '14 Summit Drive', 'Boulder', 'CO', '80302', 12.00, '19870112', False, 4),
    ('Luis', 'Romero', '3300 Desert Blvd', 'Tucson', 'AZ', '85701', 0.00, '19861215', True, 11),
]
table('CUSTOMER.DBF', fields, rows)

#!/usr/bin/env python3
"""Deterministic benchmark documents.

    gen.py library SIZE OUT     Library/Book rows, about SIZE bytes
    gen.py library-typed SIZE OUT
                                the same rows, Year and Price carrying XDR
                                data types (dt:dt="int", dt:dt="r8")
    gen.py shops SIZE OUT       Shops/Shop/Book, about SIZE bytes
    gen.py sales OUT [N]        Sales: N customers and N orders (default 2,000)
    gen.py osm OUT              a map extract as an editor saves it: 12,000
                                nodes, 4,000 ways and their nd references
                                (about 40,000), way -28848 with 6 of them

SIZE takes a K, M or G suffix (powers of 1024). Every document comes from a
fixed seed, so the same arguments give the same bytes on every machine and
Python version: only random.Random(seed).random(), whose sequence Python
guarantees, drives the choices. A smaller library is a prefix of a larger one
(up to the closing tag).

The documents look like what people keep in XML files: indented elements,
attributes next to child elements, a nested structure in every row, repeated
and unique values, an occasional entity reference and non-ASCII text.
"""
import random
import sys

SEED = 20240611

WORDS = (
    "harbour salt iron field guide lichens garden winter river stone quiet night "
    "silver letter city north south glass house orchard lantern road mountain "
    "shadow signal island forest bridge archive clock paper thread mirror valley "
    "engine storm harvest copper ember falcon meadow tide canal pilgrim tower "
    "atlas beacon cellar chapel cipher compass delta dune echo fable ferry frost "
    "granite grove hollow horizon journal keeper kingdom ledger marsh mill orbit "
    "painter parish quarry raven relic saddle scribe sentinel shore spindle "
    "summit tapestry thistle timber vessel voyage warden willow wreath yard "
    "anchor basin candle cartographer drum estuary furnace glacier heron inkwell "
    "juniper kiln labyrinth monsoon nomad oracle pendulum quill rampart saffron "
    "tundra umbra vineyard wharf zenith almanac brook citadel dominion "
    "equinox fjord gazette hearth ivory jetty lagoon marigold nocturne obelisk "
    "prairie quartz reef sonnet tinder uplands verdigris wick"
).split()
SPECIAL = ["Café", "Übermorgen", "Ñandú", "Øresund", "Łódź", "Søren's", "Crème", "Zürich"]
FIRST = ("Mara Otto Ines Jonas Clara Pieter Anouk Lars Sofia Mateo Elif Tomasz Nadia "
         "Henrik Lucia Aurelio Greta Yusuf Hanna Emil Ida Ruben Zofia Milan Noor "
         "Felix Alma Viktor Leila Oskar Rosa Bruno Freya Dario Ilse Konrad").split()
LAST = ("Quill Brandt Varga Holm Marsh Okafor Lindqvist Duarte Novak Ferreira Kowalski "
        "Moreau Jansen Eriksen Rossi Schmidt Aydin Haddad Petrov Nilsen Costa Weber "
        "Dubois Horvath Bakker Silva Fischer Kuznetsov Laine Romero Berg Vogel").split()
GENRES = ("Fiction History Nature Science Poetry Travel Biography Mystery Fantasy "
          "Philosophy Cooking Art Children Drama Essays").split()
LANGS = "en en en de fr es it nl pl sv".split()
CITIES = ("Leeds Utrecht Lyon Porto Gdansk Bergen Graz Ghent Turin Aarhus Bilbao "
          "Brno Tampere Cork Basel Malmo Split Riga Tartu Ljubljana").split()
COUNTRIES = "UK NL FR PT PL NO AT BE IT DK ES CZ FI IE CH SE HR LV EE SI".split()
SHOP_WORDS = "Corner Old Little Blue Harbour Station Market Lantern Owl Paper Green Hill".split()


class Draw:
    """Choices from the one guaranteed sequence of random()."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def below(self, n):
        return int(self.rng.random() * n)

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def between(self, lo, hi):
        return lo + self.below(hi - lo + 1)


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;")


def title(d):
    n = d.between(1, 4)
    words = [d.pick(WORDS) for _ in range(n)]
    r = d.below(20)
    if r == 0:
        words.insert(d.below(len(words) + 1), d.pick(SPECIAL))
    elif r == 1 and n > 1:
        words.insert(1, "&")
    text = " ".join(w[0].upper() + w[1:] for w in words)
    lead = d.below(6)
    if lead == 0:
        text = "The " + text
    elif lead == 1:
        text = "A " + text
    return escape(text)


def price(d):
    return "%d.%02d" % (d.between(3, 79), d.pick((0, 50, 95, 99, 25, 75, 49)))


def parse_size(text):
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text and text[-1].upper() in scale:
        return int(float(text[:-1]) * scale[text[-1].upper()])
    return int(text)


def write_library(out, target, typed):
    d = Draw(SEED)
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<!-- Benchmark library: generated, do not edit. -->\n')
    out.write('<Library xmlns:dt="urn:schemas-microsoft-com:datatypes">\n' if typed else '<Library>\n')
    year_tag = '<Year dt:dt="int">' if typed else '<Year>'
    price_tag = '<Price dt:dt="r8">' if typed else '<Price>'
    written = 0
    i = 0
    parts = []
    while written < target:
        i += 1
        first, last = d.pick(FIRST), d.pick(LAST)
        book = (
            '  <Book id="b%d" lang="%s">\n'
            '    <Title>%s</Title>\n'
            '    %s%d</Year>\n'
            '    %s%s</Price>\n'
            '    <Genre>%s</Genre>\n'
            '    <Author>\n'
            '      <First>%s</First>\n'
            '      <Last>%s</Last>\n'
            '    </Author>\n'
            '  </Book>\n'
        ) % (i, d.pick(LANGS), title(d), year_tag, d.between(1950, 2024), price_tag, price(d), d.pick(GENRES),
             first, last)
        parts.append(book)
        written += len(book.encode("utf-8"))
        if len(parts) >= 4096:
            out.write("".join(parts))
            parts.clear()
    out.write("".join(parts))
    out.write("</Library>\n")
    return i


def write_shops(out, target):
    d = Draw(SEED + 1)
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<!-- Benchmark shops: generated, do not edit. -->\n'
              '<Shops>\n')
    written = 0
    shops = books = 0
    while written < target:
        shops += 1
        parts = ['  <Shop id="s%d" name="%s %s Books">\n    <City>%s</City>\n'
                 % (shops, d.pick(SHOP_WORDS), d.pick(SHOP_WORDS), d.pick(CITIES))]
        for _ in range(d.between(40, 160)):
            books += 1
            parts.append(
                '    <Book isbn="978-%010d">\n'
                '      <Title>%s</Title>\n'
                '      <Price>%s</Price>\n'
                '      <Stock>%d</Stock>\n'
                '    </Book>\n' % (d.below(10**10), title(d), price(d), d.below(25)))
        parts.append('  </Shop>\n')
        chunk = "".join(parts)
        out.write(chunk)
        written += len(chunk.encode("utf-8"))
    out.write("</Shops>\n")
    return books


def write_sales(out, customers=2000, orders=2000):
    d = Draw(SEED + 2)
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<!-- Benchmark sales: generated, do not edit. -->\n'
              '<Sales>\n  <Customers>\n')
    for i in range(1, customers + 1):
        k = d.below(len(CITIES))
        out.write('    <Customer id="c%d">\n'
                  '      <Name>%s %s</Name>\n'
                  '      <City>%s</City>\n'
                  '      <Country>%s</Country>\n'
                  '    </Customer>\n' % (i, d.pick(FIRST), d.pick(LAST), CITIES[k], COUNTRIES[k]))
    out.write('  </Customers>\n  <Orders>\n')
    for i in range(1, orders + 1):
        out.write('    <SalesOrder id="o%d" customer="c%d">\n'
                  '      <Date>20%02d-%02d-%02d</Date>\n'
                  '      <Total>%s</Total>\n'
                  '    </SalesOrder>\n'
                  % (i, d.between(1, customers), d.between(15, 24), d.between(1, 12), d.between(1, 28),
                     "%d.%02d" % (d.between(5, 900), d.below(100))))
    out.write('  </Orders>\n</Sales>\n')
    return orders


OSM_HIGHWAYS = ["residential", "service", "footway", "track", "primary", "secondary", "path", "unclassified"]


def write_osm(out, nodes=12000, ways=4000, lone_way=3848):
    """Nodes -1, -2, ...; ways -25000, -25001, ..., each naming 2 to 18 of
    the nodes by nd ref (every ref names a node), way -(25000 + lone_way)
    exactly 6."""
    d = Draw(SEED + 3)
    out.write("<?xml version='1.0' encoding='UTF-8'?>\n"
              "<osm version='0.6' generator='bench/gen'>\n"
              "  <bounds minlat='50.90' minlon='-1.45' maxlat='50.95' maxlon='-1.35' />\n")
    for i in range(1, nodes + 1):
        out.write("  <node id='-%d' visible='true' lat='50.%06d' lon='-1.%06d' />\n"
                  % (i, 900000 + d.below(50000), 350000 + d.below(100000)))
    refs = 0
    for i in range(ways):
        n = 6 if i == lone_way else d.between(2, 18)
        out.write("  <way id='-%d' action='modify' visible='true'>\n" % (25000 + i))
        for _ in range(n):
            out.write("    <nd ref='-%d' />\n" % d.between(1, nodes))
        out.write("    <tag k='highway' v='%s' />\n  </way>\n" % d.pick(OSM_HIGHWAYS))
        refs += n
    out.write("</osm>\n")
    return refs


def main(argv):
    count = None
    if len(argv) == 4 and argv[1] in ("library", "library-typed", "shops"):
        kind, size, path = argv[1], parse_size(argv[2]), argv[3]
    elif len(argv) in (3, 4) and argv[1] == "sales":
        kind, size, path = argv[1], 0, argv[2]
        count = int(argv[3]) if len(argv) == 4 else None
    elif len(argv) == 3 and argv[1] == "osm":
        kind, size, path = argv[1], 0, argv[2]
    else:
        sys.stderr.write(__doc__)
        return 2
    tmp = path + ".part"
    with open(tmp, "w", encoding="utf-8", newline="\n", buffering=1 << 20) as out:
        if kind.startswith("library"):
            rows = write_library(out, size, kind == "library-typed")
        elif kind == "shops":
            rows = write_shops(out, size)
        elif kind == "osm":
            rows = write_osm(out)
        elif count:
            rows = write_sales(out, count, count)
        else:
            rows = write_sales(out)
    import os
    os.replace(tmp, path)
    print("%s: %d rows" % (path, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

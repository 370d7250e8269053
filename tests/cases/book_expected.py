#!/usr/bin/env python3
"""The expected rows of the book document's statements in aggregates.test,
distinct.test and limit.test, worked out here with Python over the same
document, apart from the provider.

    tests/cases/book_expected.py          compare with the case files
    tests/cases/book_expected.py --print  print the rows in the files' format

Each statement's answer is written as Python over the rows read with
xml.etree; the comparison reads the files' records for the same statement
text and reports every difference. Exit status 1 when one differs.
"""
import os
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))

BOOKS = """<library xmlns:dt="urn:schemas-microsoft-com:datatypes">
  <book id="b1"><title>Alpha</title><author>Ann</author><price dt:dt="r8">12.5</price><year dt:dt="i4">1999</year></book>
  <book id="b2"><title>Beta</title><author>Bob</author><price dt:dt="r8">5</price><year dt:dt="i4">2005</year></book>
  <book id="b3"><title>Gamma</title><author>Ann</author><price dt:dt="r8">30</price><year dt:dt="i4">1950</year></book>
  <book id="b4"><title>Delta</title><author>Cy</author><year dt:dt="i4">1950</year></book>
</library>"""


def books():
    rows = []
    for b in ET.fromstring(BOOKS).iter("book"):
        price = b.findtext("price")
        rows.append({"id": b.get("id"), "title": b.findtext("title"), "author": b.findtext("author"),
                     "price": float(price) if price is not None else None, "year": int(b.findtext("year"))})
    return rows


def num(v):
    if v is None:
        return "NULL"
    return str(int(v)) if float(v).is_integer() else repr(float(v))


def text(v):
    return "NULL" if v is None else str(v)


def groups(rows, key):
    out = {}
    for r in rows:
        out.setdefault(key(r), []).append(r)
    return out  # insertion order: first seen


def prices(rows):
    return [r["price"] for r in rows if r["price"] is not None]


def agg_all():
    rows = books()
    p = prices(rows)
    return ["n:I8 | COUNT:I8 | SUM:R8 | AVG:R8 | MIN:R8 | MAX:STR | COUNT:I8",
            " | ".join([str(len(rows)), str(len(p)), num(sum(p)), num(sum(r["year"] for r in rows) / len(rows)),
                        num(min(p)), max(r["title"] for r in rows), str(len({r["year"] for r in rows}))])]


def agg_none():
    rows = [r for r in books() if r["year"] > 3000]
    p = prices(rows)
    return ["COUNT:I8 | SUM:R8 | MIN:STR",
            " | ".join([str(len(rows)), num(sum(p) if p else None), text(min((r["title"] for r in rows), default=None))])]


def agg_by_author():
    g = groups(books(), lambda r: r["author"])
    lines = ["author:STR | n:I8 | total:R8"]
    for a in sorted(g):
        p = prices(g[a])
        lines.append(" | ".join([a, str(len(g[a])), num(sum(p) if p else None)]))
    return lines


def agg_by_count():
    g = groups(books(), lambda r: r["author"])
    order = sorted(g, key=lambda a: (-len(g[a]), [-ord(c) for c in a]))
    return ["author:STR | COUNT:I8"] + ["%s | %d" % (a, len(g[a])) for a in order]


def agg_by_year():
    g = groups(books(), lambda r: r["year"])
    lines = ["year:I4 | first:STR | MAX:R8"]
    for y in sorted(g, reverse=True):
        p = prices(g[y])
        lines.append(" | ".join([str(y), min(r["title"] for r in g[y]), num(max(p) if p else None)]))
    return lines


def agg_having():
    g = groups(books(), lambda r: r["author"])
    keep = [a for a in g if len(g[a]) > 1 or (prices(g[a]) and sum(prices(g[a])) == 5)]
    return ["author:STR"] + keep


def agg_per():
    rows = books()
    return ["per:R8", num(sum(prices(rows)) / len(rows))]


def agg_limit():
    g = groups(books(), lambda r: r["author"])
    order = sorted(g, key=lambda a: (-len(g[a]), a))[:2]
    return ["author:STR | n:I8"] + ["%s | %d" % (a, len(g[a])) for a in order]


def distinct(cols, types, rows):
    seen, out = set(), []
    for r in rows:
        key = tuple(r[c] for c in cols)
        if key not in seen:
            seen.add(key)
            out.append(" | ".join(str(v) for v in key))
    return [" | ".join("%s:%s" % (c, t) for c, t in zip(cols, types))] + out


def limit(rows, n, offset=0):
    return ["id:STR"] + [r["id"] for r in rows[offset:offset + n]]


CASES = {
    "aggregates.test": {
        "SELECT COUNT(*) AS n, COUNT(price), SUM(price), AVG(year), MIN(price), MAX(title), COUNT(DISTINCT year) FROM book": agg_all,
        "SELECT COUNT(*), SUM(price), MIN(title) FROM book WHERE year > 3000": agg_none,
        "SELECT author, COUNT(*) AS n, SUM(price) AS total FROM book GROUP BY author ORDER BY author": agg_by_author,
        "SELECT author, COUNT(*) FROM book GROUP BY author ORDER BY COUNT(*) DESC, author DESC": agg_by_count,
        "SELECT year, MIN(title) AS first, MAX(price) FROM book GROUP BY year ORDER BY year DESC": agg_by_year,
        "SELECT author FROM book GROUP BY author HAVING COUNT(*) > 1 OR SUM(price) = 5": agg_having,
        "SELECT SUM(price) / COUNT(*) AS per FROM book": agg_per,
        "SELECT author, COUNT(*) AS n FROM book GROUP BY author ORDER BY n DESC, author LIMIT 2": agg_limit,
    },
    "distinct.test": {
        "SELECT DISTINCT author FROM book": lambda: distinct(["author"], ["STR"], books()),
        "SELECT DISTINCT year FROM book ORDER BY year":
            lambda: distinct(["year"], ["I4"], sorted(books(), key=lambda r: r["year"])),
        "SELECT DISTINCT author, year FROM book": lambda: distinct(["author", "year"], ["STR", "I4"], books()),
        "SELECT DISTINCT author FROM book LIMIT 2 OFFSET 1":
            lambda: (lambda d: d[:1] + d[2:4])(distinct(["author"], ["STR"], books())),
    },
    "limit.test": {
        "SELECT id FROM book LIMIT 2": lambda: limit(books(), 2),
        "SELECT id FROM book LIMIT 2 OFFSET 3": lambda: limit(books(), 2, 3),
        "SELECT id FROM book LIMIT 0": lambda: limit(books(), 0),
        "SELECT id FROM book WHERE year = 1950 LIMIT 1": lambda: limit([r for r in books() if r["year"] == 1950], 1),
        # xsl:sort as a number puts the book without a price last when descending
        "SELECT id FROM book ORDER BY price DESC LIMIT 2 OFFSET 1":
            lambda: limit(sorted(books(), key=lambda r: -(r["price"] if r["price"] is not None else float("-inf"))), 2, 1),
    },
}


def records(path):
    """The query records of a case file: statement text -> expected lines."""
    out = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith("query"):
            j = lines.index("----", i)
            sql = " ".join(lines[i + 1:j])
            k = j + 1
            while k < len(lines) and lines[k] != "":
                k += 1
            out.setdefault(sql, lines[j + 1:k])
            i = k
        else:
            i += 1
    return out


def main():
    bad = 0
    for name, cases in CASES.items():
        found = records(os.path.join(HERE, name))
        for sql, fn in cases.items():
            want = fn()
            if "--print" in sys.argv:
                print("query\n%s\n----\n%s\n" % (sql, "\n".join(want)))
                continue
            if found.get(sql) != want:
                bad += 1
                print("%s: %s\n  file:   %s\n  python: %s" % (name, sql, found.get(sql), want))
    if not bad and "--print" not in sys.argv:
        print("every statement agrees")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

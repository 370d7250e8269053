#!/usr/bin/env python3
"""Writes predicates.test and joins.test: the statements, their documents and
the rows each must give, computed here with Python's own XML reader and SQL's
rules, not by the provider.

A column is an attribute or a leaf child of the row element; a missing one
is NULL, an empty element the empty string. A condition is true, false or
unknown (None); only rows whose condition is true are given. LIKE is matched
by a regular expression built from the pattern. A row of several tables is
one per combination, the first table's rows in document order (or sorted),
each later table's rows in document order.

Run it from anywhere; it writes the two files beside itself:
    python3 tests/cases/predicates_joins.py
"""
import os
import re
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))


_parsed = {}


def rows(doc, table):
    """The rows of a table: one dict of column values per element."""
    root = _parsed.setdefault(doc, ET.fromstring(doc))
    out = []
    for el in root.iter(table):
        row = {"@" + k.split("}")[-1]: v for k, v in el.attrib.items()}
        for child in el:
            if len(child) == 0:
                row.setdefault(child.tag, child.text or "")
        row["#el"] = el
        out.append(row)
    return out


def num(v):
    if v is None:
        return None
    try:
        return float(v)
    except ValueError:
        return None


def like(value, pattern, escape=None):
    if value is None:
        return None
    rx, i = "", 0
    while i < len(pattern):
        c = pattern[i]
        if escape and c == escape:
            rx += re.escape(pattern[i + 1])
            i += 2
            continue
        rx += ".*" if c == "%" else "." if c == "_" else re.escape(c)
        i += 1
    return re.fullmatch(rx, value, re.S) is not None


def not_(v):
    return None if v is None else not v


def and_(*vs):
    if any(v is False for v in vs):
        return False
    return None if any(v is None for v in vs) else True


def or_(*vs):
    if any(v is True for v in vs):
        return True
    return None if any(v is None for v in vs) else False


def cmp(a, op, b):
    if a is None or b is None:
        return None
    return {"=": a == b, "<>": a != b, "<": a < b, "<=": a <= b, ">": a > b, ">=": a >= b}[op]


def between(v, lo, hi):
    return and_(cmp(v, ">=", lo), cmp(v, "<=", hi))


def in_(v, values):
    return or_(*[cmp(v, "=", x) for x in values])


def record(sql, columns, result):
    lines = ["query", sql, "----", " | ".join(columns)]
    lines += [" | ".join("(empty)" if v == "" else v for v in r) for r in result]
    return "\n".join(lines)


def error(sql, code="DB_E_ERRORSINCOMMAND"):
    return "error %s\n%s" % (code, sql)


def document(doc):
    return "document\n" + doc.strip() + "\n----"


# --- predicates ------------------------------------------------------------

BOOKS = """
<library xmlns:dt="urn:schemas-microsoft-com:datatypes">
  <book id="b1"><title>Alpha</title><price dt:dt="r8">12.5</price><note>first</note></book>
  <book id="b2"><title>Beta 50%</title><price dt:dt="r8">5</price><note/></book>
  <book id="b3"><title>alphabet_soup</title><price dt:dt="r8">30</price></book>
  <book id="b4"><title>Gamma's</title><price dt:dt="r8">9</price><note>x</note></book>
  <book id="b5"><price dt:dt="r8">20</price><note>no title</note></book>
  <book id="b6"><title>R&amp;D "&lt;x&gt;"</title><price dt:dt="r8">1</price><note>markup</note></book>
</library>
"""

# (condition as written, the same condition over a row r)
BOOK_CASES = [
    ("# LIKE: % any run, _ any one character, case-sensitive", None),
    ("title LIKE 'Al%'", lambda r: like(r.get("title"), "Al%")),
    ("title LIKE '%a'", lambda r: like(r.get("title"), "%a")),
    ("title LIKE '%ph%'", lambda r: like(r.get("title"), "%ph%")),
    ("title LIKE '_eta%'", lambda r: like(r.get("title"), "_eta%")),
    ("title LIKE 'Al_ha'", lambda r: like(r.get("title"), "Al_ha")),
    ("title LIKE '%s'", lambda r: like(r.get("title"), "%s")),
    ("title LIKE 'a%b%t%p'", lambda r: like(r.get("title"), "a%b%t%p")),
    ("title LIKE '%a%a%'", lambda r: like(r.get("title"), "%a%a%")),
    ("title LIKE '%a_s'", lambda r: like(r.get("title"), "%a_s")),
    ("# the first and the last piece may not overlap", None),
    ("title LIKE 'Alp%pha'", lambda r: like(r.get("title"), "Alp%pha")),
    ("title LIKE '%!%' ESCAPE '!'", lambda r: like(r.get("title"), "%!%", "!")),
    ("title LIKE '%#_%' ESCAPE '#'", lambda r: like(r.get("title"), "%#_%", "#")),
    ("# markup characters in a pattern are text", None),
    ("title LIKE 'R&D%' OR title LIKE '%\"<x>\"'", lambda r: or_(like(r.get("title"), "R&D%"), like(r.get("title"), '%"<x>"'))),
    ("title LIKE '%\"<_>\"'", lambda r: like(r.get("title"), '%"<_>"')),
    ("# a missing title is NULL and matches nothing, not even %; an empty note is ''", None),
    ("title LIKE '%'", lambda r: like(r.get("title"), "%")),
    ("note LIKE ''", lambda r: like(r.get("note"), "")),
    ("title NOT LIKE 'A%'", lambda r: not_(like(r.get("title"), "A%"))),
    ("# IN and NOT IN: numbers compare as numbers, literals as text", None),
    ("id IN ('b1', 'b4', 'zz')", lambda r: in_(r["@id"], ["b1", "b4", "zz"])),
    ("price IN (5, 30)", lambda r: in_(num(r.get("price")), [5, 30])),
    ("price IN (2 + 3, 60 / 2)", lambda r: in_(num(r.get("price")), [5, 30])),
    ("id NOT IN ('b1', 'b2')", lambda r: not_(in_(r["@id"], ["b1", "b2"]))),
    ("note NOT IN ('x')", lambda r: not_(in_(r.get("note"), ["x"]))),
    ("# BETWEEN includes both bounds", None),
    ("price BETWEEN 9 AND 20", lambda r: between(num(r.get("price")), 9, 20)),
    ("price NOT BETWEEN 9 AND 20", lambda r: not_(between(num(r.get("price")), 9, 20))),
    ("price * 2 BETWEEN 10 AND 18 AND id <> 'b1'",
     lambda r: and_(between(num(r.get("price")) * 2, 10, 18), cmp(r["@id"], "<>", "b1"))),
    ("# IS NULL: a missing child or attribute; an empty element is not NULL", None),
    ("title IS NULL", lambda r: r.get("title") is None),
    ("note IS NULL", lambda r: r.get("note") is None),
    ("note IS NOT NULL", lambda r: r.get("note") is not None),
    ("rowid IS NULL", lambda r: False),
    ("# NOT before any condition; NOT of unknown is unknown", None),
    ("NOT price > 10", lambda r: not_(cmp(num(r.get("price")), ">", 10))),
    ("NOT (title LIKE 'A%' OR price < 10)",
     lambda r: not_(or_(like(r.get("title"), "A%"), cmp(num(r.get("price")), "<", 10)))),
    ("NOT note = 'x'", lambda r: not_(cmp(r.get("note"), "=", "x"))),
    ("NOT NOT id = 'b2'", lambda r: not_(not_(cmp(r["@id"], "=", "b2")))),
    ("NOT (note IS NULL) AND price > 10",
     lambda r: and_(not_(r.get("note") is None), cmp(num(r.get("price")), ">", 10))),
    ("NOT (price < 10 AND note IS NOT NULL)",
     lambda r: not_(and_(cmp(num(r.get("price")), "<", 10), r.get("note") is not None))),
    ("NOT title IN ('Alpha', 'Beta 50%')", lambda r: not_(in_(r.get("title"), ["Alpha", "Beta 50%"]))),
    ("NOT price NOT BETWEEN 9 AND 20", lambda r: not_(not_(between(num(r.get("price")), 9, 20)))),
    ("# AND before OR, NOT before AND", None),
    ("id = 'b1' OR NOT price < 20 AND note IS NOT NULL",
     lambda r: or_(cmp(r["@id"], "=", "b1"), and_(not_(cmp(num(r.get("price")), "<", 20)), r.get("note") is not None))),
]

NAMES = """
<t><row like="1" in="2" not="3" is="4" x="ab"/><row like="5" in="6" not="7" is="8" x="cd"/></t>
"""

LIKE_TABLE = """
<d><Like x="apple"/><Like x="pear"/></d>
"""


def predicates():
    out = ["# Predicates in WHERE: LIKE (with ESCAPE), NOT LIKE, IN, NOT IN, BETWEEN,\n"
           "# IS [NOT] NULL and NOT. Written by predicates_joins.py, which computes the\n"
           "# expected rows with Python's XML reader and SQL's three-valued logic.",
           document(BOOKS)]
    books = rows(BOOKS, "book")
    for cond, fn in BOOK_CASES:
        if fn is None:
            out.append(cond)
            continue
        sql = "SELECT id FROM book WHERE " + cond
        out.append(record(sql, ["id:STR"], [[r["@id"]] for r in books if fn(r) is True]))
    out.append("# bad forms")
    for sql in ["SELECT id FROM book WHERE title LIKE '%a_b%'",
                "SELECT id FROM book WHERE title LIKE 'a' ESCAPE 'xy'",
                "SELECT id FROM book WHERE price IN ()",
                "SELECT id FROM book WHERE price BETWEEN 1",
                "SELECT id FROM book WHERE price + 1 IS NULL",
                "SELECT id FROM book WHERE author IS NULL"]:
        out.append(error(sql))
    out.append("# the words stay names where no predicate can stand")
    out.append(document(NAMES))
    names = rows(NAMES, "row")
    out.append(record("SELECT like, is FROM row WHERE in = 6 OR not = 3",
                      ["like:STR", "is:STR"],
                      [[r["@like"], r["@is"]] for r in names if r["@in"] == "6" or r["@not"] == "3"]))
    out.append(record("SELECT x FROM row WHERE \"like\" IN (5) AND NOT not = 3",
                      ["x:STR"], [[r["@x"]] for r in names if r["@like"] == "5" and r["@not"] != "3"]))
    out.append(document(LIKE_TABLE))
    out.append(record("SELECT x FROM Like WHERE x LIKE 'p%'",
                      ["x:STR"], [[r["@x"]] for r in rows(LIKE_TABLE, "Like") if like(r["@x"], "p%")]))
    return "\n\n".join(out) + "\n"


# --- joins -----------------------------------------------------------------

SHOP = """
<shop>
  <customers>
    <customer id="c1"><name>Ada</name><city>Leeds</city></customer>
    <customer id="c2"><name>Tom</name><city>Oslo</city></customer>
    <customer id="c3"><name>Yuki</name><city>Leeds</city></customer>
    <customer id="c4"><name>Ben</name><city>Rome</city></customer>
  </customers>
  <purchases>
    <purchase cust="c2" no="1"><item>Lamp</item><qty>2</qty></purchase>
    <purchase cust="c1" no="2"><item>Rope</item><qty>1</qty></purchase>
    <purchase cust="c2" no="3"><item>Tent</item><qty>1</qty></purchase>
    <purchase cust="c3" no="4"><item>Pot</item><qty>3</qty></purchase>
    <purchase cust="c9" no="5"><item>Map</item><qty>1</qty></purchase>
  </purchases>
</shop>
"""

OSM = """
<osm>
  <node id="1" lat="50.1"/>
  <node id="2" lat="50.2"/>
  <node id="3" lat="50.3"/>
  <node id="4" lat="50.4"/>
  <node id="3" lat="50.35"/>
  <way id="10" kind="road"><nd ref="2"/><nd ref="1"/><nd ref="9"/></way>
  <way id="11" kind="path"><nd ref="3"/><nd ref="3"/></way>
  <way id="12" kind="road"><nd ref="4"/></way>
</osm>
"""


def below(outer, inner_rows):
    """The inner rows below the outer row's element, in document order."""
    inside = set(id(e) for e in outer["#el"].iter())
    return [r for r in inner_rows if id(r["#el"]) in inside and r["#el"] is not outer["#el"]]


def joins():
    out = ["# JOIN ... ON and equality joins: the same rows in the same order whether\n"
           "# written with JOIN ... ON or as tables in FROM with WHERE, with the\n"
           "# equality either way round in ON; three tables with a condition on the\n"
           "# first. Written by predicates_joins.py, which computes the expected rows\n"
           "# with Python's XML reader.",
           document(SHOP)]
    customers, purchases = rows(SHOP, "customer"), rows(SHOP, "purchase")

    def pairs(cond, order=None):
        outer = sorted(customers, key=order) if order else customers
        return [[c["name"], p["item"]] for c in outer for p in purchases if cond(c, p) is True]

    cols = ["name:STR", "item:STR"]
    on = lambda c, p: cmp(c["@id"], "=", p["@cust"])
    for sql in ["SELECT customer.name, purchase.item FROM customer JOIN purchase ON customer.id = purchase.cust",
                "SELECT customer.name, purchase.item FROM customer INNER JOIN purchase ON purchase.cust = customer.id",
                "SELECT customer.name, purchase.item FROM customer, purchase WHERE customer.id = purchase.cust"]:
        out.append(record(sql, cols, pairs(on)))
    out.append(record("SELECT customer.name, purchase.item FROM customer JOIN purchase ON customer.id = purchase.cust "
                      "WHERE city = 'Leeds'", cols,
                      pairs(lambda c, p: and_(on(c, p), cmp(c["city"], "=", "Leeds")))))
    out.append(record("SELECT customer.name, purchase.item FROM customer JOIN purchase ON customer.id = purchase.cust "
                      "AND qty > 1 ORDER BY name", cols,
                      pairs(lambda c, p: and_(on(c, p), cmp(num(p["qty"]), ">", 1)), order=lambda c: c["name"])))
    out.append(record("SELECT customer.name, purchase.item FROM customer JOIN purchase ON customer.id = purchase.cust "
                      "WHERE item LIKE '%e%' OR city = 'Oslo'", cols,
                      pairs(lambda c, p: and_(on(c, p), or_(like(p["item"], "%e%"), cmp(c["city"], "=", "Oslo"))))))
    out.append("# an equality inside OR has no key: the whole document is searched, as before")
    out.append(record("SELECT customer.name, purchase.item FROM customer, purchase "
                      "WHERE customer.id = purchase.cust OR purchase.no = '5'", cols,
                      pairs(lambda c, p: or_(on(c, p), cmp(p["@no"], "=", "5")))))
    out.append("# the joined table's columns in the select list and a condition reading both tables")
    out.append(record("SELECT purchase.no, customer.id FROM customer JOIN purchase ON customer.id = purchase.cust "
                      "WHERE purchase.no > 1 AND customer.id <> 'c3'", ["no:STR", "id:STR"],
                      [[p["@no"], c["@id"]] for c in customers for p in purchases
                       if and_(on(c, p), cmp(num(p["@no"]), ">", 1), cmp(c["@id"], "<>", "c3")) is True]))
    for sql in ["SELECT name FROM customer LEFT JOIN purchase ON customer.id = purchase.cust",
                "SELECT name FROM customer JOIN purchase",
                "SELECT name FROM customer JOIN purchase ON"]:
        out.append(error(sql))

    out.append(document(OSM))
    ways, nds, nodes = rows(OSM, "way"), rows(OSM, "nd"), rows(OSM, "node")

    def triples(way_cond, cond):
        res = []
        for w in ways:
            if way_cond(w) is not True:
                continue
            for n in below(w, nds):
                for node in nodes:
                    if and_(cmp(n["@ref"], "=", node["@id"]), cond(w, n, node)) is True:
                        res.append([w["@id"], n["@ref"], node["@lat"]])
        return res

    cols = ["id:STR", "ref:STR", "lat:STR"]
    yes = lambda *a: True
    out.append("# ways, their nd below them, and the nodes they name (a node id twice)")
    out.append(record("SELECT way.id, nd.ref, node.lat FROM way, nd JOIN node ON nd.ref = node.id", cols,
                      triples(yes, yes)))
    out.append(record("SELECT way.id, nd.ref, node.lat FROM way, nd, node WHERE nd.ref = node.id AND way.id = '11'",
                      cols, triples(lambda w: w["@id"] == "11", yes)))
    out.append(record("SELECT way.id, nd.ref, node.lat FROM way, nd JOIN node ON nd.ref = node.id "
                      "WHERE kind = 'road' AND node.lat > 50.15", cols,
                      triples(lambda w: w["@kind"] == "road", lambda w, n, node: cmp(num(node["@lat"]), ">", 50.15))))
    return "\n\n".join(out) + "\n"


if __name__ == "__main__":
    with open(os.path.join(HERE, "predicates.test"), "w") as f:
        f.write(predicates())
    with open(os.path.join(HERE, "joins.test"), "w") as f:
        f.write(joins())

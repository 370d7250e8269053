#!/usr/bin/python3
"""lxml with XPath: one benchmark query written the way a Python user would.

    lxml_xpath.py QUERY FILE

Parses FILE with lxml's default parser, selects the rows with XPath, reads
every value of every row, as text, into a list of tuples and prints "rows=N".
"""
import sys

from lxml import etree


def q1(doc):
    return [(b.get("id"), b.findtext("Title"), b.findtext("Year"), b.findtext("Price"))
            for b in doc.xpath("/Library/Book[Year > 2000]")]


def q2(doc):
    # sorted() is stable with reverse=True too, as xsl:sort is.
    return sorted(q1(doc), key=lambda r: r[1] or "", reverse=True)


def q3(doc):
    # A Python user's row identity is the row's position.
    return [(i, b.get("id"), b.get("lang"), b.findtext("Title"), b.findtext("Year"),
             b.findtext("Price"), b.findtext("Genre"))
            for i, b in enumerate(doc.xpath("/Library/Book"))]


def q4(doc):
    rows = []
    for shop in doc.xpath("/Shops/Shop"):
        name, city = shop.get("name"), shop.findtext("City")
        for book in shop.xpath("Book"):
            rows.append((name, city, book.findtext("Title"), book.findtext("Price")))
    return rows


def q5(doc):
    # A dictionary join, in the provider's row order: customers in document
    # order, each with its orders in document order.
    orders = {}
    for o in doc.xpath("/Sales/Orders/SalesOrder"):
        orders.setdefault(o.get("customer"), []).append((o.get("id"), o.findtext("Total")))
    rows = []
    for c in doc.xpath("/Sales/Customers/Customer"):
        name = c.findtext("Name")
        for oid, total in orders.get(c.get("id"), ()):
            rows.append((name, oid, total))
    return rows


def q6(doc):
    return [(b.get("id"), b.findtext("Title"), b.findtext("Year"), b.findtext("Price"))
            for b in doc.xpath("/Library/Book")]


def q7(doc):
    return [(b.get("id"), b.findtext("Title"), b.findtext("Year"), b.findtext("Price"))
            for b in doc.xpath("/Library/Book[position() <= 10]")]


QUERIES = {"Q1": q1, "Q2": q2, "Q3": q3, "Q4": q4, "Q5": q5, "Q6": q6, "Q7": q7}


def main(argv):
    if len(argv) != 3 or argv[1] not in QUERIES:
        sys.stderr.write(__doc__)
        return 2
    doc = etree.parse(argv[2])
    rows = QUERIES[argv[1]](doc)
    print("rows=%d" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

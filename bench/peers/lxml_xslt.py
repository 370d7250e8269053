#!/usr/bin/python3
"""lxml applying a stylesheet: the provider's own stylesheet, run by lxml.

    lxml_xslt.py STYLESHEET FILE

Parses FILE with lxml's default parser, applies STYLESHEET and reads the text
of every cN element of every Result row of the output, then prints "rows=N".
"""
import sys

from lxml import etree


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    transform = etree.XSLT(etree.parse(argv[1]))
    result = transform(etree.parse(argv[2]))
    rows = 0
    values = 0
    for row in result.getroot():
        rows += 1
        for value in row:
            if value.text is not None:
                values += 1
    print("rows=%d" % rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

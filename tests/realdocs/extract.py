#!/usr/bin/python3
"""Makes the extracts in this folder from the full documents.

    /usr/bin/python3 tests/realdocs/extract.py DIR

DIR holds the full documents under their fixture names (manifest.py). Each
extract keeps the document's prolog (XML declaration, DOCTYPE with its
internal subset, comments) and, under every element, at most the first
KEEP children of each name, recursively; entity references stay as they
are. A header comment after the XML declaration names the source.
"""
import os
import sys

from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from manifest import DOCUMENTS  # noqa: E402

LIMIT = 6000  # bytes an extract aims at


def prune(el, keep):
    seen = {}
    for child in list(el):
        if isinstance(child, etree._Entity):
            continue  # entity references stay where they are
        key = child.tag if isinstance(child.tag, str) else type(child).__name__
        seen[key] = seen.get(key, 0) + 1
        if seen[key] > keep:
            # The text after a dropped node joins the one before it.
            el.remove(child)
        else:
            prune(child, keep)


def header(doc, keep):
    text = (f" Extract of {doc['path']} from the Debian package {doc['package']} {doc['version']}"
            f" ({doc['kind']}). Licence: {doc['licence']}. Made by extract.py: under each element, the"
            f" first {keep} children of each name. ")
    return "<!--" + text.replace("--", "- -") + "-->"


def extract(doc, source):
    parser = etree.XMLParser(load_dtd=False, no_network=True, resolve_entities=False, huge_tree=True,
                             remove_blank_text=False)
    for keep in (4, 3, 2, 1):
        tree = etree.parse(source, parser)
        prune(tree.getroot(), keep)
        body = etree.tostring(tree, encoding="UTF-8", xml_declaration=False).decode("utf-8")
        if len(body.encode("utf-8")) <= LIMIT:
            break
    declaration = '<?xml version="1.0" encoding="UTF-8"?>\n'
    return declaration + header(doc, keep) + "\n" + body + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for doc in DOCUMENTS:
        source = os.path.join(sys.argv[1], doc["fixture"])
        text = extract(doc, source)
        with open(os.path.join(HERE, doc["fixture"]), "w", encoding="utf-8") as f:
            f.write(text)
        print(f"{doc['fixture']}: {len(text.encode('utf-8'))} bytes")


if __name__ == "__main__":
    main()

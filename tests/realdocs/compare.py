#!/usr/bin/python3
"""Runs the tasks a user would run on each real document through tarnwell,
once with the tool's defaults and once with the provider's own defaults,
and compares each answer with the one lxml gives for the same question.

    /usr/bin/python3 tests/realdocs/compare.py [--documents DIR] [--tarnwell PATH]

Without --documents it runs on the extracts in this folder; with it, on the
full documents in DIR, under the fixture names of manifest.py. It prints one
line per document and task: ok (the same answer), wrong (a different
answer), failed (tarnwell refused). The exit status is 0 whatever the
answers: the table is a measure, not a test.

What the independent answer is, per task:
  tables   the element names that have attributes or element children in
           any occurrence, or that hold text and repeat under one parent
  columns  over every element of the table: its attributes (not xmlns,
           xml:* or xsi:*) and its leaf children, and the element's own
           name when it holds text; compared as sets, rowid aside
  where    SELECT a, b FROM t WHERE c = 'v': the values of a and b (an
           attribute, the first child of that name, or the element's own
           text) of each element whose c is v, in document order
  sort     SELECT k FROM t ORDER BY k: every k, as numbers when all the
           values that are not empty are numbers (and then compared as
           numbers: a typed column prints -85 for "-85.0"), else as text
"""
import argparse
import csv
import io
import os
import re
import subprocess
import sys
import time

from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from manifest import DOCUMENTS  # noqa: E402

NUMBER = re.compile(r"^\s*-?(\d+(\.\d*)?|\.\d+)\s*$")


def load(path):
    parser = etree.XMLParser(load_dtd=False, no_network=True, resolve_entities=False, huge_tree=True)
    return etree.parse(path, parser)


def name_of(node, attribute=False):
    """The name as the document writes it: prefix:local, or local."""
    qname = etree.QName(node if not attribute else node)
    return qname


def element_name(el):
    local = etree.QName(el).localname
    return f"{el.prefix}:{local}" if el.prefix else local


def attribute_names(el):
    names = []
    for key in el.attrib:
        q = etree.QName(key)
        if q.namespace:
            prefix = next((p for p, u in el.nsmap.items() if u == q.namespace and p), None)
            if q.namespace == "http://www.w3.org/XML/1998/namespace":
                continue  # xml:lang and the like
            if prefix is None or prefix.startswith(("xml", "xsl", "xsi")):
                continue
            names.append(f"{prefix}:{q.localname}")
        else:
            names.append(q.localname)
    return names


def holds_text(el):
    return bool((el.text or "").strip()) or any((c.tail or "").strip() for c in el)


def children(el):
    return [c for c in el if isinstance(c.tag, str)]


def string_value(el):
    return "".join(el.itertext())


def elements_of(tree, table):
    return [e for e in tree.iter() if isinstance(e.tag, str) and element_name(e) == table]


def value_of(el, table, name):
    for key, value in el.attrib.items():
        q = etree.QName(key)
        written = q.localname
        if q.namespace:
            if q.namespace == "http://www.w3.org/XML/1998/namespace":
                written = "xml:" + q.localname
            else:
                prefix = next((p for p, u in el.nsmap.items() if u == q.namespace and p), None)
                written = f"{prefix}:{q.localname}"
        if written == name:
            return value
    for c in children(el):
        if element_name(c) == name:
            return string_value(c)
    if name == table:
        return string_value(el)
    return ""


def expected_tables(tree):
    names = set()
    for el in tree.iter():
        if not isinstance(el.tag, str):
            continue
        if attribute_names(el) or children(el):
            names.add(element_name(el))
    for el in tree.iter():
        if not isinstance(el.tag, str):
            continue
        seen = {}
        for c in children(el):
            if not children(c) and holds_text(c):
                seen[element_name(c)] = seen.get(element_name(c), 0) + 1
        names.update(n for n, count in seen.items() if count > 1)
    return names


def expected_columns(tree, table):
    columns = []
    for el in elements_of(tree, table):
        for n in attribute_names(el):
            if n not in columns:
                columns.append(n)
        for c in children(el):
            if not children(c) and element_name(c) not in columns:
                columns.append(element_name(c))
        if holds_text(el) and table not in columns:
            columns.append(table)
    return set(columns)


def expected_where(tree, table, project, where):
    column, value = where
    return [[value_of(e, table, p) for p in project]
            for e in elements_of(tree, table) if value_of(e, table, column) == value]


def expected_sort(tree, table, key):
    values = [value_of(e, table, key) for e in elements_of(tree, table)]
    present = [v for v in values if v.strip()]
    if present and all(NUMBER.match(v) for v in present):
        # XPath sorts what is not a number before every number.
        return sorted(values, key=lambda v: (0, 0.0) if not NUMBER.match(v) else (1, float(v)))
    return sorted(values, key=lambda v: v.encode("utf-8"))


def quote(name):
    return '"' + name + '"'


def run(tarnwell, args, timeout=600):
    try:
        p = subprocess.run([tarnwell] + args, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "timed out"
    if p.returncode != 0:
        return None, p.stderr.decode("utf-8", "replace")
    return list(csv.reader(io.StringIO(p.stdout.decode("utf-8", "replace"), newline=""))), \
        p.stderr.decode("utf-8", "replace")


def column(rows, header):
    if not rows or header not in rows[0]:
        return None
    i = rows[0].index(header)
    return [r[i] if i < len(r) else "" for r in rows[1:]]


def provider_default_flags(tarnwell):
    """The options that give the provider's own defaults, as far as this
    tarnwell has them."""
    help_text = subprocess.run([tarnwell, "query", "--help"], capture_output=True).stdout.decode()
    flags = []
    for option in ("--validate", "--resolve-externals", "--network"):
        if option in help_text:
            flags.append(option)
    for option, value in (("--scan-rows", "1"), ("--max-string-length", "120")):
        if option in help_text:
            flags += [option, value]
    if "--no-infer-types" in help_text:
        flags.append("--no-infer-types")
    return flags


def tasks_of(doc, tree):
    table, project, where, key = doc["table"], doc["project"], doc["where"], doc["sort"]
    sort_table = doc.get("sort_table", table)
    sort_key = doc.get("sort_key", key)
    cols = ", ".join(quote(p) for p in project)
    yield ("tables", ["tables"], "name", "TABLE_NAME", set, expected_tables(tree))
    yield (f"columns {table}", ["columns", "TABLE"], "name", "COLUMN_NAME",
           lambda v: set(v) - {"rowid"}, expected_columns(tree, table))
    sql = f"SELECT {cols} FROM {quote(table)} WHERE {quote(where[0])} = '{where[1]}'"
    yield (f"where {where[0]} = '{where[1]}'", ["query", sql], None, None, None,
           expected_where(tree, table, project, where))
    sql = f"SELECT {quote(sort_key)} FROM {quote(sort_table)} ORDER BY {quote(sort_key)}"
    yield (f"sort {sort_table} by {sort_key}", ["query", sql], None, None, None,
           expected_sort(tree, sort_table, sort_key))


def judge(rows, err, task, full):
    name, argv, compact, whole, shape, expected = task
    if rows is None:
        lines = [l.strip() for l in err.splitlines() if l.strip() and "warning:" not in l]
        said = [l for l in lines if l.startswith("Provider message")]
        return "failed", " / ".join(lines[:1] + said[:1])
    if argv[0] in ("tables", "columns"):
        got = column(rows, whole if full else compact)
        if got is None:
            got = column(rows, whole) or column(rows, compact) or []
        got = shape(got)
    elif name.startswith("sort"):
        got = [r[0] if r else "" for r in rows[1:]]
        # A column typed as a number prints as one (-85 for "-85.0"): the
        # order and the values are compared as numbers then.
        if all(NUMBER.match(v) or not v.strip() for v in expected):
            as_numbers = lambda values: [float(v) if NUMBER.match(v) else v.strip() for v in values]
            return ("ok", "") if as_numbers(got) == as_numbers(expected) else \
                ("wrong", describe_difference(got, expected))
    else:
        got = [list(r) for r in rows[1:]]
    if got == expected:
        return "ok", ""
    return "wrong", describe_difference(got, expected)


def describe_difference(got, expected):
    if isinstance(expected, set):
        missing, extra = sorted(expected - got), sorted(got - expected)
        parts = []
        if missing:
            parts.append("missing " + ", ".join(missing[:4]) + (" ..." if len(missing) > 4 else ""))
        if extra:
            parts.append("extra " + ", ".join(extra[:4]) + (" ..." if len(extra) > 4 else ""))
        return "; ".join(parts)
    if len(got) != len(expected):
        return f"{len(got)} rows, expected {len(expected)}"
    for i, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            return f"row {i + 1}: {str(g)[:60]!r} instead of {str(e)[:60]!r}"
    return ""


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--documents", help="directory of the full documents (default: the extracts here)")
    ap.add_argument("--tarnwell", default=os.path.join(HERE, "..", "..", "build", "bin", "tarnwell"))
    ap.add_argument("--details", action="store_true", help="say what differs")
    args = ap.parse_args()
    folder = args.documents or HERE
    provider_flags = provider_default_flags(args.tarnwell)
    modes = [("tool defaults", [], False), ("provider defaults", provider_flags + ["--full"], True)]

    print(f"provider defaults: {' '.join(provider_flags)} (and --full for tables and columns)")
    print(f"{'document':<18} {'task':<42} {'tool defaults':<14} {'provider defaults':<17}")
    counts = {m[0]: {"ok": 0, "wrong": 0, "failed": 0} for m in modes}
    for doc in DOCUMENTS:
        path = os.path.join(folder, doc["fixture"])
        if not os.path.exists(path):
            print(f"{doc['id']:<18} (no file {path})")
            continue
        tree = load(path)
        for task in tasks_of(doc, tree):
            name, argv = task[0], task[1]
            verdicts = []
            for mode, flags, full in modes:
                command = [argv[0], path] + [doc["table"] if a == "TABLE" else a for a in argv[1:]]
                if argv[0] in ("tables", "columns"):
                    command += [f for f in flags if f != "--full" or full]
                else:
                    command += [f for f in flags if f != "--full"]
                command += ["--format", "csv"]
                started = time.monotonic()
                rows, err = run(args.tarnwell, command)
                verdict, why = judge(rows, err, task, full and argv[0] in ("tables", "columns"))
                counts[mode][verdict] += 1
                verdicts.append((verdict, why, time.monotonic() - started))
            print(f"{doc['id']:<18} {name[:42]:<42} {verdicts[0][0]:<14} {verdicts[1][0]:<17}")
            if args.details:
                for (mode, _, _), (verdict, why, seconds) in zip(modes, verdicts):
                    if verdict != "ok":
                        print(f"{'':<18}   {mode}: {why[:150]}")
    print()
    for mode, c in counts.items():
        print(f"{mode}: {c['ok']} ok, {c['wrong']} wrong, {c['failed']} failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

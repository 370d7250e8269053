#!/usr/bin/python3
"""pandas.read_xml: one benchmark query as a frame, then filter, sort or merge.

    pandas_xml.py QUERY FILE

Reads the rows with pandas.read_xml (the lxml parser), does the query's work
on the frame and prints "rows=N". The nested shops query flattens Shop and
Book with the hand-written stylesheet shops_flat.xsl, which is how read_xml
takes nested documents.
"""
import os
import sys

import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARY_COLUMNS = ["id", "Title", "Year", "Price"]


def q1(path):
    df = pd.read_xml(path, xpath="/Library/Book", parser="lxml")
    return df.loc[df["Year"] > 2000, LIBRARY_COLUMNS]


def q2(path):
    return q1(path).sort_values("Title", ascending=False, kind="stable")


def q3(path):
    df = pd.read_xml(path, xpath="/Library/Book", parser="lxml")
    return df[["id", "lang", "Title", "Year", "Price", "Genre"]]


def q4(path):
    df = pd.read_xml(path, xpath="//Row", parser="lxml", stylesheet=os.path.join(HERE, "shops_flat.xsl"))
    return df[["name", "City", "Title", "Price"]]


def q5(path):
    customers = pd.read_xml(path, xpath="/Sales/Customers/Customer", parser="lxml")
    orders = pd.read_xml(path, xpath="/Sales/Orders/SalesOrder", parser="lxml")
    joined = customers.merge(orders, left_on="id", right_on="customer", suffixes=("_c", "_o"))
    return joined[["Name", "id_o", "Total"]]


def q6(path):
    return pd.read_xml(path, xpath="/Library/Book", parser="lxml")[LIBRARY_COLUMNS]


def q7(path):
    return q6(path).head(10)


QUERIES = {"Q1": q1, "Q2": q2, "Q3": q3, "Q4": q4, "Q5": q5, "Q6": q6, "Q7": q7}


def main(argv):
    if len(argv) != 3 or argv[1] not in QUERIES:
        sys.stderr.write(__doc__)
        return 2
    frame = QUERIES[argv[1]](argv[2])
    print("rows=%d" % len(frame))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

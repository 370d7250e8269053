"""The benchmark's queries: the SQL the provider runs and how each peer does the same work.

Every peer answers the same question with the same rows in the same order,
written the way a person who uses that tool would write it:

- xmlstarlet sel: a match per table, a value per column, tab-separated lines;
- lxml XPath (peers/lxml_xpath.py): parse, select, read each value;
- lxml XSLT (peers/lxml_xslt.py): the provider's own stylesheet, then every
  value of the result tree;
- pandas (peers/pandas_xml.py): read_xml into a frame, then filter, sort or
  merge;
- xsltproc: the provider's own stylesheet, output to /dev/null.

The peers name their rows by absolute paths (/Library/Book), as a user who
knows the document does. "//Book[Year > 2000]" is no choice at 100 MB and
more: libxml2 evaluates a "//" step that carries a predicate through the set
of every node of the document, which passes its limit of 10,000,000 nodes and
fails with "Error in xpath expression".

Columns of the library's Book as the provider binds them: rowid, id, lang,
Title, Year, Price, Genre (all strings; Year int and Price r8 in the typed
library); Author is a structure and no column.
"""

TAB = "\t"

QUERIES = [
    {
        "id": "Q1",
        "what": "filter and project",
        "doc": "library",
        "sql": "SELECT id, Title, Year, Price FROM Book WHERE Year > 2000",
        "xmlstarlet": ["-m", "/Library/Book[Year > 2000]",
                       "-v", "@id", "-o", TAB, "-v", "Title", "-o", TAB, "-v", "Year", "-o", TAB,
                       "-v", "Price", "-n"],
    },
    {
        "id": "Q2",
        "what": "filter and sort",
        "doc": "library",
        "sql": "SELECT id, Title, Year, Price FROM Book WHERE Year > 2000 ORDER BY Title DESC",
        "xmlstarlet": ["-m", "/Library/Book[Year > 2000]", "-s", "D:T:-", "Title",
                       "-v", "@id", "-o", TAB, "-v", "Title", "-o", TAB, "-v", "Year", "-o", TAB,
                       "-v", "Price", "-n"],
    },
    {
        "id": "Q3",
        "what": "SELECT * with rowid",
        "doc": "library",
        "sql": "SELECT * FROM Book",
        "xmlstarlet": ["-m", "/Library/Book",
                       "-v", "generate-id(.)", "-o", TAB, "-v", "@id", "-o", TAB, "-v", "@lang", "-o", TAB,
                       "-v", "Title", "-o", TAB, "-v", "Year", "-o", TAB, "-v", "Price", "-o", TAB,
                       "-v", "Genre", "-n"],
    },
    {
        "id": "Q4",
        "what": "two tables nested",
        "doc": "shops",
        "sql": "SELECT Shop.name, Shop.City, Book.Title, Book.Price FROM Shop, Book",
        "xmlstarlet": ["-m", "/Shops/Shop", "--var", "s=.", "-m", "Book",
                       "-v", "$s/@name", "-o", TAB, "-v", "$s/City", "-o", TAB, "-v", "Title", "-o", TAB,
                       "-v", "Price", "-n"],
    },
    {
        "id": "Q5",
        "what": "equality join",
        "doc": "sales",
        "sql": ("SELECT Customer.Name, SalesOrder.id, SalesOrder.Total FROM Customer, SalesOrder "
                "WHERE Customer.id = SalesOrder.customer"),
        "xmlstarlet": ["-m", "/Sales/Customers/Customer", "--var", "c=.",
                       "-m", "/Sales/Orders/SalesOrder[@customer = $c/@id]",
                       "-v", "$c/Name", "-o", TAB, "-v", "@id", "-o", TAB, "-v", "Total", "-n"],
    },
    {
        "id": "Q6",
        "what": "every row, four columns",
        "doc": "library",
        "sql": "SELECT id, Title, Year, Price FROM Book",
        "xmlstarlet": ["-m", "/Library/Book",
                       "-v", "@id", "-o", TAB, "-v", "Title", "-o", TAB, "-v", "Year", "-o", TAB,
                       "-v", "Price", "-n"],
    },
    {
        "id": "Q7",
        "what": "the first ten rows (LIMIT 10)",
        "doc": "library",
        "sql": "SELECT id, Title, Year, Price FROM Book LIMIT 10",
        "xmlstarlet": ["-m", "/Library/Book[position() <= 10]",
                       "-v", "@id", "-o", TAB, "-v", "Title", "-o", TAB, "-v", "Year", "-o", TAB,
                       "-v", "Price", "-n"],
    },
]


def by_id(qid):
    for q in QUERIES:
        if q["id"] == qid:
            return q
    raise KeyError(qid)

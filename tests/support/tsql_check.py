#!/usr/bin/python3
"""Checks the statement texts the tests recorded in the SQL Server dialect.

Usage: tsql_check.py FOLDER

FOLDER holds files *.jsonl, one JSON array holding one statement text a line (tests/support/DialectEmulation.cpp
writes them). Every distinct text must parse as T-SQL (sqlfluff's tsql dialect) and must keep to what SQL Server 2008
offers: none of the functions later versions brought (STRING_AGG, CONCAT, IIF, FORMAT, TRY_CONVERT, DATEFROMPARTS and
the like) and no OFFSET ... FETCH. Exit status 0 when every text passes, 1 when one fails or when nothing was recorded
(a run that recorded nothing has proved nothing), 2 when sqlfluff cannot be loaded.
"""

import glob
import json
import multiprocessing
import os
import sys

# Functions SQL Server 2008 does not have (2012 and later), by the name the statement calls.
NEWER_FUNCTIONS = {
    "STRING_AGG", "CONCAT", "CONCAT_WS", "IIF", "CHOOSE", "FORMAT", "TRY_CONVERT", "TRY_CAST", "TRY_PARSE", "PARSE",
    "DATEFROMPARTS", "DATETIMEFROMPARTS", "DATETIME2FROMPARTS", "SMALLDATETIMEFROMPARTS", "TIMEFROMPARTS",
    "DATETIMEOFFSETFROMPARTS", "EOMONTH", "TRIM", "TRANSLATE", "STRING_SPLIT", "STRING_ESCAPE", "GREATEST", "LEAST",
    "LAG", "LEAD", "FIRST_VALUE", "LAST_VALUE", "JSON_VALUE", "JSON_QUERY", "JSON_MODIFY", "OPENJSON", "ISJSON",
}


def tokens(sql):
    """Splits a statement into (kind, text): 'text' literals (with an N prefix), 'quoted' names, 'comment', 'space',
    'word' and single 'other' characters."""
    out = []
    i, n = 0, len(sql)

    def quoted_until(start, close):
        j = start + 1
        while j < n:
            if sql[j] == close:
                if close != "]" and j + 1 < n and sql[j + 1] == close:
                    j += 2
                    continue
                return j + 1
            j += 1
        return n

    while i < n:
        c = sql[i]
        if c.isspace():
            j = i
            while j < n and sql[j].isspace():
                j += 1
            out.append(("space", sql[i:j]))
        elif sql.startswith("--", i):
            j = sql.find("\n", i)
            j = n if j < 0 else j
            out.append(("comment", sql[i:j]))
        elif sql.startswith("/*", i):
            j = sql.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(("comment", sql[i:j]))
        elif c == "'":
            j = quoted_until(i, "'")
            out.append(("text", sql[i:j]))
        elif c in "Nn" and i + 1 < n and sql[i + 1] == "'":
            j = quoted_until(i + 1, "'")
            out.append(("text", sql[i:j]))
        elif c in '"[':
            j = quoted_until(i, '"' if c == '"' else "]")
            out.append(("quoted", sql[i:j]))
        elif c.isalnum() or c in "_@#$" or ord(c) > 0x7F:
            j = i
            while j < n and (sql[j].isalnum() or sql[j] in "_@#$" or ord(sql[j]) > 0x7F):
                j += 1
            out.append(("word", sql[i:j]))
        else:
            j = i + 1
            out.append(("other", c))
        i = j
    return out


def without_repeated_rows(parts):
    """The tokens with a row of a VALUES list left out where it repeats the row before it word for word (a statement
    that inserts many rows at once): the grammar reads each such row alike, and sqlfluff takes long over long texts."""
    out = []
    i = 0
    previous_row = None
    in_values = False
    while i < len(parts):
        kind, text = parts[i]
        if kind == "word":
            in_values = text.upper() == "VALUES"
            previous_row = None
        if in_values and kind == "other" and text == "(":
            depth, j = 0, i
            while j < len(parts):
                if parts[j] == ("other", "("):
                    depth += 1
                elif parts[j] == ("other", ")"):
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            row = parts[i:j + 1]
            last = len(out) - 1
            while last >= 0 and out[last][0] in ("space", "comment"):
                last -= 1
            if row == previous_row and last >= 0 and out[last] == ("other", ","):
                del out[last:]  # the comma before the repeated row goes with it
            else:
                out.extend(row)
            previous_row = row
            i = j + 1
            continue
        if kind not in ("space", "comment") and not (kind == "other" and text == ","):
            if kind != "word":
                in_values = False
        out.append(parts[i])
        i += 1
    return out


def for_parser(sql):
    """The text sqlfluff is given: each bound placeholder ? as a variable @p1, @p2 ... (the driver sends them so), and
    each name holding other than ASCII characters in brackets (sqlfluff 1.4's lexer takes such names only there)."""
    out = []
    marks = 0
    for kind, text in without_repeated_rows(tokens(sql)):
        if kind == "other" and text == "?":
            marks += 1
            out.append("@p%d" % marks)
        elif kind == "word" and any(ord(ch) > 0x7F for ch in text):
            out.append("[" + text.replace("]", "]]") + "]")
        else:
            out.append(text)
    return "".join(out)


def newer_features(sql):
    """What the statement uses that SQL Server 2008 lacks."""
    solid = [(k, t) for k, t in tokens(sql) if k not in ("space", "comment")]
    found = []
    for i, (kind, text) in enumerate(solid):
        if kind != "word":
            continue
        word = text.upper()
        follows = solid[i + 1] if i + 1 < len(solid) else ("", "")
        before = solid[i - 1] if i > 0 else ("", "")
        if word in NEWER_FUNCTIONS and follows == ("other", "(") and before != ("other", "."):
            found.append(word)
        elif word == "OFFSET" and i + 2 < len(solid) and solid[i + 2][1].upper() in ("ROW", "ROWS"):
            found.append("OFFSET ... FETCH")
    return found


_linter = None


def _start_worker():
    global _linter
    from sqlfluff.core import FluffConfig, Linter

    _linter = Linter(config=FluffConfig(overrides={"dialect": "tsql"}))


def problems_of(sql):
    problems = ["uses %s, which SQL Server 2008 does not have" % f for f in newer_features(sql)]
    problems += ["does not parse as T-SQL: %s" % p for p in parse_problems(_linter, sql)]
    return sql, problems


def parse_problems(linter, sql):
    parsed = linter.parse_string(for_parser(sql))
    problems = [v.desc() if hasattr(v, "desc") else str(v) for v in parsed.violations]
    if parsed.tree is None:
        problems.append("no parse tree")
    else:
        for segment in parsed.tree.recursive_crawl("unparsable"):
            problems.append("unparsable: " + segment.raw)
    return problems


def recorded(folder):
    texts = set()
    for path in sorted(glob.glob(os.path.join(folder, "*.jsonl"))):
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if not line.strip():
                    continue
                try:
                    value = json.loads(line)
                except ValueError as e:
                    raise SystemExit("%s:%d: not a JSON line (%s)" % (path, number, e))
                if not isinstance(value, list) or len(value) != 1 or not isinstance(value[0], str):
                    raise SystemExit("%s:%d: not one statement text" % (path, number))
                texts.add(value[0])
    return sorted(texts)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        import sqlfluff.core  # noqa: F401
    except ImportError as e:
        print("sqlfluff cannot be loaded (%s): install the Debian package sqlfluff" % e, file=sys.stderr)
        return 2
    texts = recorded(argv[1])
    if not texts:
        print("No statement was recorded in %s: the SQL Server dialect's test runs recorded nothing" % argv[1])
        return 1
    # Parsing takes sqlfluff a while: the longest texts first, over a few processes.
    texts.sort(key=len, reverse=True)
    with multiprocessing.Pool(min(4, os.cpu_count() or 1), initializer=_start_worker) as pool:
        results = pool.map(problems_of, texts, chunksize=1)
    failed = 0
    for sql, problems in sorted(results):
        if problems:
            failed += 1
            print("FAIL: %s" % sql)
            for p in problems:
                print("    " + p)
    print("%d distinct statement texts checked, %d failed" % (len(texts), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

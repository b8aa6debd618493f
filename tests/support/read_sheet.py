#!/usr/bin/python3
"""Reads a spreadsheet file back for the export tests and prints it as JSON.

  read_sheet.py csv FILE   -> {"bom": bool, "rows": [[field, ...], ...]}
  read_sheet.py xlsx FILE  -> {"sheets": [{"name", "freeze", "widths": {letter: width},
                                "autofilter", "cells": {ref: {...}}}]}

CSV goes through Python's csv module (';', RFC 4180 quoting); XLSX through openpyxl, once
for the formulas and once for the values stored with them.
"""
import csv
import datetime
import json
import sys


def read_csv(path):
    raw = open(path, "rb").read()
    text = raw.decode("utf-8-sig")
    rows = list(csv.reader(text.splitlines(keepends=True), delimiter=";", quotechar='"',
                           strict=True))
    return {"bom": raw.startswith(b"\xef\xbb\xbf"), "rows": rows}


def plain(value):
    if isinstance(value, (datetime.datetime, datetime.date)):
        return value.isoformat()
    return value


def read_xlsx(path):
    import openpyxl
    formulas = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    sheets = []
    for ws in formulas.worksheets:
        cached = values[ws.title]
        cells = {}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                cells[cell.coordinate] = {
                    "type": cell.data_type,
                    "value": plain(cell.value),
                    "cached": plain(cached[cell.coordinate].value),
                    "format": cell.number_format,
                    "is_date": cell.is_date,
                    "bold": bool(cell.font and cell.font.b),
                }
        widths = {k: d.width for k, d in ws.column_dimensions.items() if d.width}
        sheets.append({"name": ws.title, "freeze": ws.freeze_panes,
                       "autofilter": ws.auto_filter.ref, "widths": widths, "cells": cells})
    return {"sheets": sheets}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    out = read_csv(path) if kind == "csv" else read_xlsx(path)
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()

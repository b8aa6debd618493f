#!/usr/bin/python3
"""Writes an XLSX file with openpyxl, a writer of its own, for the import tests.

  write_sheet.py SPEC.json OUT.xlsx

SPEC: {"date1904": false, "sheets": [{"name": "Plan1", "rows": [[cell, ...], ...],
"merge": ["A1:C1"]}]}; a cell is null, a string, a number, {"date": "2024-03-05"} or
{"formula": "=B2*2"} (openpyxl stores no result with a formula).
"""
import datetime
import json
import sys

import openpyxl


def main():
    spec = json.load(open(sys.argv[1], encoding="utf-8"))
    book = openpyxl.Workbook()
    book.remove(book.active)
    if spec.get("date1904"):
        book.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    for s in spec["sheets"]:
        ws = book.create_sheet(s["name"])
        for r, row in enumerate(s["rows"], start=1):
            for c, cell in enumerate(row, start=1):
                if cell is None:
                    continue
                target = ws.cell(row=r, column=c)
                if isinstance(cell, dict) and "date" in cell:
                    target.value = datetime.date.fromisoformat(cell["date"])
                    target.number_format = "dd/mm/yyyy"
                elif isinstance(cell, dict) and "formula" in cell:
                    target.value = cell["formula"]
                else:
                    target.value = cell
        for ref in s.get("merge", []):
            ws.merge_cells(ref)
    book.save(sys.argv[2])


if __name__ == "__main__":
    main()

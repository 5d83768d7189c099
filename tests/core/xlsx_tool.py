#!/usr/bin/env python3
# Reads and makes workbooks for the Excel export's tests, with openpyxl.
#   xlsx_tool.py dump FILE         prints the workbook as JSON
#   xlsx_tool.py fixture FILE      writes a workbook as another program leaves it
#   xlsx_tool.py handwritten FILE  writes a workbook part by part
import datetime
import json
import sys
import zipfile

import openpyxl
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side


def dump(path):
    wb = openpyxl.load_workbook(path)
    def color(c):
        if c is None or c.type != 'rgb' or c.rgb is None:
            return None
        return str(c.rgb)[-6:].upper()
    out = {"sheets": [], "active": wb.active.title}
    for ws in wb.worksheets:
        s = {"name": ws.title, "state": ws.sheet_state, "merges": sorted(str(r) for r in ws.merged_cells.ranges),
             "cols": {}, "rows": {}, "cells": {}}
        for key, d in ws.column_dimensions.items():
            s["cols"][key] = {"width": d.width, "hidden": bool(d.hidden), "min": d.min, "max": d.max}
        for key, d in ws.row_dimensions.items():
            s["rows"][str(key)] = {"ht": d.ht, "hidden": bool(d.hidden), "h": d.alignment.horizontal if d.s else None,
                                   "v": d.alignment.vertical if d.s else None, "sz": d.font.sz if d.s else None}
        for row in ws.iter_rows():
            for c in row:
                if c.value is None and not c.has_style:
                    continue
                v = c.value
                if hasattr(v, "isoformat"):
                    v = v.isoformat()
                s["cells"][c.coordinate] = {
                    "v": v, "t": c.data_type, "sz": c.font.sz, "b": bool(c.font.b), "i": bool(c.font.i),
                    "color": color(c.font.color), "h": c.alignment.horizontal, "vert": c.alignment.vertical,
                    "border": [side.style if side is not None else None
                               for side in (c.border.left, c.border.right, c.border.top, c.border.bottom)],
                    "fill": color(c.fill.fgColor) if c.fill.fill_type == "solid" else None,
                    "fmt": c.number_format}
        out["sheets"].append(s)
    print(json.dumps(out, ensure_ascii=False))


# An existing workbook as another program left it: shared strings, styles, a formula, a date, a hidden sheet,
# and a sheet "票据清单" whose cells start at B2 (so that clearing it from A1 leaves some of them).
def fixture(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "封面"
    ws["A1"] = "年度报告"
    ws["A1"].font = Font(bold=True, size=16, color="FF0000")
    ws["A1"].alignment = Alignment(horizontal="center")
    ws.merge_cells("A1:C1")
    ws["A2"] = 12.5
    ws["A2"].number_format = "0.00"
    ws["B2"] = datetime.date(2019, 3, 5)
    ws["B2"].number_format = "yyyy-mm-dd"
    ws["C2"] = "=A2*2"
    ws["A3"] = "黄色"
    ws["A3"].fill = PatternFill("solid", fgColor="FFFF00")
    ws["B3"].border = Border(left=Side(style="thin"), bottom=Side(style="double"))
    ws["C3"] = True
    ws.column_dimensions["B"].width = 20
    ws.row_dimensions[3].height = 30
    hidden = wb.create_sheet("数据")
    hidden["A1"] = "隐藏"
    hidden.sheet_state = "hidden"
    old = wb.create_sheet("票据清单")
    for r in range(2, 8):
        for c in range(2, 6):
            old.cell(row=r, column=c, value="旧%d-%d" % (r, c))
    old.column_dimensions["F"].width = 30
    wb.active = 0
    wb.save(path)


# A workbook written by hand, as other programs write them: namespace prefixes, rich text with a phonetic guide
# in the shared strings, an inline string with an entity and an escaped character, an error value, a shared
# formula, a cell without its reference, and no styles part.
def handwritten(path):
    ns = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    parts = {
     "_rels/.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
     "xl/workbook.xml": '<?xml version="1.0"?><x:workbook %s><x:sheets><x:sheet name="手写" sheetId="1" r:id="rId1"/></x:sheets></x:workbook>' % ns,
     "xl/_rels/workbook.xml.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>',
     "xl/sharedStrings.xml": '<?xml version="1.0"?><x:sst %s><x:si><x:r><x:t>富</x:t></x:r><x:r><x:rPr><x:b/></x:rPr><x:t xml:space="preserve">文本 </x:t></x:r><x:rPh sb="0" eb="1"><x:t>フ</x:t></x:rPh></x:si></x:sst>' % ns,
     "xl/worksheets/sheet1.xml": '<?xml version="1.0"?><x:worksheet %s><x:sheetData>'
       '<x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c><x:c r="B1" t="inlineStr"><x:is><x:t>A &amp; B_x4E2D_</x:t></x:is></x:c><x:c r="C1" t="e"><x:v>#N/A</x:v></x:c></x:row>'
       '<x:row r="2"><x:c r="A2"><x:f t="shared" ref="A2:A3" si="0">B2*2</x:f><x:v>4</x:v></x:c><x:c r="B2"><x:v>2</x:v></x:c></x:row>'
       '<x:row r="3"><x:c r="A3"><x:f t="shared" si="0"/><x:v>6</x:v></x:c><x:c><x:v>3</x:v></x:c></x:row>'
       '</x:sheetData><x:mergeCells count="1"><x:mergeCell ref="A5:B5"/></x:mergeCells></x:worksheet>' % ns,
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text.encode("utf-8"))


if __name__ == "__main__":
    {"dump": dump, "fixture": fixture, "handwritten": handwritten}[sys.argv[1]](sys.argv[2])

#!/usr/bin/env python3
# Reads and makes workbooks for the Excel export's tests, with openpyxl.
#   xlsx_tool.py dump FILE         prints the workbook as JSON
#   xlsx_tool.py fixture FILE      writes a workbook as another program leaves it
#   xlsx_tool.py handwritten FILE  writes a workbook part by part
#   xlsx_tool.py content KIND FILE writes a workbook of one sheet "原表" holding one kind of content (see content)
#   xlsx_tool.py settings FILE     writes a workbook with view, outline and print settings and defined names
#   xlsx_tool.py rich FILE         writes a workbook with a chart, a comment and a second sheet
#   xlsx_tool.py members FILE      prints every member's method, CRC, sizes and a hash of its stored bytes as JSON
#   xlsx_tool.py hostile KIND FILE writes a damaged or crafted workbook of one sheet "数据" (see hostile)
#   xlsx_tool.py interleaved VARIANT FILE  writes a workbook of one sheet "原表" written by hand (see interleaved)
#   xlsx_tool.py part FILE NAME    prints one member's text
import datetime
import hashlib
import json
import re
import struct
import sys
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.pagebreak import Break


def dump(path):
    wb = openpyxl.load_workbook(path)
    def color(c):
        if c is None or c.type != 'rgb' or c.rgb is None:
            return None
        return str(c.rgb)[-6:].upper()
    out = {"sheets": [], "active": wb.active.title,
           "names": sorted("%s|%s|%s" % (n.name, n.attr_text, "" if n.localSheetId is None else n.localSheetId)
                           for n in wb.defined_names.definedName)}
    for ws in wb.worksheets:
        s = {"name": ws.title, "state": ws.sheet_state, "merges": sorted(str(r) for r in ws.merged_cells.ranges),
             "cols": {}, "rows": {}, "cells": {}}
        for key, d in ws.column_dimensions.items():
            s["cols"][key] = {"width": d.width, "hidden": bool(d.hidden), "min": d.min, "max": d.max,
                              "level": d.outline_level}
        for key, d in ws.row_dimensions.items():
            s["rows"][str(key)] = {"ht": d.ht, "hidden": bool(d.hidden), "h": d.alignment.horizontal if d.s else None,
                                   "v": d.alignment.vertical if d.s else None, "sz": d.font.sz if d.s else None,
                                   "level": d.outline_level}
        view, setup, margins = ws.sheet_view, ws.page_setup, ws.page_margins
        s["settings"] = {
            "freeze": ws.freeze_panes, "tab": color(ws.sheet_properties.tabColor), "zoom": view.zoomScale,
            "gridlines": view.showGridLines, "printArea": ws.print_area,
            "titleRows": ws.print_title_rows and ws.print_title_rows.replace("$", ""),
            "orientation": setup.orientation, "paper": setup.paperSize and int(setup.paperSize),
            "fitToPage": bool(ws.sheet_properties.pageSetUpPr and ws.sheet_properties.pageSetUpPr.fitToPage),
            "fitHeight": setup.fitToHeight and int(setup.fitToHeight),
            "margins": [margins.left, margins.right, margins.top, margins.bottom, margins.header, margins.footer],
            "header": ws.oddHeader.center.text, "footer": ws.oddFooter.right.text,
            "rowBreaks": [b.id for b in ws.row_breaks.brk], "defaultRowHeight": ws.sheet_format.defaultRowHeight,
            "customHeight": bool(ws.sheet_format.customHeight)}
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
                    "fmt": c.number_format, "array": ws.formula_attributes.get(c.coordinate, {}).get("ref")}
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
     "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>',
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


# A workbook of one sheet "原表" with values and formats, and one kind of content:
#   plain        nothing else
#   shared       A2:A4 hold one shared formula, B2*2 written for A2 only
#   array        C1:C3 hold the array formula B1:B3*2
#   comment, hyperlink, validation, conditional, chart, protection, filter, hiddenname, error, template
#   splitarray   instead: cells in B2:D5 and an array formula in C4:C5
def content(kind, path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "原表"
    if kind == "sharedoutside":
        # C2:C10 the numbers 2 to 10, B2:B10 one shared formula written in B2: clearing from A1 over 9 rows and
        # 2 columns takes B2:B9 and leaves B10 and column C.
        for r in range(2, 11):
            ws.cell(row=r, column=3, value=r)
            ws.cell(row=r, column=2, value="=C%d*2" % r)
        wb.save(path)
        with zipfile.ZipFile(path) as z:
            parts = {n: z.read(n) for n in z.namelist()}
        sheet = parts["xl/worksheets/sheet1.xml"].decode("utf-8")
        sheet = sheet.replace("<f>C2*2</f>", '<f t="shared" ref="B2:B10" si="0">C2*2</f>')
        sheet = re.sub(r"<f>C(10|[3-9])\*2</f>", '<f t="shared" si="0"/>', sheet)
        parts["xl/worksheets/sheet1.xml"] = sheet.encode("utf-8")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for n, data in parts.items():
                z.writestr(n, data)
        return
    if kind == "splitarray":
        # Cells in B2:D5, so that clearing from A1 takes A1:C4, and an array formula in C4:C5 across its edge.
        for r in range(2, 6):
            for c in (2, 4):
                ws.cell(row=r, column=c, value=r * c)
        ws["C4"] = "=B4:B5*2"
        ws.formula_attributes["C4"] = {"t": "array", "ref": "C4:C5"}
        wb.save(path)
        return
    ws["A1"] = "保留"
    ws["A1"].font = Font(bold=True, color="0000FF")
    for r in range(1, 5):
        ws.cell(row=r, column=2, value=r)
    ws["B2"].number_format = "0.00"
    ws["B3"].fill = PatternFill("solid", fgColor="FFFF00")
    if kind == "shared":
        for r in range(2, 5):
            ws.cell(row=r, column=1, value="=B%d*2" % r)
    elif kind == "array":
        ws["C1"] = "=B1:B3*2"
        ws.formula_attributes["C1"] = {"t": "array", "ref": "C1:C3"}
    elif kind == "comment":
        ws["A1"].comment = Comment("备注", "作者")
    elif kind == "hyperlink":
        ws["A1"].hyperlink = "https://example.com/"
    elif kind == "validation":
        dv = DataValidation(type="list", formula1='"是,否"')
        dv.add("B1")
        ws.add_data_validation(dv)
    elif kind == "conditional":
        ws.conditional_formatting.add("B1:B4", CellIsRule(operator="greaterThan", formula=["1"],
                                                          fill=PatternFill("solid", fgColor="FF0000")))
    elif kind == "chart":
        chart = BarChart()
        chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=4))
        ws.add_chart(chart, "E2")
    elif kind == "protection":
        ws.protection.sheet = True
    elif kind == "filter":
        ws.auto_filter.ref = "A1:B4"
    elif kind == "hiddenname":
        wb.defined_names.append(DefinedName("内部", attr_text="原表!$B$1", hidden=True))
    elif kind == "error":
        ws["C1"] = "#N/A"
    elif kind == "template":
        wb.template = True
    elif kind != "plain":
        raise SystemExit("unknown kind " + kind)
    wb.save(path)
    if kind == "shared":
        # openpyxl writes every formula on its own: make them one shared formula, as Excel writes a filled column.
        with zipfile.ZipFile(path) as z:
            parts = {n: z.read(n) for n in z.namelist()}
        sheet = parts["xl/worksheets/sheet1.xml"].decode("utf-8")
        sheet = sheet.replace("<f>B2*2</f>", '<f t="shared" ref="A2:A4" si="0">B2*2</f>')
        sheet = re.sub(r"<f>B[34]\*2</f>", '<f t="shared" si="0"/>', sheet)
        parts["xl/worksheets/sheet1.xml"] = sheet.encode("utf-8")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for n, data in parts.items():
                z.writestr(n, data)


# A workbook whose sheet "设置" has a frozen pane, a tab colour, zoom, hidden gridlines, grouped rows, a custom
# default row height, a print area and title rows, landscape A4 fitted to one page wide, margins, a header and a
# footer and a page break, with a workbook name and a name of the sheet.
def settings(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "设置"
    for r in range(1, 21):
        ws.cell(row=r, column=1, value="行%d" % r)
        ws.cell(row=r, column=2, value=r)
    ws.freeze_panes = "B3"
    ws.sheet_properties.tabColor = "1072BA"
    ws.sheet_view.zoomScale = 85
    ws.sheet_view.showGridLines = False
    ws.row_dimensions.group(5, 7, outline_level=1, hidden=False)
    ws.sheet_format.defaultRowHeight = 18
    ws.sheet_format.customHeight = True
    ws.print_area = "A1:B20"
    ws.print_title_rows = "1:2"
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0
    ws.page_margins.left = 0.5
    ws.page_margins.top = 1.2
    ws.page_margins.header = 0.4
    ws.oddHeader.center.text = "票据 &P / &N"
    ws.oddFooter.right.text = "&D"
    ws.row_breaks.append(Break(id=10))
    wb.defined_names.append(DefinedName("税率", attr_text="设置!$B$1"))
    wb.defined_names.append(DefinedName("本表", localSheetId=0, attr_text="设置!$A$1:$A$3"))
    wb.save(path)


# A workbook with a chart on its first sheet, a comment on its second and a picture-free drawing: the parts an
# export must leave as they are.
def rich(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "图表"
    for r in range(1, 6):
        ws.cell(row=r, column=1, value="项%d" % r)
        ws.cell(row=r, column=2, value=r * 10)
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=5))
    ws.add_chart(chart, "D2")
    other = wb.create_sheet("备注")
    other["A1"] = "有批注"
    other["A1"].comment = Comment("批注内容", "作者")
    other["B2"] = "=图表!B2*2"
    wb.save(path)


# The stored form of every member: how it is compressed, its CRC and sizes, and a hash of its compressed bytes.
def members(path):
    out = {}
    with open(path, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            off = info.header_offset
            name_len, extra_len = struct.unpack("<HH", data[off + 26:off + 30])
            start = off + 30 + name_len + extra_len
            raw = data[start:start + info.compress_size]
            out[info.filename] = {"method": info.compress_type, "crc": info.CRC, "size": info.file_size,
                                  "stored": info.compress_size, "raw": hashlib.sha256(raw).hexdigest(),
                                  "content": hashlib.sha256(z.read(info.filename)).hexdigest()}
    print(json.dumps(out, ensure_ascii=False))


def _rewrite(path, parts, order):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in order:
            if name in parts:
                z.writestr(name, parts[name])


# Sets the uncompressed size of a member in its local header and in the central directory.
def _declare_size(path, member, size):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(member)
        start_dir = z.start_dir
    struct.pack_into("<I", data, info.header_offset + 22, size)
    pos = start_dir
    while data[pos:pos + 4] == b"PK\x01\x02":
        n, m, k = struct.unpack("<HHH", data[pos + 28:pos + 34])
        name = bytes(data[pos + 46:pos + 46 + n]).decode("utf-8")
        if name == member:
            struct.pack_into("<I", data, pos + 24, size)
        pos += 46 + n + m + k
    with open(path, "wb") as f:
        f.write(bytes(data))


# One sheet "原表" holding B2:G10 written by hand, so that clearing from A1 over 9 rows and 6 columns takes A1:F9
# and leaves column G and row 10: kept cells right of and below the export's block and in the rows it writes,
# rows with spans and heights, a row of cleared cells only, a shared formula whose first cell is cleared, a cell
# without its reference right after a cleared one (G8), merged ranges inside and outside the cleared rectangle and
# one column range A:J. VARIANT: "dimension" (the sheet's dimension B2:G10), "nodimension", "wrongdimension" (A1),
# "prefixed" (every element with a namespace prefix, no dimension).
def interleaved(variant, path):
    rows = [
        '<row r="2" spans="2:7"><c r="B2" t="inlineStr"><is><t>清</t></is></c><c r="G2" t="inlineStr"><is><t>右2</t></is></c></row>',
        '<row r="3"><c r="C3"><f t="shared" ref="C3:G3" si="0">B3*2</f><v>0</v></c><c r="G3"><f t="shared" si="0"/><v>0</v></c></row>',
        '<row r="4" spans="4:7" ht="30" customHeight="1"><c r="D4" t="inlineStr"><is><t>清4</t></is></c><c r="G4" t="inlineStr"><is><t>右4</t></is></c></row>',
        '<row r="6" spans="3:3" ht="25" customHeight="1"><c r="C6" t="inlineStr"><is><t>清6</t></is></c></row>',
        '<row r="8"><c r="F8" t="inlineStr"><is><t>清8</t></is></c><c t="inlineStr"><is><t>右8</t></is></c></row>',
        '<row r="10" spans="2:4"><c r="B10" t="inlineStr"><is><t>下10</t></is></c><c t="inlineStr"><is><t>无址</t></is></c><c r="D10" t="inlineStr"><is><t>下10D</t></is></c></row>',
    ]
    dimension = {"dimension": '<dimension ref="B2:G10"/>', "wrongdimension": '<dimension ref="A1"/>'}.get(variant, "")
    body = (dimension + '<sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/>'
            '<cols><col min="1" max="10" width="20" customWidth="1"/></cols><sheetData>' + "".join(rows) +
            '</sheetData><mergeCells count="3"><mergeCell ref="C5:D5"/><mergeCell ref="G6:H7"/><mergeCell ref="D11:E11"/></mergeCells>'
            '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>')
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    if variant == "prefixed":
        body = re.sub(r"<(/?)([a-zA-Z]+)", r"<\1x:\2", body)
        sheet = '<?xml version="1.0"?><x:worksheet xmlns:x="%s" xmlns:r="%s">%s</x:worksheet>' % (main, rel, body)
    else:
        sheet = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="%s" xmlns:r="%s">%s</worksheet>' % (main, rel, body)
    parts = {
     "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
     "_rels/.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
     "xl/workbook.xml": '<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="原表" sheetId="1" r:id="rId1"/></sheets></workbook>' % (main, rel),
     "xl/_rels/workbook.xml.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
     "xl/worksheets/sheet1.xml": sheet,
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text.encode("utf-8"))


def part(path, name):
    with zipfile.ZipFile(path) as z:
        sys.stdout.write(z.read(name).decode("utf-8"))


# One sheet "数据" (A1:B3) and a kind of damage or crafting:
#   climbing, absolute, notarget   the sheet's relationship target above the root, a URI, or missing
#   nosheetpart                    the sheet's part missing
#   declared                       the workbook part declares 3 GB
#   bomb                           the workbook part inflates to 40 MB of blanks
#   lyingbomb                      the same, declaring its original size
#   truncated, bitflip             the file cut in half; bytes of the workbook part's compressed data changed
#   longcolumn, bigrow, hugewidth, widecols   a cell "AAAAAAAAAAAAAAAA1", a row 99999999, a width 1e308,
#                                  a column range to 99999999999, in the sheet
#   wholemerge                     the sheet merged over the whole sheet (no damage)
#   cellorder, roworder            a cell before the one left of it; a row before the one above it
#   manymembers                    60 members more
#   ole                            the signature of the old binary format
def hostile(kind, path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "数据"
    for r in range(1, 4):
        ws.cell(row=r, column=1, value="行%d" % r)
        ws.cell(row=r, column=2, value=r)
    wb.save(path)
    if kind == "ole":
        with open(path, "wb") as f:
            f.write(b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 4000)
        return
    with zipfile.ZipFile(path) as z:
        order = z.namelist()
        parts = {n: z.read(n) for n in order}
    rels = "xl/_rels/workbook.xml.rels"
    sheet = "xl/worksheets/sheet1.xml"
    text = parts[sheet].decode("utf-8")
    if kind == "climbing":
        parts[rels] = parts[rels].replace(b'Target="/xl/worksheets/sheet1.xml"', b'Target="../../worksheets/sheet1.xml"').replace(
            b'Target="worksheets/sheet1.xml"', b'Target="../../worksheets/sheet1.xml"')
    elif kind == "absolute":
        parts[rels] = re.sub(rb'Target="[^"]*sheet1.xml"', b'Target="file:///etc/passwd"', parts[rels])
    elif kind == "notarget":
        parts[rels] = re.sub(rb' Target="[^"]*sheet1.xml"', b'', parts[rels])
    elif kind == "nosheetpart":
        del parts[sheet]
    elif kind in ("bomb", "lyingbomb"):
        parts["xl/workbook.xml"] = parts["xl/workbook.xml"] + b" " * (40 * 1024 * 1024)
    elif kind == "longcolumn":
        parts[sheet] = text.replace('r="B2"', 'r="AAAAAAAAAAAAAAAA2"').encode("utf-8")
    elif kind == "bigrow":
        parts[sheet] = text.replace('<row r="3"', '<row r="99999999"').replace('r="A3"', 'r="A99999999"').replace(
            'r="B3"', 'r="B99999999"').encode("utf-8")
    elif kind == "hugewidth":
        parts[sheet] = text.replace("<sheetData>", '<cols><col min="1" max="1" width="1e308" customWidth="1"/></cols><sheetData>').encode("utf-8")
    elif kind == "widecols":
        parts[sheet] = text.replace("<sheetData>", '<cols><col min="1" max="99999999999" width="9"/></cols><sheetData>').encode("utf-8")
    elif kind == "wholemerge":
        parts[sheet] = re.sub(r"(</sheetData>)", r'\1<mergeCells count="1"><mergeCell ref="A1:XFD1048576"/></mergeCells>', text).encode("utf-8")
    elif kind == "cellorder":
        parts[sheet] = re.sub(r'(<c r="A2".*?</c>)(<c r="B2".*?</c>)', r"\2\1", text).encode("utf-8")
    elif kind == "roworder":
        parts[sheet] = re.sub(r'(<row r="2".*?</row>)(<row r="3".*?</row>)', r"\2\1", text).encode("utf-8")
    elif kind == "entities":
        # Nested entities that would grow into gigabytes if they were expanded.
        doctype = ('<!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa">' +
                   "".join('<!ENTITY %s "%s">' % (chr(98 + i), ("&%s;" % chr(97 + i)) * 10) for i in range(8)) + "]>")
        body = text[text.index("<worksheet"):].replace("<v>1</v>", "<v>&i;</v>", 1)
        parts[sheet] = ('<?xml version="1.0" encoding="UTF-8"?>' + doctype + body).encode("utf-8")
    elif kind == "undefinedentity":
        parts[sheet] = text.replace("<v>1</v>", "<v>&nope;</v>", 1).encode("utf-8")
    elif kind == "latin1":
        parts[sheet] = ('<?xml version="1.0" encoding="ISO-8859-1"?>' + text[text.index("<worksheet"):]).encode("latin-1", "replace")
    elif kind == "utf16":
        parts[sheet] = ('<?xml version="1.0" encoding="UTF-16"?>' + text[text.index("<worksheet"):]).encode("utf-16")
    elif kind == "unclosed":
        parts[sheet] = text[:text.rindex("</worksheet>")].encode("utf-8")
    elif kind == "manymembers":
        for i in range(60):
            parts["customXml/item%d.xml" % i] = b"<a/>"
            order.append("customXml/item%d.xml" % i)
    _rewrite(path, parts, order)
    if kind == "declared":
        _declare_size(path, "xl/workbook.xml", 3000000000)
    elif kind == "lyingbomb":
        _declare_size(path, "xl/workbook.xml", 2000)
    elif kind == "truncated":
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[:len(data) // 2])
    elif kind == "bitflip":
        with zipfile.ZipFile(path) as z:
            info = z.getinfo("xl/workbook.xml")
        with open(path, "rb") as f:
            data = bytearray(f.read())
        n, m = struct.unpack("<HH", data[info.header_offset + 26:info.header_offset + 30])
        start = info.header_offset + 30 + n + m
        for k in range(0, info.compress_size, 7):
            data[start + k] ^= 0x5A
        with open(path, "wb") as f:
            f.write(bytes(data))


if __name__ == "__main__":
    if sys.argv[1] == "content":
        content(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "hostile":
        hostile(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "interleaved":
        interleaved(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "part":
        part(sys.argv[2], sys.argv[3])
    else:
        {"dump": dump, "fixture": fixture, "handwritten": handwritten, "settings": settings, "rich": rich,
         "members": members}[sys.argv[1]](sys.argv[2])

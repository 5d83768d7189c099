#include "XlsxExport.h"

#include "FlexGrid.h"
#include "XlsxReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

QString lxwMessage(lxw_error e)
{
    return QStringLiteral("写入工作簿失败（%1）").arg(QString::fromUtf8(lxw_strerror(e)));
}

lxw_color_t lxwColor(XlsxColor c)
{
    return c == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(c);
}

// The widest a column may be, in characters.
constexpr double kMaxColumnWidth = 255;

// ---------------------------------------------------------------------------------------------------------------
// Formats

// A cell format with its variants for numbers of 0 to 15 decimals. The variants show a number with the decimals
// its text had, as Excel does not keep them on its own ("12.50" would show as 12.5).
class FormatFamily {
public:
    FormatFamily(lxw_workbook *wb, std::function<void(lxw_format *)> setup) : m_wb(wb), m_setup(std::move(setup)) {}

    lxw_format *text()
    {
        if (!m_text)
            m_text = make();
        return m_text;
    }
    lxw_format *number(int decimals)
    {
        decimals = std::clamp(decimals, 0, 15);
        lxw_format *&f = m_numbers[size_t(decimals)];
        if (!f) {
            f = make();
            const QByteArray code = decimals == 0 ? QByteArray("0") : "0." + QByteArray(decimals, '0');
            format_set_num_format(f, code.constData());
        }
        return f;
    }

private:
    lxw_format *make()
    {
        lxw_format *f = workbook_add_format(m_wb);
        m_setup(f);
        return f;
    }
    lxw_workbook *m_wb;
    std::function<void(lxw_format *)> m_setup;
    lxw_format *m_text = nullptr;
    std::array<lxw_format *, 16> m_numbers{};
};

// The alignment numbers of the old automation interface: horizontal 1 general, 2 left, 3 centre, 4 right,
// 5 fill, 6 justify, 7 centre across the selection; vertical 1 top, 2 centre, 3 bottom, 4 justify, 5 distributed.
void setLegacyAlignment(lxw_format *f, int horizontal, int vertical)
{
    static const uint8_t h[] = {LXW_ALIGN_NONE, LXW_ALIGN_NONE,   LXW_ALIGN_LEFT,          LXW_ALIGN_CENTER,
                                LXW_ALIGN_RIGHT, LXW_ALIGN_FILL, LXW_ALIGN_JUSTIFY,       LXW_ALIGN_CENTER_ACROSS};
    static const uint8_t v[] = {LXW_ALIGN_NONE,           LXW_ALIGN_VERTICAL_TOP,     LXW_ALIGN_VERTICAL_CENTER,
                                LXW_ALIGN_VERTICAL_BOTTOM, LXW_ALIGN_VERTICAL_JUSTIFY, LXW_ALIGN_VERTICAL_DISTRIBUTED};
    if (horizontal > 1 && horizontal < int(std::size(h)))
        format_set_align(f, h[horizontal]);
    if (vertical > 0 && vertical < int(std::size(v)))
        format_set_align(f, v[vertical]);
}

void applyStyle(lxw_format *f, const XlsxCellStyle &s)
{
    if (!s.fontName.isEmpty())
        format_set_font_name(f, s.fontName.toUtf8().constData());
    if (s.fontSize > 0)
        format_set_font_size(f, s.fontSize);
    if (s.bold)
        format_set_bold(f);
    if (s.italic)
        format_set_italic(f);
    if (s.strike)
        format_set_font_strikeout(f);
    if (s.underline)
        format_set_underline(f, uint8_t(s.underline));
    if (s.script)
        format_set_font_script(f, uint8_t(s.script));
    if (s.fontColor >= 0)
        format_set_font_color(f, lxwColor(s.fontColor));
    if (s.pattern) {
        format_set_pattern(f, uint8_t(s.pattern));
        if (s.fgColor >= 0)
            format_set_fg_color(f, lxwColor(s.fgColor));
        if (s.bgColor >= 0)
            format_set_bg_color(f, lxwColor(s.bgColor));
    }
    const struct {
        int style;
        XlsxColor color;
        void (*set)(lxw_format *, uint8_t);
        void (*setColor)(lxw_format *, lxw_color_t);
    } sides[] = {{s.left, s.leftColor, format_set_left, format_set_left_color},
                 {s.right, s.rightColor, format_set_right, format_set_right_color},
                 {s.top, s.topColor, format_set_top, format_set_top_color},
                 {s.bottom, s.bottomColor, format_set_bottom, format_set_bottom_color}};
    for (const auto &side : sides) {
        if (side.style) {
            side.set(f, uint8_t(side.style));
            if (side.color >= 0)
                side.setColor(f, lxwColor(side.color));
        }
    }
    if (s.diagonal && s.diagonalType) {
        format_set_diag_type(f, uint8_t(s.diagonalType));
        format_set_diag_border(f, uint8_t(s.diagonal));
        if (s.diagonalColor >= 0)
            format_set_diag_color(f, lxwColor(s.diagonalColor));
    }
    if (s.hAlign)
        format_set_align(f, uint8_t(s.hAlign));
    if (s.vAlign)
        format_set_align(f, uint8_t(s.vAlign));
    if (s.wrap)
        format_set_text_wrap(f);
    if (s.shrink)
        format_set_shrink(f);
    if (s.indent)
        format_set_indent(f, uint8_t(std::clamp(s.indent, 0, 250)));
    if (s.rotation)
        format_set_rotation(f, int16_t(s.rotation));
    if (s.numFmtId >= 164 && !s.numFmt.isEmpty())
        format_set_num_format(f, s.numFmt.toUtf8().constData());
    else if (s.numFmtId > 0 && s.numFmtId < 256)
        format_set_num_format_index(f, uint8_t(s.numFmtId));
    if (!s.locked)
        format_set_unlocked(f);
    if (s.hidden)
        format_set_hidden(f);
}

// A header or footer without pictures (&G), which go with the drawing that holds them.
QByteArray headerWithoutPictures(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            if (text[i + 1] != QLatin1Char('G'))
                out += text.mid(i, 2);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out.toUtf8();
}

// The view, outline and print settings that a sheet of an existing workbook had.
void applySheetSettings(lxw_worksheet *ws, const XlsxSheetSettings &s)
{
    if (s.frozenRows > 0 || s.frozenCols > 0)
        worksheet_freeze_panes_opt(ws, lxw_row_t(s.frozenRows), lxw_col_t(s.frozenCols), lxw_row_t(s.topRow),
                                   lxw_col_t(s.leftCol), 0);
    const uint8_t gridlines = (s.gridlines ? LXW_SHOW_SCREEN_GRIDLINES : 0) | (s.printGridlines ? LXW_SHOW_PRINT_GRIDLINES : 0);
    if (gridlines != LXW_SHOW_SCREEN_GRIDLINES)
        worksheet_gridlines(ws, gridlines);
    if (!s.zeros)
        worksheet_hide_zero(ws);
    if (s.rightToLeft)
        worksheet_right_to_left(ws);
    if (s.zoom != 100)
        worksheet_set_zoom(ws, uint16_t(s.zoom));
    if (s.pageLayoutView)
        worksheet_set_page_view(ws);
    if (s.tabColor >= 0)
        worksheet_set_tab_color(ws, lxwColor(s.tabColor));
    if (!s.outlineSymbols || !s.summaryBelow || !s.summaryRight)
        worksheet_outline_settings(ws, s.outlineSymbols, s.summaryBelow, s.summaryRight, LXW_FALSE);
    if (s.defaultRowHeight > 0 || s.hideUnusedRows)
        worksheet_set_default_row(ws, s.defaultRowHeight > 0 ? s.defaultRowHeight : LXW_DEF_ROW_HEIGHT, s.hideUnusedRows);

    if (s.orientation == 2)
        worksheet_set_landscape(ws);
    else if (s.orientation == 1)
        worksheet_set_portrait(ws);
    if (s.paperSize > 0)
        worksheet_set_paper(ws, uint8_t(s.paperSize));
    if (s.fitToPage)
        worksheet_fit_to_pages(ws, uint16_t(s.fitWidth), uint16_t(s.fitHeight));
    else if (s.scale != 100)
        worksheet_set_print_scale(ws, uint16_t(s.scale));
    if (s.firstPageNumber >= 0)
        worksheet_set_start_page(ws, uint16_t(s.firstPageNumber));
    if (s.overThenDown)
        worksheet_print_across(ws);
    if (s.printHeadings)
        worksheet_print_row_col_headers(ws);
    if (s.centerHorizontally)
        worksheet_center_horizontally(ws);
    if (s.centerVertically)
        worksheet_center_vertically(ws);
    worksheet_set_margins(ws, s.marginLeft, s.marginRight, s.marginTop, s.marginBottom);
    if (!s.header.isEmpty() || s.marginHeader >= 0) {
        lxw_header_footer_options o{};
        o.margin = s.marginHeader >= 0 ? s.marginHeader : 0.3;
        worksheet_set_header_opt(ws, headerWithoutPictures(s.header).constData(), &o);
    }
    if (!s.footer.isEmpty() || s.marginFooter >= 0) {
        lxw_header_footer_options o{};
        o.margin = s.marginFooter >= 0 ? s.marginFooter : 0.3;
        worksheet_set_footer_opt(ws, headerWithoutPictures(s.footer).constData(), &o);
    }
    if (!s.rowBreaks.isEmpty()) {
        std::vector<lxw_row_t> rows(s.rowBreaks.begin(), s.rowBreaks.end());
        rows.push_back(0);
        worksheet_set_h_pagebreaks(ws, rows.data());
    }
    if (!s.colBreaks.isEmpty()) {
        std::vector<lxw_col_t> cols;
        for (const int c : s.colBreaks)
            cols.push_back(lxw_col_t(std::min(c, 16383)));
        cols.push_back(0);
        worksheet_set_v_pagebreaks(ws, cols.data());
    }
    if (s.hasPrintArea)
        worksheet_print_area(ws, lxw_row_t(s.printArea.firstRow), lxw_col_t(s.printArea.firstCol),
                             lxw_row_t(s.printArea.lastRow), lxw_col_t(s.printArea.lastCol));
    if (s.repeatFirstRow >= 0)
        worksheet_repeat_rows(ws, lxw_row_t(s.repeatFirstRow), lxw_row_t(s.repeatLastRow));
    if (s.repeatFirstCol >= 0)
        worksheet_repeat_columns(ws, lxw_col_t(s.repeatFirstCol), lxw_col_t(s.repeatLastCol));
}

// ---------------------------------------------------------------------------------------------------------------
// Sheet writing

// Writes one worksheet of a workbook in libxlsxwriter's constant-memory mode, where rows must come in ascending
// order. Row options and cells that are known before the rows are written (the rows of the title, the cells an
// earlier content of the sheet keeps) are merged into the stream at their rows.
class SheetStream {
public:
    explicit SheetStream(lxw_worksheet *ws) : m_ws(ws) {}

    lxw_worksheet *worksheet() const { return m_ws; }
    lxw_error error() const { return m_error; }

    // Merged ranges, given before the first cell; the cells are written by the caller. A range kept from an
    // earlier content of the sheet gives way to a new range that it overlaps.
    void merge(const XlsxRange &r, bool kept = false)
    {
        if (r.firstRow != r.lastRow || r.firstCol != r.lastCol)
            m_merges.push_back({r, kept});
    }

    void rowOptions(int row, double height, lxw_format *format, bool hidden, int level = 0, bool collapsed = false)
    {
        m_rowOptions.insert(row, {height, format, hidden, level, collapsed});
    }

    struct Kept {
        XlsxCell cell;
        lxw_format *format;
    };
    // Cells to write among the rows that come, in ascending order; a cell written at the same place wins.
    void keep(std::vector<Kept> cells) { m_kept = std::move(cells); }

    void string(int row, int col, const QString &text, lxw_format *f)
    {
        reach(row);
        const QByteArray utf8 = text.toUtf8();
        note(worksheet_write_string(m_ws, lxw_row_t(row), lxw_col_t(col), utf8.constData(), f));
    }
    void number(int row, int col, double value, lxw_format *f)
    {
        reach(row);
        note(worksheet_write_number(m_ws, lxw_row_t(row), lxw_col_t(col), value, f));
    }
    void blank(int row, int col, lxw_format *f)
    {
        reach(row);
        note(worksheet_write_blank(m_ws, lxw_row_t(row), lxw_col_t(col), f));
    }
    // A grid text, typed as Excel types it.
    void text(int row, int col, const QString &text, FormatFamily &family)
    {
        double value;
        int decimals;
        if (text.isEmpty())
            blank(row, col, family.text());
        else if (XlsxPlainNumber(text, &value, &decimals))
            number(row, col, value, family.number(decimals));
        else
            string(row, col, text, family.text());
    }
    // A cell read from a workbook.
    void cell(const XlsxCell &c, lxw_format *f)
    {
        reach(c.row);
        write(c, f);
    }

    // Writes what is left of the row options and kept cells.
    lxw_error finish()
    {
        reach(INT_MAX);
        return m_error;
    }

private:
    struct RowOptions {
        double height;
        lxw_format *format;
        bool hidden;
        int level;
        bool collapsed;
    };

    void note(lxw_error e)
    {
        if (e != LXW_NO_ERROR && m_error == LXW_NO_ERROR)
            m_error = e;
    }

    void write(const XlsxCell &c, lxw_format *f)
    {
        const auto row = lxw_row_t(c.row);
        const auto col = lxw_col_t(c.col);
        if (!c.formula.isEmpty()) {
            const QByteArray formula = c.formula.toUtf8();
            if (c.formulaKind != XlsxCell::SingleCell) {
                // The other cells of the range follow with their last values.
                const XlsxRange &r = c.formulaRange;
                auto write = c.formulaKind == XlsxCell::Array ? worksheet_write_array_formula_num
                                                              : worksheet_write_dynamic_array_formula_num;
                note(write(m_ws, lxw_row_t(r.firstRow), lxw_col_t(r.firstCol), lxw_row_t(r.lastRow),
                           lxw_col_t(r.lastCol), formula.constData(), f, c.type == XlsxCell::Number ? c.number : 0));
                return;
            }
            if (c.type == XlsxCell::String)
                note(worksheet_write_formula_str(m_ws, row, col, formula.constData(), f, c.text.toUtf8().constData()));
            else
                note(worksheet_write_formula_num(m_ws, row, col, formula.constData(), f, c.number));
            return;
        }
        switch (c.type) {
        case XlsxCell::Number: note(worksheet_write_number(m_ws, row, col, c.number, f)); break;
        case XlsxCell::Boolean: note(worksheet_write_boolean(m_ws, row, col, int(c.number), f)); break;
        case XlsxCell::String:
        case XlsxCell::Error: note(worksheet_write_string(m_ws, row, col, c.text.toUtf8().constData(), f)); break;
        case XlsxCell::Blank:
            if (f)
                note(worksheet_write_blank(m_ws, row, col, f));
            break;
        }
    }

    struct PendingMerge {
        XlsxRange range;
        bool kept;
    };

    static bool overlaps(const XlsxRange &a, const XlsxRange &b)
    {
        return a.firstRow <= b.lastRow && b.firstRow <= a.lastRow && a.firstCol <= b.lastCol && b.firstCol <= a.lastCol;
    }

    // The merged ranges go to the sheet before its first row: in constant-memory mode a range can only be stored
    // while its last row has not been written yet. Storing one with an empty text and no format writes no cell.
    void storeMerges()
    {
        for (const PendingMerge &m : m_merges) {
            if (m.kept && std::any_of(m_merges.begin(), m_merges.end(),
                                      [&](const PendingMerge &o) { return !o.kept && overlaps(o.range, m.range); }))
                continue;
            const XlsxRange &r = m.range;
            note(worksheet_merge_range(m_ws, lxw_row_t(r.firstRow), lxw_col_t(r.firstCol), lxw_row_t(r.lastRow),
                                       lxw_col_t(r.lastCol), "", nullptr));
        }
        m_merges.clear();
    }

    // Moves the stream to a row: rows before it that carry options or kept cells are written first.
    void reach(int row)
    {
        if (row == m_row)
            return;
        if (m_row < 0)
            storeMerges();
        for (;;) {
            int next = INT_MAX;
            if (!m_rowOptions.isEmpty())
                next = m_rowOptions.firstKey();
            if (m_keptAt < m_kept.size())
                next = std::min(next, m_kept[m_keptAt].cell.row);
            if (next > row || next == INT_MAX)
                break;
            if (!m_rowOptions.isEmpty() && m_rowOptions.firstKey() == next) {
                const RowOptions o = m_rowOptions.first();
                m_rowOptions.erase(m_rowOptions.begin());
                lxw_row_col_options opt{};
                opt.hidden = o.hidden ? 1 : 0;
                opt.level = uint8_t(o.level);
                opt.collapsed = o.collapsed ? 1 : 0;
                note(worksheet_set_row_opt(m_ws, lxw_row_t(next), o.height, o.format, &opt));
            }
            while (m_keptAt < m_kept.size() && m_kept[m_keptAt].cell.row == next) {
                write(m_kept[m_keptAt].cell, m_kept[m_keptAt].format);
                ++m_keptAt;
            }
            if (next == row)
                break;
        }
        m_row = row;
    }

    lxw_worksheet *m_ws;
    lxw_error m_error = LXW_NO_ERROR;
    int m_row = -1;
    QMap<int, RowOptions> m_rowOptions;
    std::vector<Kept> m_kept;
    size_t m_keptAt = 0;
    std::vector<PendingMerge> m_merges;
};

// ---------------------------------------------------------------------------------------------------------------
// Workbook

// One export into a workbook file: the workbook as it was (or a new one), with the export's sheet found or added
// and cleared, written again into a new file that replaces the old one when everything succeeded.
class WorkbookUpdate {
public:
    ~WorkbookUpdate()
    {
        // A workbook that was not saved is still closed (into the temporary file, which then goes) to free it.
        if (m_wb)
            workbook_close(m_wb);
    }

    // Reads the workbook, after creating a missing file as a new workbook, and finds or names the export's
    // sheet. Nothing is written yet.
    bool open(const QString &path, const QString &sheetName, QString *error);
    // Asks about what the workbook holds that cannot be written again; on a refusal it fails with an empty
    // *error. Then starts the new workbook, with the other sheets copied and the export's sheet cleared.
    bool begin(const XlsxLossConfirmation &confirm, QString *error);
    lxw_workbook *workbook() const { return m_wb; }
    SheetStream &sheet() { return *m_target; }
    // The custom height the cleared sheet had for a row, else the default.
    double keptRowHeight(int row) const { return m_keptHeights.value(row, LXW_DEF_ROW_HEIGHT); }
    // The width of a column of the export's sheet, in characters; 0 hides the column.
    void setColumn(int col, double width) { m_columns.insert(col, width); }
    bool save(QString *error);

private:
    bool createNewWorkbook(const QString &path, QString *error);
    bool copySheet(int index, SheetStream &stream, QString *error);
    bool prepareClearedSheet(int index, QString *error);
    lxw_format *styleFormat(int style);

    QString m_path;
    QString m_sheetName;
    bool m_existed = false;
    XlsxWorkbookReader m_reader;
    QList<XlsxSheetEntry> m_sheets;
    int m_active = 0;
    int m_targetIndex = -1; // in m_sheets; -1 for a sheet to add
    std::unique_ptr<QTemporaryFile> m_temp;
    lxw_workbook *m_wb = nullptr;
    std::vector<std::unique_ptr<SheetStream>> m_streams;
    SheetStream *m_target = nullptr;
    QHash<int, lxw_format *> m_styleFormats;
    QHash<int, double> m_keptHeights;
    std::vector<XlsxColumnInfo> m_keptColumns;
    QMap<int, double> m_columns;
};

bool WorkbookUpdate::createNewWorkbook(const QString &path, QString *error)
{
    // A new workbook, as Excel makes it, holds one empty sheet.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    if (!wb) {
        *error = QStringLiteral("无法创建文件“%1”").arg(path);
        return false;
    }
    workbook_add_worksheet(wb, "Sheet1");
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) {
        QFile::remove(path);
        *error = QStringLiteral("无法创建文件“%1”（%2）").arg(path, QString::fromUtf8(lxw_strerror(e)));
        return false;
    }
    return true;
}

bool WorkbookUpdate::open(const QString &path, const QString &sheetName, QString *error)
{
    m_path = path;
    m_sheetName = sheetName;
    const QFileInfo info(path);
    m_existed = info.exists();
    if (m_existed && !info.isFile()) {
        *error = QStringLiteral("“%1”不是文件").arg(path);
        return false;
    }

    if (m_existed) {
        if (!m_reader.open(path, error))
            return false;
        m_sheets = m_reader.sheets();
        m_active = m_reader.activeSheet();
    } else {
        if (!createNewWorkbook(path, error))
            return false;
        XlsxSheetEntry first;
        first.name = QStringLiteral("Sheet1");
        m_sheets << first;
    }

    // The export's sheet: the worksheet with exactly this name, else a new sheet after the last one.
    QStringList names;
    for (int i = 0; i < m_sheets.size(); ++i) {
        names << m_sheets[i].name;
        if (m_targetIndex < 0 && m_sheets[i].worksheet && m_sheets[i].name == sheetName)
            m_targetIndex = i;
    }
    if (m_targetIndex < 0) {
        const QString problem = XlsxSheetNameProblem(sheetName, names);
        if (!problem.isEmpty()) {
            *error = problem;
            return false;
        }
    }
    return true;
}

bool WorkbookUpdate::begin(const XlsxLossConfirmation &confirm, QString *error)
{
    // Whatever the workbook holds that would be lost is named before anything is written.
    if (m_existed) {
        QStringList unkept;
        if (!m_reader.inspect(&unkept, error))
            return false;
        if (!unkept.isEmpty()) {
            if (!confirm) {
                *error = QStringLiteral("工作簿中有输出后无法保留的内容：%1").arg(unkept.join(QStringLiteral("、")));
                return false;
            }
            if (!confirm(unkept)) {
                error->clear();
                return false;
            }
        }
    }

    const QFileInfo info(m_path);
    m_temp = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                              + QStringLiteral(".XXXXXX"));
    if (!m_temp->open()) {
        *error = QStringLiteral("无法在“%1”中写入文件：%2").arg(QDir::toNativeSeparators(info.absolutePath()),
                                                               m_temp->errorString());
        return false;
    }
    m_temp->close();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    m_wb = workbook_new_opt(QFile::encodeName(m_temp->fileName()).constData(), &options);
    if (!m_wb) {
        *error = QStringLiteral("无法创建工作簿");
        return false;
    }

    // The sheets in their order; chart and dialog sheets cannot be written again and are left out.
    int activeOut = -1;
    int targetOut = -1;
    for (int i = 0; i < m_sheets.size(); ++i) {
        if (!m_sheets[i].worksheet)
            continue;
        lxw_worksheet *ws = workbook_add_worksheet(m_wb, m_sheets[i].name.toUtf8().constData());
        if (!ws) {
            *error = QStringLiteral("无法写入工作表“%1”").arg(m_sheets[i].name);
            return false;
        }
        if (m_existed)
            applySheetSettings(ws, m_reader.sheetSettings(i));
        m_streams.push_back(std::make_unique<SheetStream>(ws));
        if (i == m_active)
            activeOut = int(m_streams.size()) - 1;
        if (i == m_targetIndex)
            targetOut = int(m_streams.size()) - 1;
        else if (m_sheets[i].hidden)
            worksheet_hide(ws);
    }
    if (targetOut < 0) {
        lxw_worksheet *ws = workbook_add_worksheet(m_wb, m_sheetName.toUtf8().constData());
        if (!ws) {
            *error = QStringLiteral("工作表名称“%1”无效").arg(m_sheetName);
            return false;
        }
        m_streams.push_back(std::make_unique<SheetStream>(ws));
        targetOut = int(m_streams.size()) - 1;
        activeOut = targetOut; // a sheet that is added becomes the active one
    }
    m_target = m_streams[size_t(targetOut)].get();
    if (activeOut < 0 || (activeOut != targetOut && m_sheets.value(m_active).hidden))
        activeOut = targetOut;
    worksheet_activate(m_streams[size_t(activeOut)]->worksheet());

    if (m_existed) {
        for (const XlsxDefinedName &n : m_reader.definedNames()) {
            const QString name = n.sheet >= 0 ? m_sheets[n.sheet].name + QLatin1Char('!') + n.name : n.name;
            const lxw_error e = workbook_define_name(m_wb, name.toUtf8().constData(), n.formula.toUtf8().constData());
            if (e != LXW_NO_ERROR) {
                *error = QStringLiteral("无法写入名称“%1”（%2）").arg(n.name, QString::fromUtf8(lxw_strerror(e)));
                return false;
            }
        }
        int out = 0;
        for (int i = 0; i < m_sheets.size(); ++i) {
            if (!m_sheets[i].worksheet)
                continue;
            SheetStream &stream = *m_streams[size_t(out++)];
            if (i == m_targetIndex ? !prepareClearedSheet(i, error) : !copySheet(i, stream, error))
                return false;
        }
    }
    return true;
}

lxw_format *WorkbookUpdate::styleFormat(int style)
{
    const auto it = m_styleFormats.constFind(style);
    if (it != m_styleFormats.constEnd())
        return *it;
    lxw_format *f = nullptr;
    const QList<XlsxCellStyle> &styles = m_reader.styles();
    if (style >= 0 && style < styles.size()) {
        f = workbook_add_format(m_wb);
        applyStyle(f, styles[style]);
    }
    m_styleFormats.insert(style, f);
    return f;
}

bool WorkbookUpdate::copySheet(int index, SheetStream &stream, QString *error)
{
    QList<XlsxRange> merges;
    XlsxRange used;
    bool hasCells = false;
    bool rowSettings = false;
    if (!m_reader.readSheetLayout(index, &merges, &used, &hasCells, &rowSettings, error))
        return false;
    for (const XlsxRange &m : merges)
        stream.merge(m);
    lxw_worksheet *ws = stream.worksheet();
    XlsxWorkbookReader::SheetVisitor v;
    v.column = [&](const XlsxColumnInfo &c) {
        lxw_row_col_options opt{};
        opt.hidden = c.hidden ? 1 : 0;
        opt.level = uint8_t(c.level);
        opt.collapsed = c.collapsed ? 1 : 0;
        worksheet_set_column_opt(ws, lxw_col_t(c.first), lxw_col_t(c.last),
                                 c.width >= 0 ? c.width : LXW_DEF_COL_WIDTH, c.style >= 0 ? styleFormat(c.style) : nullptr,
                                 &opt);
    };
    v.row = [&](const XlsxRowInfo &r) {
        if (r.height >= 0 || r.hidden || r.style >= 0 || r.level > 0)
            stream.rowOptions(r.row, r.height >= 0 ? r.height : LXW_DEF_ROW_HEIGHT,
                              r.style >= 0 ? styleFormat(r.style) : nullptr, r.hidden, r.level, r.collapsed);
    };
    v.cell = [&](const XlsxCell &c) {
        if (c.type == XlsxCell::Blank && c.formula.isEmpty() && c.style == 0)
            return;
        stream.cell(c, styleFormat(c.style));
    };
    if (!m_reader.readSheet(index, v, error))
        return false;
    if (stream.finish() != LXW_NO_ERROR) {
        *error = QStringLiteral("无法写入工作表“%1”（%2）")
                     .arg(m_reader.sheets()[index].name, QString::fromUtf8(lxw_strerror(stream.error())));
        return false;
    }
    return true;
}

bool WorkbookUpdate::prepareClearedSheet(int index, QString *error)
{
    // Clearing takes the contents and formats of the rectangle from A1 that is as large as the cells the sheet
    // held; column widths, custom row heights and cells outside that rectangle stay, and so do merged ranges
    // that lie wholly outside it.
    QList<XlsxRange> merges;
    XlsxRange used;
    bool hasCells = false;
    bool rowSettings = false;
    if (!m_reader.readSheetLayout(index, &merges, &used, &hasCells, &rowSettings, error))
        return false;
    const int clearedRows = hasCells ? used.lastRow - used.firstRow + 1 : 0;
    const int clearedCols = hasCells ? used.lastCol - used.firstCol + 1 : 0;
    auto cleared = [&](int row, int col) { return row < clearedRows && col < clearedCols; };
    for (const XlsxRange &m : merges) {
        if (m.firstRow >= clearedRows || m.firstCol >= clearedCols)
            m_target->merge(m, true);
    }
    std::vector<SheetStream::Kept> kept;
    XlsxWorkbookReader::SheetVisitor v;
    v.column = [&](const XlsxColumnInfo &c) { m_keptColumns.push_back(c); };
    v.row = [&](const XlsxRowInfo &r) {
        if (r.height >= 0)
            m_keptHeights.insert(r.row, r.height);
        if (r.height >= 0 || r.hidden || r.level > 0)
            m_target->rowOptions(r.row, r.height >= 0 ? r.height : LXW_DEF_ROW_HEIGHT, nullptr, r.hidden, r.level,
                                 r.collapsed);
    };
    // Part of an array formula cannot be cleared, as in Excel.
    bool splitArray = false;
    v.cell = [&](const XlsxCell &c) {
        if (c.formulaKind == XlsxCell::Array) {
            const XlsxRange &r = c.formulaRange;
            if (cleared(r.firstRow, r.firstCol) != cleared(r.lastRow, r.lastCol))
                splitArray = true;
        }
        if (cleared(c.row, c.col) || (c.type == XlsxCell::Blank && c.formula.isEmpty() && c.style == 0))
            return;
        kept.push_back({c, styleFormat(c.style)});
    };
    // Where the cells begin at A1 the clearing takes them all: then only the columns, and the rows where they
    // have settings of their own, need reading.
    const bool allCleared = !hasCells || (used.firstRow == 0 && used.firstCol == 0);
    if (!m_reader.readSheet(index, v, error, allCleared && !rowSettings))
        return false;
    if (splitArray) {
        *error = QStringLiteral("工作表“%1”中有数组公式只有一部分在要清除的区域内，无法清除").arg(m_sheetName);
        return false;
    }
    m_target->keep(std::move(kept));
    return true;
}

bool WorkbookUpdate::save(QString *error)
{
    // Column widths: the export's own, and the widths the cleared sheet had for the other columns.
    lxw_worksheet *ws = m_target->worksheet();
    auto setColumns = [ws](int first, int last, double width, bool hidden, int level, bool collapsed) {
        lxw_row_col_options opt{};
        opt.hidden = hidden ? 1 : 0;
        opt.level = uint8_t(level);
        opt.collapsed = collapsed ? 1 : 0;
        worksheet_set_column_opt(ws, lxw_col_t(first), lxw_col_t(last), width, nullptr, &opt);
    };
    for (const XlsxColumnInfo &c : m_keptColumns) {
        const double width = c.width >= 0 ? c.width : LXW_DEF_COL_WIDTH;
        int from = c.first;
        for (auto it = m_columns.lowerBound(c.first); it != m_columns.end() && it.key() <= c.last; ++it) {
            if (it.key() > from)
                setColumns(from, it.key() - 1, width, c.hidden, c.level, c.collapsed);
            from = it.key() + 1;
        }
        if (from <= c.last)
            setColumns(from, c.last, width, c.hidden, c.level, c.collapsed);
    }
    for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it)
        setColumns(it.key(), it.key(), it.value(), it.value() == 0, 0, false);

    if (m_target->finish() != LXW_NO_ERROR) {
        *error = lxwMessage(m_target->error());
        return false;
    }
    lxw_workbook *wb = m_wb;
    m_wb = nullptr;
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) {
        *error = lxwMessage(e);
        return false;
    }
    const QString temp = m_temp->fileName();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (m_existed)
        permissions = QFileInfo(m_path).permissions();
    QFile::setPermissions(temp, permissions);
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(m_path).constData()) != 0) {
        *error = QStringLiteral("无法保存文件“%1”").arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    m_temp->setAutoRemove(false);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Values

struct SheetValue {
    bool isNumber = false;
    double number = 0;
    QString text;
    bool operator==(const SheetValue &o) const
    {
        return isNumber == o.isNumber && (isNumber ? number == o.number : text == o.text);
    }
};

SheetValue sheetValue(const QString &text)
{
    SheetValue v;
    int decimals;
    v.isNumber = XlsxPlainNumber(text, &v.number, &decimals);
    if (!v.isNumber)
        v.text = text;
    return v;
}

// Merges a range into a list of ranges: a range that overlaps others becomes one with them, over the rectangle
// that covers them all.
void addMerge(QList<XlsxRange> &merges, XlsxRange r)
{
    for (bool grown = true; grown;) {
        grown = false;
        for (qsizetype i = 0; i < merges.size(); ++i) {
            const XlsxRange &m = merges[i];
            if (m.firstRow <= r.lastRow && r.firstRow <= m.lastRow && m.firstCol <= r.lastCol && r.firstCol <= m.lastCol) {
                r = {std::min(m.firstRow, r.firstRow), std::min(m.firstCol, r.firstCol), std::max(m.lastRow, r.lastRow),
                     std::max(m.lastCol, r.lastCol)};
                merges.removeAt(i);
                grown = true;
                break;
            }
        }
    }
    merges << r;
}

// Display width of a text in characters of the sheet's default font: wide (CJK) characters count twice.
double textWidthInCharacters(const QString &text, double fontSize)
{
    double units = 0;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
            || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
            || (u >= 0xFFE0 && u <= 0xFFE6);
        units += wide ? 2 : 1;
    }
    return units * fontSize / 11.0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

bool XlsxPlainNumber(const QString &text, double *value, int *decimals)
{
    const qsizetype n = text.size();
    if (n == 0 || n > 24)
        return false;
    qsizetype i = text[0] == QLatin1Char('-') ? 1 : 0;
    const qsizetype intStart = i;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
        ++i;
    const qsizetype intDigits = i - intStart;
    if (intDigits == 0 || (intDigits > 1 && text[intStart] == QLatin1Char('0')))
        return false;
    qsizetype fraction = 0;
    if (i < n && text[i] == QLatin1Char('.')) {
        const qsizetype start = ++i;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
            ++i;
        fraction = i - start;
        if (fraction == 0)
            return false;
    }
    if (i != n || intDigits + fraction > 15)
        return false;
    bool ok = false;
    const double v = QStringView(text).toDouble(&ok);
    if (!ok || (v == 0 && intStart == 1))
        return false;
    *value = v;
    *decimals = int(fraction);
    return true;
}

QString XlsxSheetNameProblem(const QString &name, const QStringList &existingNames)
{
    if (name.isEmpty())
        return QStringLiteral("工作表名称不能为空");
    if (name.size() > 31)
        return QStringLiteral("工作表名称“%1”超过31个字符").arg(name);
    static const QString forbidden = QStringLiteral(":\\/?*[]");
    for (const QChar ch : name) {
        if (forbidden.contains(ch))
            return QStringLiteral("工作表名称“%1”含有不允许的字符 : \\ / ? * [ ]").arg(name);
    }
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return QStringLiteral("工作表名称“%1”不能以单引号开头或结尾").arg(name);
    if (name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("工作表名称“%1”是保留的名称").arg(name);
    for (const QString &existing : existingNames) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("工作表名称“%1”与已有的工作表“%2”重名").arg(name, existing);
    }
    return {};
}

bool WriteGridExportWorkbook(const FlexGridModel &grid, const GridExportWorkbookRequest &request, QString *error)
{
    WorkbookUpdate book;
    if (!book.open(request.fileName, request.sheetName, error))
        return false;

    // The title rows are merged over the exported columns: without a column there is nothing to merge over.
    const int n = int(request.columns.size());
    if (n == 0) {
        *error = QStringLiteral("没有选择要输出的列");
        return false;
    }
    std::vector<double> widths;
    for (const int c : request.columns) {
        const double w = grid.ColWidth(c) / 100.0;
        if (w > kMaxColumnWidth) {
            *error = QStringLiteral("第%1列的宽度超过了Excel允许的%2个字符").arg(c + 1).arg(kMaxColumnWidth);
            return false;
        }
        widths.push_back(w);
    }
    if (!book.begin(request.confirmLoss, error))
        return false;

    lxw_workbook *wb = book.workbook();
    SheetStream &sheet = book.sheet();
    auto rowStyle = [](int horizontal, int vertical, double size) {
        return [=](lxw_format *f) {
            setLegacyAlignment(f, horizontal, vertical);
            if (size > 0)
                format_set_font_size(f, size);
        };
    };
    FormatFamily row1(wb, rowStyle(3, 5, 14));
    FormatFamily row2(wb, rowStyle(3, 5, 10));
    FormatFamily row3(wb, rowStyle(4, 5, 10));
    FormatFamily row4(wb, rowStyle(3, 5, 0));
    FormatFamily header(wb, [](lxw_format *f) {
        setLegacyAlignment(f, 3, 5);
        format_set_border(f, LXW_BORDER_THIN);
        format_set_font_size(f, 10.5);
    });
    FormatFamily body(wb, [](lxw_format *f) {
        format_set_border(f, LXW_BORDER_THIN);
        format_set_font_size(f, 10.5);
    });

    for (int k = 0; k < n; ++k)
        book.setColumn(k, widths[size_t(k)]);

    const int rows = grid.Rows();
    QList<XlsxRange> merges;
    for (int r = 0; r < 3 && n > 1; ++r)
        merges << XlsxRange{r, 0, r, n - 1};

    // Header merge of a grid with two fixed rows (sheet rows 4 and 5): equal neighbours in the first header row
    // become one cell, and so does a column whose two header cells are equal.
    QStringList head[2];
    const bool twoHeaderRows = grid.FixedRows() == 2 && rows >= 2;
    if (twoHeaderRows) {
        for (int r = 0; r < 2; ++r) {
            for (const int c : request.columns)
                head[r] << grid.TextMatrix(r, c);
        }
        QList<XlsxRange> headerMerges;
        for (int c = 0; c < n; ++c) {
            const SheetValue first = sheetValue(head[0][c]);
            int e = c;
            while (e + 1 < n && sheetValue(head[0][e + 1]) == first)
                ++e;
            if (e > c) {
                for (int j = e; j > c; --j)
                    head[0][j].clear();
                addMerge(headerMerges, {3, c, 3, e});
                c = e;
            }
            if (sheetValue(head[0][c]) == sheetValue(head[1][c])) {
                head[1][c].clear();
                addMerge(headerMerges, {3, c, 4, c});
            }
        }
        // A merged range keeps the value of its top-left cell only.
        for (const XlsxRange &m : headerMerges) {
            for (int r = m.firstRow; r <= m.lastRow; ++r) {
                for (int c = m.firstCol; c <= m.lastCol; ++c) {
                    if (r != m.firstRow || c != m.firstCol)
                        head[r - 3][c].clear();
                }
            }
        }
        merges += headerMerges;
    }
    for (const XlsxRange &m : merges)
        sheet.merge(m);

    // Alignments and font sizes of whole rows 1 to 4.
    sheet.rowOptions(0, book.keptRowHeight(0), row1.text(), false);
    sheet.rowOptions(1, book.keptRowHeight(1), row2.text(), false);
    sheet.rowOptions(2, book.keptRowHeight(2), row3.text(), false);
    sheet.rowOptions(3, book.keptRowHeight(3), row4.text(), false);

    sheet.text(0, 0, request.title, row1);
    sheet.text(1, 0, request.secondTitle, row2);
    sheet.text(2, 0, QStringLiteral("打印日期：") + request.printDate.toString(QStringLiteral("yyyy年MM月dd日")), row3);

    for (int r = 0; r < rows; ++r) {
        FormatFamily &family = r == 0 ? header : body;
        const int sheetRow = r + 3;
        if (twoHeaderRows && r < 2) {
            for (int k = 0; k < n; ++k)
                sheet.text(sheetRow, k, head[r][k], family);
        } else {
            for (int k = 0; k < n; ++k)
                sheet.text(sheetRow, k, grid.TextMatrix(r, request.columns[k]), family);
        }
    }
    return book.save(error);
}

bool WriteCellGridWorkbook(FlexGridModel *grid, const CellGridWorkbookRequest &request, QString *error)
{
    WorkbookUpdate book;
    if (!book.open(request.fileName, request.sheetName, error))
        return false;
    if (!grid) {
        *error = QStringLiteral("没有指定要输出的表格");
        return false;
    }
    const int rows = grid->Rows();
    const int cols = rows > 0 ? grid->Cols() : 0;
    if (cols == 0) {
        *error = QStringLiteral("表格中没有可输出的单元格");
        return false;
    }
    if (!book.begin(request.confirmLoss, error))
        return false;

    lxw_workbook *wb = book.workbook();
    SheetStream &sheet = book.sheet();
    FormatFamily row1(wb, [](lxw_format *f) {
        setLegacyAlignment(f, 3, 5);
        format_set_font_size(f, 18);
    });
    FormatFamily row2(wb, [](lxw_format *f) {
        setLegacyAlignment(f, 3, 5);
        format_set_font_size(f, 12);
    });
    // Cell formats by italics and background colour.
    std::map<std::pair<bool, qint64>, std::unique_ptr<FormatFamily>> cellFormats;
    auto cellFormat = [&](bool italic, qint64 color) -> FormatFamily & {
        auto &slot = cellFormats[{italic, color}];
        if (!slot) {
            slot = std::make_unique<FormatFamily>(wb, [italic, color](lxw_format *f) {
                format_set_border(f, LXW_BORDER_THIN);
                format_set_font_size(f, 10.5);
                if (italic)
                    format_set_italic(f);
                if (color >= 0) {
                    format_set_pattern(f, LXW_PATTERN_SOLID);
                    format_set_bg_color(f, lxwColor(color));
                }
            });
        }
        return *slot;
    };

    if (cols > 1) {
        sheet.merge({0, 0, 0, cols - 1});
        sheet.merge({1, 0, 1, cols - 1});
    }
    sheet.rowOptions(0, book.keptRowHeight(0), row1.text(), false);
    sheet.rowOptions(1, book.keptRowHeight(1), row2.text(), false);
    sheet.text(0, 0, request.title, row1);
    sheet.text(1, 0, request.secondTitle, row2);

    std::vector<double> widths(size_t(cols), 0);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            QString text = grid->TextMatrix(r, c);
            if (request.markSecondColumn && c == 1)
                text += QChar(kMaintenanceItemsMark);
            const QColor back = grid->CellBackColor(r, c);
            // A cell without a colour of its own, and a black one, get no fill.
            const qint64 color = back.isValid() && (back.rgb() & 0xFFFFFF) != 0 ? qint64(back.rgb() & 0xFFFFFF) : -1;
            sheet.text(r + 2, c, text, cellFormat(grid->CellFontItalic(r, c), color));
            widths[size_t(c)] = std::max(widths[size_t(c)], textWidthInCharacters(text, 10.5));
        }
    }
    // The grid's current cell ends on its last cell, where the walk over the cells left it.
    grid->setRow(rows - 1);
    grid->setCol(cols - 1);

    // The columns are fitted to the texts of the grid's cells.
    for (int c = 0; c < cols; ++c) {
        if (widths[size_t(c)] > 0)
            book.setColumn(c, std::min(widths[size_t(c)] + 1.0, kMaxColumnWidth));
    }
    return book.save(error);
}

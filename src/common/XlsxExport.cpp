#include "XlsxExport.h"

#include "FlexGrid.h"
#include "SystemErrorText.h"
#include "XlsxFormula.h"
#include "XlsxPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// A failure of libxlsxwriter as the user reads it: the system's reason where a file could not be written.
QString lxwMessage(lxw_error e, int systemError)
{
    switch (e) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        if (systemError != 0)
            return QStringLiteral("写入工作簿失败：%1").arg(SystemErrorReason(systemError));
        return QStringLiteral("写入工作簿失败：无法写入临时文件");
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return QStringLiteral("写入工作簿失败：%1").arg(SystemErrorReason(ENOMEM));
    default: return QStringLiteral("写入工作簿失败（%1）").arg(QString::fromUtf8(lxw_strerror(e)));
    }
}

lxw_color_t lxwColor(qint64 c)
{
    return c == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(c);
}

// The widest a column may be, in characters.
constexpr double kMaxColumnWidth = 255;
// The longest text of a cell, in characters.
constexpr qsizetype kMaxCellCharacters = 32767;

class ExportJob;

// ---------------------------------------------------------------------------------------------------------------
// Formats

// A cell format with its variants for numbers of 0 to 15 decimals. The variants show a number with the decimals
// its text had, as Excel does not keep them on its own ("12.50" would show as 12.5).
class FormatFamily {
public:
    FormatFamily(ExportJob &job, std::function<void(lxw_format *)> setup) : m_job(job), m_setup(std::move(setup)) {}

    lxw_format *text()
    {
        if (!m_text)
            m_text = make({});
        return m_text;
    }
    lxw_format *number(int decimals)
    {
        decimals = std::clamp(decimals, 0, 15);
        lxw_format *&f = m_numbers[size_t(decimals)];
        if (!f)
            f = make(decimals == 0 ? QByteArray("0") : "0." + QByteArray(decimals, '0'));
        return f;
    }

private:
    // A format of the family, with numberFormat when it is not empty.
    lxw_format *make(const QByteArray &numberFormat);
    ExportJob &m_job;
    std::function<void(lxw_format *)> m_setup;
    lxw_format *m_text = nullptr;
    std::array<lxw_format *, 16> m_numbers{};
};

// The alignment numbers of the old automation interface: horizontal 1 general, 2 left, 3 centre, 4 right,
// 5 fill, 6 justify, 7 centre across the selection; vertical 1 top, 2 centre, 3 bottom, 4 justify, 5 distributed.
void setLegacyAlignment(lxw_format *f, int horizontal, int vertical)
{
    static const uint8_t h[] = {LXW_ALIGN_NONE,  LXW_ALIGN_NONE, LXW_ALIGN_LEFT,    LXW_ALIGN_CENTER,
                                LXW_ALIGN_RIGHT, LXW_ALIGN_FILL, LXW_ALIGN_JUSTIFY, LXW_ALIGN_CENTER_ACROSS};
    static const uint8_t v[] = {LXW_ALIGN_NONE,
                                LXW_ALIGN_VERTICAL_TOP,
                                LXW_ALIGN_VERTICAL_CENTER,
                                LXW_ALIGN_VERTICAL_BOTTOM,
                                LXW_ALIGN_VERTICAL_JUSTIFY,
                                LXW_ALIGN_VERTICAL_DISTRIBUTED};
    if (horizontal > 1 && horizontal < int(std::size(h)))
        format_set_align(f, h[horizontal]);
    if (vertical > 0 && vertical < int(std::size(v)))
        format_set_align(f, v[vertical]);
}

// ---------------------------------------------------------------------------------------------------------------
// Sheet writing

// Writes the export's worksheet. In libxlsxwriter's constant-memory mode rows must come in ascending order; row
// options known before the rows are written (the rows of the title) are merged into the stream at their rows.
//
// Over an existing sheet the rows are not written by libxlsxwriter: they are checked as it would check them in a
// first pass (which also sets up every format they use before the export's workbook is closed), and then made
// one at a time into a row element as libxlsxwriter writes it, while they are put into the sheet.
class SheetStream {
public:
    enum class Mode { Book, Check, Rows };

    explicit SheetStream(lxw_worksheet *ws) : m_ws(ws) {}

    lxw_worksheet *worksheet() const { return m_ws; }
    lxw_error error() const { return m_error; }
    void setMode(Mode mode) { m_mode = mode; }
    void rememberFormat(lxw_format *f) { m_formatIndex.insert(f, f->xf_index == LXW_PROPERTY_UNSET ? 0 : f->xf_index); }

    // Merged ranges, given before the first cell; the cells are written by the caller.
    void merge(const XlsxRange &r)
    {
        if (r.firstRow != r.lastRow || r.firstCol != r.lastCol)
            m_merges.push_back(r);
    }

    void rowOptions(int row, lxw_format *format) { m_rowOptions.insert(row, format); }
    // The last row with options, or -1.
    int lastOptionsRow() const { return m_rowOptions.isEmpty() ? -1 : m_rowOptions.lastKey(); }

    void string(int row, int col, const QString &text, lxw_format *f)
    {
        if (m_mode == Mode::Book) {
            reach(row);
            const QByteArray utf8 = text.toUtf8();
            note(worksheet_write_string(m_ws, lxw_row_t(row), lxw_col_t(col), utf8.constData(), f));
            return;
        }
        if (!check(row, col))
            return;
        // As libxlsxwriter: an empty text is a blank cell, a text over 32,767 characters is refused.
        if (text.isEmpty()) {
            blank(row, col, f);
            return;
        }
        qsizetype characters = text.size();
        for (const QChar ch : text)
            characters -= ch.isLowSurrogate();
        if (characters > kMaxCellCharacters) {
            note(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED);
            return;
        }
        if (m_mode == Mode::Rows)
            writeString(row, col, text, f);
    }
    void number(int row, int col, double value, lxw_format *f)
    {
        if (m_mode == Mode::Book) {
            reach(row);
            note(worksheet_write_number(m_ws, lxw_row_t(row), lxw_col_t(col), value, f));
        } else if (check(row, col) && m_mode == Mode::Rows) {
            // As printf's "%.16G", with a point for the decimals whatever the locale.
            char digits[64];
            const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 16);
            for (char *p = digits; p != written.ptr; ++p) {
                if (*p == 'e')
                    *p = 'E';
            }
            const qsizetype from = cellStart(row, col, f);
            QByteArray &b = m_target->bytes;
            appendTagged(b, {"><", "v>"});
            b.append(digits, written.ptr - digits);
            appendTagged(b, {"</", "v></", "c>"});
            m_target->cells.push_back({col, from, b.size()});
        }
    }
    void blank(int row, int col, lxw_format *f)
    {
        if (m_mode == Mode::Book) {
            reach(row);
            note(worksheet_write_blank(m_ws, lxw_row_t(row), lxw_col_t(col), f));
        } else if (check(row, col) && m_mode == Mode::Rows && f) {
            // A blank cell without a format is no cell.
            const qsizetype from = cellStart(row, col, f);
            m_target->bytes += "/>";
            m_target->cells.push_back({col, from, m_target->bytes.size()});
        }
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

    // Writes what is left of the row options, and the merged ranges of a sheet without rows.
    lxw_error finish()
    {
        if (m_mode == Mode::Book)
            reach(INT_MAX);
        else
            writeMerges();
        return m_error;
    }

    // Rows mode: the cells written next go into row, made as the row element of that row.
    void beginRow(XlsxSheetRow *row, int index, const QByteArray &prefix)
    {
        m_target = row;
        m_prefix = prefix;
        row->row = index;
        row->bytes.resize(0); // keeps its room for the next row
        row->cells.clear();
        row->attributes.clear();
        QByteArray &b = row->bytes;
        appendTagged(b, {"<", "row r=\""});
        char number[16];
        b.append(number, std::to_chars(number, number + sizeof number, index + 1).ptr - number);
        b += '"';
        if (const auto it = m_rowOptions.constFind(index); it != m_rowOptions.constEnd()) {
            const int xf = formatIndex(*it);
            if (xf > 0) {
                b += " s=\"" + QByteArray::number(xf) + '"';
                row->attributes.emplace_back("s", QByteArray::number(xf));
            }
            b += " customFormat=\"1\"";
            row->attributes.emplace_back("customFormat", "1");
        }
        b += '>';
    }
    // Ends the row; false when it has neither cells nor options (no row element is written for it).
    bool endRow()
    {
        XlsxSheetRow *row = std::exchange(m_target, nullptr);
        if (row->cells.empty()) {
            if (row->attributes.empty())
                return false;
            row->bytes.chop(1);
            row->bytes += "/>";
            return true;
        }
        appendTagged(row->bytes, {"</", "row>"});
        return true;
    }

private:
    void note(lxw_error e)
    {
        if (e != LXW_NO_ERROR && m_error == LXW_NO_ERROR)
            m_error = e;
    }

    // The pieces with the sheet's namespace prefix before each but the first: {"</", "v></", "c>"} gives
    // "</x:v></x:c>".
    void appendTagged(QByteArray &b, std::initializer_list<const char *> pieces) const
    {
        bool prefixed = false;
        for (const char *piece : pieces) {
            if (std::exchange(prefixed, true))
                b += m_prefix;
            b += piece;
        }
    }

    // A cell position as libxlsxwriter takes it.
    bool check(int row, int col)
    {
        if (row < 0 || row >= LXW_ROW_MAX || col < 0 || col >= LXW_COL_MAX) {
            note(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
            return false;
        }
        return true;
    }

    // A format's number in the sheet. The rows over an existing sheet are made after the export's workbook was
    // closed, which frees its formats: their numbers are kept as each format was set up.
    int formatIndex(lxw_format *f) const { return f ? m_formatIndex.value(f, 0) : 0; }

    // "<c r="B3" s="2"": the start of a cell element; its start in the row's bytes.
    qsizetype cellStart(int row, int col, lxw_format *f)
    {
        QByteArray &b = m_target->bytes;
        const qsizetype from = b.size();
        char letters[4];
        int n = 0;
        for (int c = col + 1; c > 0; c = (c - 1) / 26)
            letters[n++] = char('A' + (c - 1) % 26);
        appendTagged(b, {"<", "c r=\""});
        while (n > 0)
            b += letters[--n];
        char number[16];
        b.append(number, std::to_chars(number, number + sizeof number, row + 1).ptr - number);
        b += '"';
        if (const int xf = formatIndex(f); xf > 0) {
            b += " s=\"";
            b += QByteArray::number(xf);
            b += '"';
        }
        return from;
    }

    // An inline text as libxlsxwriter writes it: control characters other than tab and line feed as "_xHHHH_",
    // the markup characters escaped, and the blanks kept where the text starts or ends with one.
    void writeString(int row, int col, const QString &text, lxw_format *f)
    {
        const qsizetype from = cellStart(row, col, f);
        // The text's UTF-8, as libxlsxwriter is given it, escaped byte by byte: the bytes of a character past ASCII
        // are never markup.
        m_escaped.resize(0);
        for (const char ch : text.toUtf8()) {
            const uchar u = uchar(ch);
            if (u < 0x20 && ch != '\t' && ch != '\n') {
                static const char hex[] = "0123456789ABCDEF";
                const char code[] = {'_', 'x', '0', '0', hex[u >> 4], hex[u & 15], '_'};
                m_escaped.append(code, sizeof code);
            } else if (ch == '&') {
                m_escaped += "&amp;";
            } else if (ch == '<') {
                m_escaped += "&lt;";
            } else if (ch == '>') {
                m_escaped += "&gt;";
            } else {
                m_escaped += ch;
            }
        }
        auto blankChar = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; };
        const bool preserve = blankChar(m_escaped.front()) || blankChar(m_escaped.back());
        QByteArray &b = m_target->bytes;
        appendTagged(b, {" t=\"inlineStr\"><", "is><", preserve ? "t xml:space=\"preserve\">" : "t>"});
        b += m_escaped;
        appendTagged(b, {"</", "t></", "is></", "c>"});
        m_target->cells.push_back({col, from, b.size()});
    }

    // The merged ranges go to the sheet before its first row: in constant-memory mode a range can only be stored
    // while its last row has not been written yet. Storing one with an empty text and no format writes no cell.
    void writeMerges()
    {
        for (const XlsxRange &r : m_merges)
            note(worksheet_merge_range(m_ws, lxw_row_t(r.firstRow), lxw_col_t(r.firstCol), lxw_row_t(r.lastRow),
                                       lxw_col_t(r.lastCol), "", nullptr));
        m_merges.clear();
    }

    void reach(int row)
    {
        if (row == m_row)
            return;
        if (m_row < 0)
            writeMerges();
        while (!m_rowOptions.isEmpty() && m_rowOptions.firstKey() <= row) {
            const int next = m_rowOptions.firstKey();
            lxw_format *format = m_rowOptions.first();
            m_rowOptions.erase(m_rowOptions.begin());
            note(worksheet_set_row(m_ws, lxw_row_t(next), LXW_DEF_ROW_HEIGHT, format));
        }
        m_row = row;
    }

    lxw_worksheet *m_ws;
    Mode m_mode = Mode::Book;
    lxw_error m_error = LXW_NO_ERROR;
    int m_row = -1;
    QMap<int, lxw_format *> m_rowOptions;
    std::vector<XlsxRange> m_merges;
    XlsxSheetRow *m_target = nullptr;
    QByteArray m_prefix;
    QByteArray m_escaped;
    QHash<lxw_format *, int> m_formatIndex;
};

// The export's rows over an existing sheet, made one at a time as the sheet takes them.
class ProducedRows : public XlsxSheetRows {
public:
    ProducedRows(SheetStream &stream, int rows, const std::function<void(int)> &produce)
        : m_stream(stream), m_last(std::max(rows - 1, stream.lastOptionsRow())), m_produce(produce)
    {
    }

    void restart(const QByteArray &prefix) override
    {
        m_prefix = prefix;
        m_next = 0;
        m_stream.setMode(SheetStream::Mode::Rows);
    }

    bool next(XlsxSheetRow *row) override
    {
        // A row with neither cells nor options is no row of the sheet.
        while (m_next <= m_last) {
            m_stream.beginRow(row, m_next, m_prefix);
            m_produce(m_next++);
            if (m_stream.endRow())
                return true;
        }
        return false;
    }

private:
    SheetStream &m_stream;
    int m_last;
    const std::function<void(int)> &m_produce;
    QByteArray m_prefix;
    int m_next = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// Workbook

// One export into a workbook file. The export's sheet is written by libxlsxwriter into a workbook of its own
// beside the file: for a new file that workbook (with "Sheet1" before the export's sheet) is the file; for an
// existing one its sheet is put into the existing package, the rest of which stays as it was. Over an existing
// sheet of the export's name that workbook holds only the formats, columns and merged ranges, and the rows go
// straight into the sheet as it is rewritten.
class ExportJob {
public:
    ~ExportJob()
    {
        if (m_wb)
            workbook_close(m_wb);
        for (const QString &temp : {m_bookPath, m_outPath}) {
            if (!temp.isEmpty())
                ::unlink(QFile::encodeName(temp).constData());
        }
    }

    // Resolves and checks the file, reads an existing workbook and checks the sheet name; *writtenFile (when given)
    // is the file the export writes. Nothing is written but what fail() leaves.
    bool open(const QString &fileName, const QString &sheetName, QString *error, QString *writtenFile);
    // The export fails with that message. Excel would have created a missing file before the export failed: an
    // empty new workbook is left.
    bool fail(QString *error, const QString &message);
    // Starts the export's workbook.
    bool begin(QString *error);
    lxw_workbook *workbook() const { return m_wb; }
    SheetStream &sheet() { return *m_stream; }
    // A format of the export, completely set up, before its first use: its number in the sheet is the one it
    // will have among the workbook's formats.
    void adopt(lxw_format *f);
    // The width of a column of the export's sheet, in characters; 0 hides the column.
    void setColumn(int col, double width) { m_columns.insert(col, width); }
    // The sheet's rows: produce(row) writes the cells of that row through sheet(), and may be asked for a row
    // more than once.
    void setRows(int count, std::function<void(int)> produce)
    {
        m_rowCount = count;
        m_produce = std::move(produce);
    }
    // Writes the rows and saves the workbook; beforeClose runs after every row was made once (to set columns
    // fitted to the cells).
    bool save(QString *error, const std::function<void()> &beforeClose = {});

private:
    bool closeBook(QString *error);
    bool openFile(QString *error);
    // Why the sheet name cannot be used, or empty.
    QString sheetNameProblem() const;

    QString m_file;
    QString m_sheetName;
    XlsxTargetFile m_target;
    std::unique_ptr<XlsxWorkbookPackage> m_package;
    int m_shift = 0;
    QString m_bookPath;
    QString m_outPath;
    lxw_workbook *m_wb = nullptr;
    std::unique_ptr<SheetStream> m_stream;
    QSet<lxw_format *> m_adopted;
    QMap<int, double> m_columns;
    int m_rowCount = 0;
    std::function<void(int)> m_produce;
    bool m_overSheet = false; // the export's sheet replaces an existing one
};

bool ExportJob::open(const QString &fileName, const QString &sheetName, QString *error, QString *writtenFile)
{
    m_sheetName = sheetName;
    m_file = fileName;
    // A new workbook is always an .xlsx file: a name typed with ".xls" gets ".xlsx".
    const QFileInfo typed(fileName);
    if (!typed.exists() && !typed.isSymLink() && typed.suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
        m_file = fileName + QLatin1Char(typed.suffix().endsWith(QLatin1Char('S')) ? 'X' : 'x');
    if (!openFile(error))
        return false;
    if (writtenFile)
        *writtenFile = m_file;
    const QString problem = sheetNameProblem();
    return problem.isEmpty() || fail(error, problem);
}

bool ExportJob::openFile(QString *error)
{
    if (!m_target.prepare(m_file, error))
        return false;
    if (!m_target.exists())
        return true;
    if (XlsxIsCompoundFile(m_target.realPath())) {
        *error = QStringLiteral("文件“%1”是旧版Excel（.xls）格式或已加密的工作簿，无法写入。请在Excel中另存为."
                                "xlsx工作簿，或选择其他文件")
                     .arg(QDir::toNativeSeparators(m_file));
        return false;
    }
    m_package = std::make_unique<XlsxWorkbookPackage>();
    if (!m_package->open(m_target.realPath(), m_file, XlsxLimits::fromSettings(), error))
        return false;
    m_shift = m_package->styleShift();
    return true;
}

QString ExportJob::sheetNameProblem() const
{
    // The sheet with exactly this name is written over; another name must be one Excel takes for a new sheet.
    if (m_package) {
        if (m_package->worksheetIndex(m_sheetName) >= 0)
            return {};
        return XlsxSheetNameProblem(m_sheetName, m_package->sheetNames());
    }
    if (m_sheetName == QLatin1String("Sheet1"))
        return {};
    return XlsxSheetNameProblem(m_sheetName, {QStringLiteral("Sheet1")});
}

bool ExportJob::fail(QString *error, const QString &message)
{
    *error = message;
    if (m_target.exists())
        return false;
    QString ignored;
    const QString temp = m_target.newTempFile(&ignored);
    if (temp.isEmpty())
        return false;
    lxw_workbook *wb = workbook_new(QFile::encodeName(temp).constData());
    if (wb) {
        workbook_add_worksheet(wb, "Sheet1");
        if (workbook_close(wb) == LXW_NO_ERROR && m_target.commit(temp, &ignored))
            return false;
    }
    ::unlink(QFile::encodeName(temp).constData());
    return false;
}

bool ExportJob::begin(QString *error)
{
    m_bookPath = m_target.newTempFile(error);
    if (m_bookPath.isEmpty())
        return false;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    m_wb = workbook_new_opt(QFile::encodeName(m_bookPath).constData(), &options);
    if (!m_wb) {
        *error = QStringLiteral("写入工作簿失败：%1").arg(SystemErrorReason(ENOMEM));
        return false;
    }
    const QByteArray name = m_sheetName.toUtf8();
    lxw_worksheet *ws = nullptr;
    if (m_package) {
        // The export's sheet first, then one that is shown when the workbook opens, so that the export's sheet
        // carries no selection of its tab into the workbook.
        ws = workbook_add_worksheet(m_wb, name.constData());
        const char *other = m_sheetName.compare(QLatin1String("a"), Qt::CaseInsensitive) == 0 ? "b" : "a";
        if (lxw_worksheet *shown = workbook_add_worksheet(m_wb, other))
            worksheet_activate(shown);
    } else {
        // A new workbook, as Excel makes it, holds one empty sheet; the export's sheet comes after it.
        if (m_sheetName != QLatin1String("Sheet1"))
            workbook_add_worksheet(m_wb, "Sheet1");
        ws = workbook_add_worksheet(m_wb, name.constData());
        if (ws)
            worksheet_activate(ws);
    }
    if (!ws) {
        *error = QStringLiteral("工作表名称“%1”无效").arg(m_sheetName);
        return false;
    }
    m_stream = std::make_unique<SheetStream>(ws);
    m_overSheet = m_package && m_package->worksheetIndex(m_sheetName) >= 0;
    if (m_overSheet)
        m_stream->setMode(SheetStream::Mode::Check);
    return true;
}

void ExportJob::adopt(lxw_format *f)
{
    // libxlsxwriter numbers the formats it is given in order, and writes a cell's format by that number. The
    // numbers are moved past the formats of the workbook the sheet goes into, where the formats are appended in
    // the same order. A format equal to an earlier one gets no number of its own and uses that one's.
    lxw_format_get_xf_index(f);
    if (m_shift > 0 && f->xf_index != LXW_PROPERTY_UNSET && !m_adopted.contains(f)) {
        f->xf_index += m_shift;
        m_adopted.insert(f);
    }
    m_stream->rememberFormat(f);
}

bool ExportJob::closeBook(QString *error)
{
    lxw_worksheet *ws = m_stream->worksheet();
    for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it) {
        lxw_row_col_options opt{};
        opt.hidden = it.value() == 0 ? 1 : 0;
        worksheet_set_column_opt(ws, lxw_col_t(it.key()), lxw_col_t(it.key()), it.value(), nullptr, &opt);
    }
    if (m_stream->finish() != LXW_NO_ERROR) {
        *error = lxwMessage(m_stream->error(), 0);
        return false;
    }
    lxw_workbook *wb = m_wb;
    m_wb = nullptr;
    errno = 0;
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) {
        *error = lxwMessage(e, errno);
        return false;
    }
    return true;
}

bool ExportJob::save(QString *error, const std::function<void()> &beforeClose)
{
    for (int r = 0; r < m_rowCount; ++r)
        m_produce(r);
    if (beforeClose)
        beforeClose();
    if (!closeBook(error))
        return false;
    if (!m_package) {
        const QString book = std::exchange(m_bookPath, QString());
        return m_target.commit(book, error);
    }
    m_outPath = m_target.newTempFile(error);
    if (m_outPath.isEmpty())
        return false;
    ProducedRows rows(*m_stream, m_rowCount, m_produce);
    if (!m_package->writeWithSheet(m_sheetName, m_bookPath, m_overSheet ? &rows : nullptr, m_outPath, error))
        return false;
    const QString out = std::exchange(m_outPath, QString());
    return m_target.commit(out, error);
}

lxw_format *FormatFamily::make(const QByteArray &numberFormat)
{
    // Every format is set up while the export's workbook is open (the rows over an existing sheet are checked
    // first for that); a cell without one would be written without a format.
    if (!m_job.workbook())
        return nullptr;
    lxw_format *f = workbook_add_format(m_job.workbook());
    m_setup(f);
    if (!numberFormat.isEmpty())
        format_set_num_format(f, numberFormat.constData());
    m_job.adopt(f);
    return f;
}

// A title row's format: its legacy alignment, and its font size when size is positive.
std::function<void(lxw_format *)> rowStyle(int horizontal, int vertical, double size)
{
    return [=](lxw_format *f) {
        setLegacyAlignment(f, horizontal, vertical);
        if (size > 0)
            format_set_font_size(f, size);
    };
}

// ---------------------------------------------------------------------------------------------------------------
// Values

// Two texts that the sheet holds as the same value: the same number (however its text is written), or the same text.
bool sameValue(const QString &a, const QString &b)
{
    double x = 0, y = 0;
    int decimals;
    const bool numberA = XlsxPlainNumber(a, &x, &decimals);
    const bool numberB = XlsxPlainNumber(b, &y, &decimals);
    return numberA == numberB && (numberA ? x == y : a == b);
}

// Merges a range into a list of ranges: a range that overlaps others becomes one with them, over the rectangle
// that covers them all.
void addMerge(QList<XlsxRange> &merges, XlsxRange r)
{
    for (bool grown = true; grown;) {
        grown = false;
        for (qsizetype i = 0; i < merges.size(); ++i) {
            const XlsxRange &m = merges[i];
            if (m.intersects(r)) {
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
                          || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F)
                          || (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6);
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
    // At most 15 digits: the digits as a whole number are exact in a double, and so is the power of ten, so that
    // their quotient is the double nearest to the text.
    qint64 digits = 0;
    for (qsizetype k = intStart; k < n; ++k) {
        if (text[k] != QLatin1Char('.'))
            digits = digits * 10 + (text[k].unicode() - '0');
    }
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    double v = double(digits) / kPowers[fraction];
    if (v == 0 && intStart == 1)
        return false;
    if (intStart == 1)
        v = -v;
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

bool WriteGridExportWorkbook(const FlexGridModel &grid, const GridExportWorkbookRequest &request, QString *error,
                             QString *writtenFile)
{
    ExportJob book;
    if (!book.open(request.fileName, request.sheetName, error, writtenFile))
        return false;
    auto fail = [&](const QString &message) { return book.fail(error, message); };

    // The title rows are merged over the exported columns: without a column there is nothing to merge over.
    const int n = int(request.columns.size());
    if (n == 0)
        return fail(QStringLiteral("没有选择要输出的列"));
    std::vector<double> widths;
    for (const int c : request.columns) {
        const double w = grid.ColWidth(c) / 100.0;
        if (w > kMaxColumnWidth)
            return fail(QStringLiteral("第%1列的宽度超过了Excel允许的%2个字符").arg(c + 1).arg(kMaxColumnWidth));
        widths.push_back(w);
    }
    if (!book.begin(error))
        return false;

    SheetStream &sheet = book.sheet();
    FormatFamily row1(book, rowStyle(3, 5, 14));
    FormatFamily row2(book, rowStyle(3, 5, 10));
    FormatFamily row3(book, rowStyle(4, 5, 10));
    FormatFamily row4(book, rowStyle(3, 5, 0));
    FormatFamily header(book, [](lxw_format *f) {
        setLegacyAlignment(f, 3, 5);
        format_set_border(f, LXW_BORDER_THIN);
        format_set_font_size(f, 10.5);
    });
    FormatFamily body(book, [](lxw_format *f) {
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
            int e = c;
            while (e + 1 < n && sameValue(head[0][e + 1], head[0][c]))
                ++e;
            if (e > c) {
                for (int j = e; j > c; --j)
                    head[0][j].clear();
                addMerge(headerMerges, {3, c, 3, e});
                c = e;
            }
            if (sameValue(head[0][c], head[1][c])) {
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
    sheet.rowOptions(0, row1.text());
    sheet.rowOptions(1, row2.text());
    sheet.rowOptions(2, row3.text());
    sheet.rowOptions(3, row4.text());

    const QString printDate =
        QStringLiteral("打印日期：") + request.printDate.toString(QStringLiteral("yyyy年MM月dd日"));
    book.setRows(rows + 3, [&](int sheetRow) {
        switch (sheetRow) {
        case 0: sheet.text(0, 0, request.title, row1); return;
        case 1: sheet.text(1, 0, request.secondTitle, row2); return;
        case 2: sheet.text(2, 0, printDate, row3); return;
        default: break;
        }
        const int r = sheetRow - 3;
        FormatFamily &family = r == 0 ? header : body;
        if (twoHeaderRows && r < 2) {
            for (int k = 0; k < n; ++k)
                sheet.text(sheetRow, k, head[r][k], family);
        } else {
            for (int k = 0; k < n; ++k)
                sheet.text(sheetRow, k, grid.TextMatrix(r, request.columns[k]), family);
        }
    });
    return book.save(error);
}

bool WriteCellGridWorkbook(FlexGridModel *grid, const CellGridWorkbookRequest &request, QString *error,
                           QString *writtenFile)
{
    ExportJob book;
    if (!book.open(request.fileName, request.sheetName, error, writtenFile))
        return false;
    auto fail = [&](const QString &message) { return book.fail(error, message); };
    if (!grid)
        return fail(QStringLiteral("没有指定要输出的表格"));
    const int rows = grid->Rows();
    const int cols = rows > 0 ? grid->Cols() : 0;
    if (cols == 0)
        return fail(QStringLiteral("表格中没有可输出的单元格"));
    if (!book.begin(error))
        return false;

    SheetStream &sheet = book.sheet();
    FormatFamily row1(book, rowStyle(3, 5, 18));
    FormatFamily row2(book, rowStyle(3, 5, 12));
    // Cell formats by italics and background colour.
    std::map<std::pair<bool, qint64>, std::unique_ptr<FormatFamily>> cellFormats;
    auto cellFormat = [&](bool italic, qint64 color) -> FormatFamily & {
        auto &slot = cellFormats[{italic, color}];
        if (!slot) {
            slot = std::make_unique<FormatFamily>(book, [italic, color](lxw_format *f) {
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
    sheet.rowOptions(0, row1.text());
    sheet.rowOptions(1, row2.text());
    std::vector<double> widths(size_t(cols), 0);
    book.setRows(rows + 2, [&](int sheetRow) {
        if (sheetRow == 0) {
            sheet.text(0, 0, request.title, row1);
            return;
        }
        if (sheetRow == 1) {
            sheet.text(1, 0, request.secondTitle, row2);
            return;
        }
        const int r = sheetRow - 2;
        for (int c = 0; c < cols; ++c) {
            QString text = grid->TextMatrix(r, c);
            if (request.markSecondColumn && c == 1)
                text += QChar(kMaintenanceItemsMark);
            const QColor back = grid->CellBackColor(r, c);
            // A cell without a colour of its own, and a black one, get no fill.
            const qint64 color = back.isValid() && (back.rgb() & 0xFFFFFF) != 0 ? qint64(back.rgb() & 0xFFFFFF) : -1;
            sheet.text(sheetRow, c, text, cellFormat(grid->CellFontItalic(r, c), color));
            widths[size_t(c)] = std::max(widths[size_t(c)], textWidthInCharacters(text, 10.5));
        }
    });
    return book.save(error, [&] {
        // The grid's current cell ends on its last cell, where the walk over the cells left it.
        grid->setRow(rows - 1);
        grid->setCol(cols - 1);
        // The columns are fitted to the texts of the grid's cells.
        for (int c = 0; c < cols; ++c) {
            if (widths[size_t(c)] > 0)
                book.setColumn(c, std::min(widths[size_t(c)] + 1.0, kMaxColumnWidth));
        }
    });
}

/*
 * Reads and writes A1-style cell and range references within the sheet limits, and moves the
 * references inside a formula text by a row and column offset. XlsxShiftFormula scans the formula
 * once. Strings, quoted sheet names, bracketed parts and error values pass through unchanged. Each
 * name-like word goes to parseRefWord. A cell word, or a range of two words of the same kind, is
 * moved by moveRef and rebuilt by refText, or becomes #REF! when it leaves the sheet.
 */
#include "XlsxFormula.h"

#include <algorithm>

namespace {

bool isAsciiLetter(QChar ch)
{
    return (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) || (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'));
}

bool isAsciiDigit(QChar ch)
{
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

int code(char ch)
{
    return uchar(ch);
}

} // namespace

// Only upper-case letters count, so "b3" fails. For "AB12", c = 1*26+2 = 28 and r = 12, giving row
// 11 and column 27.
bool ParseCellReference(QByteArrayView ref, int *row, int *col)
{
    // At most three letters and seven digits are read, so that no count can overflow.
    qsizetype i = 0;
    const qsizetype n = ref.size();
    int c = 0;
    while (i < n && code(ref[i]) >= 'A' && code(ref[i]) <= 'Z') {
        // A fourth letter fails at once, so "XFDA1" is refused before c can grow.
        if (i == 3)
            return false;
        c = c * 26 + (code(ref[i]) - 'A' + 1);
        ++i;
    }
    const qsizetype digits = i;
    int r = 0;
    while (i < n && code(ref[i]) >= '0' && code(ref[i]) <= '9') {
        // An eighth digit fails, so r stays below 10^7 and cannot overflow an int.
        if (i - digits == 7)
            return false;
        r = r * 10 + (code(ref[i]) - '0');
        ++i;
    }
    // These checks refuse, in order: no letters, no digits, trailing characters after the digits,
    // a column past XFD, and row 0 or a row past the limit.
    if (digits == 0 || i == digits || i != n || c > kXlsxMaxCols || r < 1 || r > kXlsxMaxRows)
        return false;
    *row = r - 1;
    *col = c - 1;
    return true;
}

bool ParseRangeReference(QByteArrayView ref, XlsxRange *range)
{
    qsizetype colon = -1;
    // Only the first colon splits the text. "A1:B2:C3" fails because "B2:C3" is no cell reference.
    for (qsizetype k = 0; k < ref.size() && colon < 0; ++k) {
        if (code(ref[k]) == ':')
            colon = k;
    }
    int r1, c1, r2, c2;
    if (!ParseCellReference(colon < 0 ? ref : ref.first(colon), &r1, &c1))
        return false;
    if (colon < 0) {
        r2 = r1;
        c2 = c1;
    } else if (!ParseCellReference(ref.sliced(colon + 1), &r2, &c2)) {
        return false;
    }
    *range = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
    return true;
}

QString XlsxColumnLetters(int col)
{
    QString letters;
    // This is bijective base 26. For col 27, c = 28 gives 'B', then c = 1 gives 'A', so the result
    // is "AB".
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters;
}

QString XlsxCellName(int row, int col)
{
    return XlsxColumnLetters(col) + QString::number(row + 1);
}

QString XlsxRangeName(const XlsxRange &r)
{
    const QString first = XlsxCellName(r.firstRow, r.firstCol);
    // A one-cell range is written without a colon, as "B3".
    if (r.firstRow == r.lastRow && r.firstCol == r.lastCol)
        return first;
    return first + QLatin1Char(':') + XlsxCellName(r.lastRow, r.lastCol);
}

// ---------------------------------------------------------------------------------------------------------------
// Moving formulas

namespace {

bool isNameChar(QChar ch)
{
    // '.', '\\' and '?' belong to a word, so a name such as "A1.x" stays one word and is not read
    // as the reference A1.
    return ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch == QLatin1Char('.') || ch == QLatin1Char('$')
           || ch == QLatin1Char('\\') || ch == QLatin1Char('?');
}

// The parts of a reference word: "$B$3" -> column 1 absolute, row 2 absolute. A part not present is -1.
struct RefWord {
    int col = -1, row = -1;
    bool colAbsolute = false, rowAbsolute = false;
};

// Letters are matched without regard to case, unlike ParseCellReference. A word with only letters
// gives a column, and one with only digits gives a row. The caller decides whether such a part can
// stand alone.
bool parseRefWord(QStringView w, RefWord *out)
{
    RefWord r;
    qsizetype i = 0;
    const qsizetype n = w.size();
    bool dollar = i < n && w[i] == QLatin1Char('$');
    if (dollar)
        ++i;
    const qsizetype letters = i;
    int col = 0;
    while (i < n && isAsciiLetter(w[i]) && i - letters < 3) {
        col = col * 26 + (w[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    if (i > letters) {
        if (col > 16384)
            return false;
        r.col = col - 1;
        r.colAbsolute = dollar;
        dollar = i < n && w[i] == QLatin1Char('$');
        if (dollar)
            ++i;
    } else if (dollar && i < n && !isAsciiDigit(w[i])) {
        return false;
    }
    const qsizetype digits = i;
    qint64 row = 0;
    // Up to eight digits are read into a 64-bit value, so the range check below sees the true
    // number rather than an overflow.
    while (i < n && isAsciiDigit(w[i]) && i - digits < 8) {
        row = row * 10 + (w[i].unicode() - '0');
        ++i;
    }
    if (i > digits) {
        if (row < 1 || row > 1048576)
            return false;
        r.row = int(row - 1);
        r.rowAbsolute = dollar;
    } else if (dollar) {
        return false; // a "$" that belongs to nothing
    }
    // Trailing text ("A1x" stops at x) or a word with neither part is no reference.
    if (i != n || (r.col < 0 && r.row < 0))
        return false;
    *out = r;
    return true;
}

// Moves the relative parts of a reference; false when it leaves the sheet.
bool moveRef(RefWord *r, int rows, int cols)
{
    // Absolute parts and absent parts stay as they are. "B$3" moved by 5 rows and -1 column
    // becomes "A$3".
    if (r->row >= 0 && !r->rowAbsolute) {
        r->row += rows;
        if (r->row < 0 || r->row > 1048575)
            return false;
    }
    if (r->col >= 0 && !r->colAbsolute) {
        r->col += cols;
        if (r->col < 0 || r->col > 16383)
            return false;
    }
    return true;
}

QString refText(const RefWord &r)
{
    QString out;
    if (r.col >= 0)
        out += (r.colAbsolute ? QStringLiteral("$") : QString()) + XlsxColumnLetters(r.col);
    if (r.row >= 0)
        out += (r.rowAbsolute ? QStringLiteral("$") : QString()) + QString::number(r.row + 1);
    return out;
}

} // namespace

QString XlsxShiftFormula(QStringView f, int rows, int cols)
{
    QString out;
    out.reserve(f.size() + 8);
    const qsizetype n = f.size();
    qsizetype i = 0;
    // Copies a quoted text (a string or a quoted sheet name), with its doubled quotes, from i.
    auto copyQuoted = [&](QChar quote) {
        // A doubled quote is part of the text. An unclosed quote copies everything to the end of
        // the formula.
        qsizetype j = i + 1;
        while (j < n) {
            if (f[j] == quote) {
                if (j + 1 < n && f[j + 1] == quote) {
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            ++j;
        }
        out += f.mid(i, j - i);
        i = j;
    };
    auto wordEnd = [&](qsizetype from) {
        while (from < n && isNameChar(f[from]))
            ++from;
        return from;
    };
    while (i < n) {
        const QChar ch = f[i];
        // After a quoted sheet name, its '!' is copied as a plain character, so "'S 1'!A1" still
        // has its A1 moved.
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            copyQuoted(ch);
        } else if (ch == QLatin1Char('[')) {
            // A structured reference or a workbook index: copied as it stands.
            qsizetype j = i;
            int depth = 0;
            // Brackets are counted, so nested parts such as "[[#Data],[Col]]" are copied whole.
            do {
                if (f[j] == QLatin1Char('['))
                    ++depth;
                else if (f[j] == QLatin1Char(']'))
                    --depth;
                ++j;
            } while (j < n && depth > 0);
            out += f.mid(i, j - i);
            i = j;
        } else if (ch == QLatin1Char('#')) {
            // An error value such as #REF! or #N/A.
            qsizetype j = i + 1;
            // This covers "#N/A" with its slash and "#REF!" or "#NAME?" with their final sign.
            while (j < n && (f[j].isLetterOrNumber() || f[j] == QLatin1Char('/') || f[j] == QLatin1Char('_')))
                ++j;
            if (j < n && (f[j] == QLatin1Char('!') || f[j] == QLatin1Char('?')))
                ++j;
            out += f.mid(i, j - i);
            i = j;
        } else if (isNameChar(ch)) {
            const qsizetype end = wordEnd(i);
            const QStringView word = f.mid(i, end - i);
            const QChar next = end < n ? f[end] : QChar();
            RefWord first;
            // A function, a sheet or a table is no reference; neither is a number or a name.
            if (next == QLatin1Char('(') || next == QLatin1Char('!') || next == QLatin1Char('[')
                || !parseRefWord(word, &first)) {
                out += word;
                i = end;
                continue;
            }
            // A range "A1:B2", "A:C" or "1:3" moves as a whole.
            RefWord second;
            qsizetype rangeEnd = end;
            bool range = false;
            if (next == QLatin1Char(':')) {
                const qsizetype end2 = wordEnd(end + 1);
                const QChar after = end2 < n ? f[end2] : QChar();
                // Both ends must be of the same kind. In "A1:C" no range is formed, so A1 moves
                // alone and the lone "C" is kept.
                if (end2 > end + 1 && after != QLatin1Char('(') && after != QLatin1Char('!')
                    && parseRefWord(f.mid(end + 1, end2 - end - 1), &second) && (first.col >= 0) == (second.col >= 0)
                    && (first.row >= 0) == (second.row >= 0)) {
                    range = true;
                    rangeEnd = end2;
                }
            }
            // A lone column ("A") or row ("3") is a name or a number, not a reference.
            if (!range && (first.col < 0 || first.row < 0)) {
                out += word;
                i = end;
                continue;
            }
            // When either end leaves the sheet, the whole range becomes a single #REF!. "A1+$B$2"
            // moved by -1 row gives "#REF!+$B$2".
            if (!moveRef(&first, rows, cols) || (range && !moveRef(&second, rows, cols)))
                out += QStringLiteral("#REF!");
            else
                out += range ? refText(first) + QLatin1Char(':') + refText(second) : refText(first);
            i = rangeEnd;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

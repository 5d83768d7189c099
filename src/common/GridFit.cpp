#include "GridFit.h"

#include "FlexGrid.h"
#include "KeptRoom.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Whether two cells hold the same text: at once when they share it (a list's reader shares a text repeated from the
// row above), else by their characters.
inline bool sameText(const QString &a, const QString &b)
{
    // Texts of a list that differ mostly differ at their ends (numbers counting up, ranges), so the last character
    // is looked at before the rest.
    if (a.size() != b.size() || a.constData() == b.constData())
        return a.size() == b.size();
    return a.isEmpty() || (a.back() == b.back() && QStringView(a) == QStringView(b));
}

// The width of a text as the measuring window's TextWidth gives it, in pixels: a text of several lines is as
// wide as its widest line.
double textWidthPixels(const QFontMetricsF &metrics, const QString &text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return metrics.horizontalAdvance(text);
    QString lines = text;
    lines.remove(QLatin1Char('\r'));
    double widest = 0;
    for (const QStringView line : QStringView(lines).split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    return widest;
}

// Widths of texts made of ASCII characters and ideographs, without shaping each text: such a text is as wide as
// the advances of its characters plus the kerning of each adjacent pair, all of which are measured once per font,
// when first met. Shaping works on runs of one script (signs, digits and blanks belong to the run they are in,
// those ahead of the first letter to its run),
// and kerning applies only inside a run, so a pair is measured behind a letter of its run's script, and a pair
// across two runs does not kern. Pairs of two ideographs kern in no font that sets them on a square body, which is
// checked once on a few pairs before the model relies on it. Advances are whole 1/64 pixels, so they are kept and
// summed as whole numbers of them, exactly (a font measured otherwise is not modelled). The model is checked against
// real measuring on the first texts it serves and on one in every few hundred after them, and is dropped for good at
// the first difference (a font that shapes such texts in context).
class CharacterWidths {
public:
    explicit CharacterWidths(const QFontMetricsF &metrics) : m_metrics(metrics)
    {
        m_asciiAdvance.fill(kUnknown);
        m_asciiKern.assign(size_t(kRuns) * kAscii * kAscii, kUnknown);
    }

    // The width in pixels, or a negative value when the text is not one the model serves.
    double width(QStringView text)
    {
        if (m_dropped || text.isEmpty())
            return -1;
        qint64 units = letterless(text);
        if (units == kNotLetterless)
            units = mixed(text);
        if (units < 0 || m_dropped)
            return -1;
        const double w = double(units) / kUnitsPerPixel;
        ++m_served;
        if (m_served <= kChecks || m_served % kCheckEvery == 0) {
            if (m_metrics.horizontalAdvance(text.toString()) != w) {
                m_dropped = true;
                return -1;
            }
        }
        return w;
    }

private:
    // Leading: signs, digits and blanks (they join the run they are in; a text of them alone); None: not served.
    enum class Run : unsigned char { Leading = 0, Latin = 1, Han = 2, None = 3 };
    static constexpr int kRuns = 3;
    static constexpr int kAscii = 128;
    static constexpr int kChecks = 64;
    static constexpr int kCheckEvery = 1024;
    static constexpr int kUnitsPerPixel = 64;
    static constexpr qint32 kUnknown = std::numeric_limits<qint32>::min(); // not measured yet
    static constexpr qint64 kNotLetterless = std::numeric_limits<qint64>::min();
    // The ideographs the model serves, whose advances are kept in a table once the first is met.
    static constexpr char16_t kIdeographFirst = 0x3400;
    static constexpr char16_t kIdeographLast = 0x9FFF;

    // The run of each ASCII character.
    static constexpr std::array<Run, kAscii> kAsciiRuns = [] {
        std::array<Run, kAscii> runs{};
        for (int c = 0; c < kAscii; ++c) {
            if (c < 0x20 || c == 0x7F || c == 'f') // 'f': the usual ligatures (ff, fi, fl, ffi) all begin with it
                runs[size_t(c)] = Run::None;
            else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                runs[size_t(c)] = Run::Latin;
            else
                runs[size_t(c)] = Run::Leading;
        }
        return runs;
    }();

    static bool isIdeograph(char16_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF); }
    static Run runOf(char16_t c)
    {
        if (c < kAscii)
            return kAsciiRuns[c];
        return isIdeograph(c) ? Run::Han : Run::None;
    }

    // A text of ASCII signs, digits and blanks alone (numbers, days, ranges: most of a list's texts) in one pass, in
    // 1/64 pixels; kNotLetterless for any other text.
    qint64 letterless(QStringView text)
    {
        const qint32 *kern = m_asciiKern.data(); // the leading run's pairs come first
        qint64 units = 0;
        char16_t previous = 0;
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (c >= kAscii || kAsciiRuns[c] != Run::Leading)
                return kNotLetterless;
            qint32 a = m_asciiAdvance[c];
            if (a == kUnknown)
                a = learnAdvance(c);
            units += a;
            if (previous) {
                qint32 k = kern[previous * kAscii + c];
                if (k == kUnknown)
                    k = learnKern(Run::Leading, previous, c);
                units += k;
            }
            previous = c;
        }
        return units;
    }

    // Any other text, in 1/64 pixels: the runs found first. Negative when the model does not serve the text.
    qint64 mixed(QStringView text)
    {
        // Signs and digits ahead of the first letter join its run; a text without letters is one run of its own.
        Run run = Run::Leading;
        for (const QChar ch : text) {
            const Run own = runOf(ch.unicode());
            if (own == Run::None)
                return -1;
            if (own != Run::Leading) {
                run = own;
                break;
            }
        }
        qint64 units = 0;
        char16_t previous = 0;
        Run previousRun = run;
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            const Run own = runOf(c);
            if (own == Run::None)
                return -1;
            if (own != Run::Leading)
                run = own;
            units += advance(c);
            if (previous && previousRun == run)
                units += kern(run, previous, c);
            previous = c;
            previousRun = run;
        }
        return units;
    }

    // A width measured, in whole 1/64 pixels; a width that is not drops the model (its sums would not be exact).
    qint32 units(double pixels)
    {
        const double u = pixels * kUnitsPerPixel;
        if (!(std::abs(u) < 1e9) || u != std::nearbyint(u)) {
            m_dropped = true;
            return 0;
        }
        return qint32(u);
    }
    qint32 measure(const QString &text) { return units(m_metrics.horizontalAdvance(text)); }

    qint32 learnAdvance(char16_t c) { return m_asciiAdvance[c] = measure(QString(QChar(c))); }

    qint32 advance(char16_t c)
    {
        if (c < kAscii) {
            const qint32 a = m_asciiAdvance[c];
            return a == kUnknown ? learnAdvance(c) : a;
        }
        if (c >= kIdeographFirst && c <= kIdeographLast) {
            if (m_ideographAdvance.empty())
                m_ideographAdvance.assign(kIdeographLast - kIdeographFirst + 1, kUnknown);
            qint32 &a = m_ideographAdvance[c - kIdeographFirst];
            if (a == kUnknown)
                a = measure(QString(QChar(c)));
            return a;
        }
        auto it = m_advance.constFind(c);
        if (it == m_advance.constEnd())
            it = m_advance.insert(c, measure(QString(QChar(c))));
        return *it;
    }

    // The kerning of a and b inside a run: behind a letter of the run's script, as they stand in the text (the
    // letter's own kerning with a cancels out); in a text without letters on their own.
    qint32 measureKern(Run run, char16_t a, char16_t b)
    {
        const QString pair = QString(QChar(a)) + QChar(b);
        if (run == Run::Leading)
            return measure(pair) - advance(a) - advance(b);
        const QChar lead = run == Run::Latin ? QChar(u'n') : QChar(u'一');
        return measure(lead + pair) - measure(lead + QString(QChar(a))) - advance(b);
    }

    qint32 learnKern(Run run, char16_t a, char16_t b)
    {
        return m_asciiKern[(size_t(run) * kAscii + a) * kAscii + b] = measureKern(run, a, b);
    }

    // Whether the font kerns pairs of ideographs: probed on a few pairs when first asked.
    bool ideographsKern()
    {
        if (!m_ideographsKern) {
            static const char16_t *const probes[] = {u"一二", u"阳光", u"花园", u"国家", u"票据", u"栋室", u"业主"};
            m_ideographsKern = false;
            for (const char16_t *p : probes) {
                if (measureKern(Run::Han, p[0], p[1]) != 0) {
                    m_ideographsKern = true;
                    break;
                }
            }
        }
        return *m_ideographsKern;
    }

    qint32 kern(Run run, char16_t a, char16_t b)
    {
        if (a < kAscii && b < kAscii) {
            const qint32 k = m_asciiKern[(size_t(run) * kAscii + a) * kAscii + b];
            return k == kUnknown ? learnKern(run, a, b) : k;
        }
        if (isIdeograph(a) && isIdeograph(b) && !ideographsKern())
            return 0;
        const quint64 key = (quint64(run) << 32) | (quint64(a) << 16) | b;
        auto it = m_pairKern.constFind(key);
        if (it == m_pairKern.constEnd())
            it = m_pairKern.insert(key, measureKern(run, a, b));
        return *it;
    }

    QFontMetricsF m_metrics;
    std::array<qint32, kAscii> m_asciiAdvance;
    std::vector<qint32> m_asciiKern; // by run, then the first character, then the second
    QHash<char16_t, qint32> m_advance;
    std::vector<qint32> m_ideographAdvance; // from kIdeographFirst to kIdeographLast
    QHash<quint64, qint32> m_pairKern;
    std::optional<bool> m_ideographsKern;
    qint64 m_served = 0;
    bool m_dropped = false;
};

// The measure textWidthMeasure makes. The fitting asks it first for the widths it knows without shaping, which cost
// less than finding the text among those already measured.
struct ModelTextWidth {
    QFontMetricsF metrics;
    std::shared_ptr<CharacterWidths> model;

    double operator()(const QString &text) const
    {
        const double w = model->width(text);
        return (w >= 0 ? w : textWidthPixels(metrics, text)) * kTwipsPerPixel;
    }
    // The width in twips where the model serves the text, else negative.
    double known(QStringView text) const
    {
        const double w = model->width(text);
        return w >= 0 ? w * kTwipsPerPixel : -1;
    }
};

// Notes the widest text of each of the columns over rows firstRow..lastRow (cell(r, c) gives a text), row after row
// as the texts lie in memory; widestOf[c] stays negative where nothing was measured.
template <typename Cell>
void noteWidest(Cell cell, int firstRow, int lastRow, const QList<int> &cols, const TextWidthTwips &textWidth,
                bool skipEmpty, std::vector<double> &widestOf)
{
    const ModelTextWidth *model = textWidth.target<ModelTextWidth>();
    // Each column with the texts it has measured by shaping, and the last few texts it looked at: lists repeat a
    // text from row to row, often with empty cells or a few other texts between the repeats, and a repeat mostly
    // shares its text with the one before (a list's reader shares a repeated text, a list shares its state texts).
    constexpr int kRecent = 4;
    struct Recent {
        const QString *last = nullptr;                            // the last text looked at
        std::pair<const QChar *, qsizetype> shared[kRecent] = {}; // the last few distinct texts' characters
        int next = 0;
    };
    std::vector<QSet<QStringView>> seenOf(widestOf.size());
    std::vector<Recent> recentOf(widestOf.size());
    for (int r = firstRow; r <= lastRow; ++r) {
        for (const int c : cols) {
            const QString &text = cell(r, c);
            if (skipEmpty && text.isEmpty())
                continue;
            Recent &recent = recentOf[size_t(c)];
            if (recent.last && sameText(text, *recent.last))
                continue; // the commonest repeat
            recent.last = &text;
            const std::pair<const QChar *, qsizetype> characters{text.constData(), text.size()};
            if (!text.isEmpty()
                && std::find(std::begin(recent.shared), std::end(recent.shared), characters) != std::end(recent.shared))
                continue; // a text looked at a few rows above, shared
            recent.shared[recent.next] = characters;
            recent.next = (recent.next + 1) % kRecent;
            double &widest = widestOf[size_t(c)];
            if (model) {
                const double w = model->known(text);
                if (w >= 0) {
                    widest = std::max(widest, w);
                    continue;
                }
            }
            QSet<QStringView> &seen = seenOf[size_t(c)];
            const qsizetype before = seen.size();
            seen.insert(text);
            if (seen.size() != before)
                widest = std::max(widest, textWidth(text));
        }
    }
}

void fitColumns(FlexGridModel &grid, const TextWidthTwips &textWidth, double margin, bool keepUnmeasured)
{
    const int cols = std::max(0, grid.Cols());
    QList<int> measured;
    for (int c = 0; c < cols; ++c) {
        if (grid.FixedAlignment(c) != flexAlignGeneral)
            measured << c;
    }
    // The widest text of each measured column, fixed rows and empty texts included: the texts the character model
    // serves by their advances, the others each measured once.
    std::vector<double> widestOf(size_t(cols), -1);
    if (grid.Rows() > 0)
        noteWidest([&grid](int r, int c) -> const QString & { return grid.cellText(r, c); }, 0, grid.Rows() - 1,
                   measured, textWidth, false, widestOf);
    for (int c = 0; c < cols; ++c) {
        const double widest = widestOf[size_t(c)];
        const double w = widest < 0 ? 0 : widest + margin;
        if (keepUnmeasured && w == 0)
            continue;
        grid.setColWidth(c, int(std::nearbyint(w))); // to the nearest twip, a half to the even one
    }
}

bool haveGui()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

namespace {
// The room of the texts a grid held before its last fill, kept for the next list. A list of a million rows takes
// hundreds of megabytes of texts, whose pages a fresh allocation would fault in again at every refill: measured on
// the large database with a book of a million bills (two runs each way), the detailed list refreshed at 1.85-2.10
// times its statement with the room kept and at 4.8-6.9 times without it, the bill list at 1.8-2.2 against 2.3-3.8
// times. One list's room is kept beside the grids:
// refilling a list takes the room its former texts left, so the same list shown again does not grow the process.
// Lists are filled on the interface thread alone.
QList<QString> &spareRoom()
{
    static QList<QString> room;
    return room;
}

// Lets a grid's former texts go; their room is kept for the next list when it is larger than the one kept.
void releaseTexts(QList<QString> &&before)
{
    before.clear();
    KeepRoom(before, spareRoom());
}
} // namespace

GridRows::GridRows(int cols, int fixedRows) : m_cols(std::max(0, cols)), m_fixedRows(std::max(0, fixedRows))
{
    m_texts.resize(qsizetype(m_fixedRows) * m_cols);
}

void GridRows::takeSpareRoom()
{
    // Only before the first row, when the list holds nothing but the fixed rows' empty texts.
    if (m_texts.size() != qsizetype(m_fixedRows) * m_cols)
        return;
    QList<QString> &spare = spareRoom();
    if (spare.capacity() <= m_texts.capacity())
        return;
    m_texts = std::exchange(spare, QList<QString>());
    m_texts.resize(qsizetype(m_fixedRows) * m_cols);
}

QString *GridRows::addRow()
{
    if (m_cols == 0) {
        ++m_rows;
        return nullptr;
    }
    if (m_texts.size() == qsizetype(m_fixedRows) * m_cols)
        takeSpareRoom();
    const qsizetype at = m_texts.size();
    m_texts.resize(at + m_cols); // grows by more than it needs, moving the texts, not copying them

    return m_texts.data() + at;
}

void GridRows::addDeferredRows(int count, std::shared_ptr<const DeferredRowTexts> texts)
{
    if (m_cols == 0 || !texts || count <= 0)
        return;
    m_deferred.emplace(count, m_cols, std::move(texts));
}

QStringList GridRows::row(int row) const
{
    QStringList texts;
    for (int c = 0; c < m_cols; ++c)
        texts << text(row, c);
    return texts;
}

void FillGridRows(FlexGridModel &grid, GridRows &&rows)
{
    FlexGridModel::BulkUpdate bulk(grid);
    const int fixed = std::min(rows.m_fixedRows, grid.Rows());
    for (int r = 0; r < fixed; ++r)
        for (int c = 0; c < rows.m_cols && c < grid.Cols(); ++c)
            rows.m_texts[qsizetype(r) * rows.m_cols + c] = grid.cellText(r, c);
    const int count = rows.m_fixedRows + rows.rows();
    const int stored = rows.m_fixedRows + rows.madeRows();
    const int cols = grid.Cols();
    if (rows.m_cols != cols) { // the grid keeps its columns: texts past them dropped, missing ones empty
        QList<QString> texts(qsizetype(stored) * cols);
        for (int r = 0; r < stored; ++r)
            for (int c = 0; c < cols && c < rows.m_cols; ++c)
                texts[qsizetype(r) * cols + c] = std::move(rows.m_texts[qsizetype(r) * rows.m_cols + c]);
        rows.m_texts = std::move(texts);
    }
    releaseTexts(grid.replaceContents(count, cols, std::move(rows.m_texts), std::move(rows.m_deferred)));
    rows.m_texts = QList<QString>();
    rows.m_rows = 0;
    rows.m_deferred.reset();
}

namespace {
// The decimal text of a positive whole number, written straight into the text's room (QString::number goes through
// the locale's number formatting, several times the cost, for a list's every row).
QString positiveNumberText(qint64 n)
{
    char16_t digits[20];
    int at = 20;
    for (quint64 v = quint64(n); v != 0; v /= 10)
        digits[--at] = char16_t(u'0' + v % 10);
    return QString(reinterpret_cast<const QChar *>(digits + at), 20 - at);
}
} // namespace

QString SmallNumberText(qint64 n)
{
    // Kept up to a bound, so that memory stays small (lists are filled on the interface thread alone).
    constexpr int kKept = 20000;
    static QList<QString> kept;
    if (n < 1)
        return QString::number(n);
    if (n > kKept)
        return positiveNumberText(n);
    if (kept.size() < n) {
        const qsizetype upTo = std::min<qsizetype>(kKept, std::max<qsizetype>(n, 2 * kept.size()));
        kept.reserve(upTo);
        for (qsizetype i = kept.size() + 1; i <= upTo; ++i)
            kept << QString::number(i);
    }
    return kept.at(n - 1);
}

TextWidthTwips textWidthMeasure(const QFontMetricsF &metrics)
{
    return ModelTextWidth{metrics, std::make_shared<CharacterWidths>(metrics)};
}

TextWidthTwips textWidthMeasure(const QFont &font)
{
    // The measure of a font is kept for the next list in that font (lists are measured on the interface thread
    // alone): what it has measured of characters and pairs serves again.
    // Never freed: fonts must not be released after the application has gone.
    static auto *const kept = new QHash<QString, TextWidthTwips>;
    const QString key = font.key();
    auto it = kept->constFind(key);
    if (it == kept->constEnd()) {
        if (kept->size() >= 32)
            kept->clear();
        it = kept->insert(key, textWidthMeasure(QFontMetricsF(font)));
    }
    return *it;
}

TextWidthTwips gridTextWidthMeasure(const FlexGridModel &grid)
{
    if (!haveGui()) // no fonts without a GUI: the grid's own rough measure
        return [&grid](const QString &text) { return grid.textWidthTwips(text); };
    return textWidthMeasure(grid.Font());
}

void FitGridColumnsToText(FlexGridModel &grid, const TextWidthTwips &textWidth)
{
    fitColumns(grid, textWidth, 90, false);
}

void FitGridColumnsToTextKeepWidth(FlexGridModel &grid, const TextWidthTwips &textWidth)
{
    fitColumns(grid, textWidth, 120, true);
}

namespace {

// The columns a widening looks at among cols columns: its range (to the last column where it names none), without
// the hidden ones of the grid where it keeps them hidden.
QList<int> widenedColumns(const GridWidening &how, int cols, const FlexGridModel *grid)
{
    const int lastCol = how.lastCol < 0 ? cols - 1 : std::min(how.lastCol, cols - 1);
    QList<int> widened;
    for (int c = std::max(0, how.firstCol); c <= lastCol; ++c)
        if (!(grid && how.keepHidden && grid->ColWidth(c) == 0))
            widened << c;
    return widened;
}

// Widens each of the columns to its widest text plus the margin where that is wider than the column.
void widenTo(FlexGridModel &grid, const QList<int> &cols, const std::vector<double> &widestOf, const GridWidening &how)
{
    for (const int c : cols) {
        if (c >= grid.Cols() || size_t(c) >= widestOf.size())
            continue;
        const double widest = widestOf[size_t(c)];
        if (widest < 0)
            continue;
        const double w = widest + how.margin;
        int wanted = 0;
        switch (how.rounding) {
        case GridWidening::Rounding::Nearest: wanted = int(std::lround(w)); break;
        case GridWidening::Rounding::NearestEven: wanted = int(std::nearbyint(w)); break;
        case GridWidening::Rounding::Down: wanted = int(w); break;
        case GridWidening::Rounding::Up: wanted = int(std::ceil(w)); break;
        }
        if (wanted > grid.ColWidth(c))
            grid.setColWidth(c, wanted);
    }
}

} // namespace

void WidenGridColumnsToText(FlexGridModel &grid, const TextWidthTwips &textWidth, const GridWidening &how)
{
    const int firstRow = std::max(0, how.firstRow);
    const int lastRow = how.lastRow < 0 ? grid.Rows() - 1 : std::min(how.lastRow, grid.Rows() - 1);
    if (firstRow > lastRow)
        return;
    const QList<int> cols = widenedColumns(how, grid.Cols(), &grid);
    std::vector<double> widestOf(size_t(grid.Cols()), -1);
    noteWidest([&grid](int r, int c) -> const QString & { return grid.cellText(r, c); }, firstRow, lastRow, cols,
               textWidth, how.skipEmpty, widestOf);
    widenTo(grid, cols, widestOf, how);
}

ListWidths::ListWidths(const QFont &font, const GridWidening &how) : m_font(font), m_how(how)
{
}

ListWidths::ListWidths(const FlexGridModel &grid, const GridWidening &how) : ListWidths(grid.Font(), how)
{
    if (!haveGui())
        m_roughly = &grid;
}

ListWidths::ListWidths(TextWidthTwips measure, const GridWidening &how) : m_how(how), m_measure(std::move(measure))
{
    m_model = m_measure.target<ModelTextWidth>();
}

void ListWidths::note(const QString *texts, int rows, int cols)
{
    const QList<int> measured = widenedColumns(m_how, cols, nullptr);
    if (rows <= 0 || measured.isEmpty())
        return;
    std::vector<double> widestOf(size_t(cols), -1);
    noteWidest([texts, cols](int r, int c) -> const QString & { return texts[qsizetype(r) * cols + c]; }, 0, rows - 1,
               measured,
               m_measure   ? m_measure
               : m_roughly ? gridTextWidthMeasure(*m_roughly)
                           : textWidthMeasure(m_font),
               m_how.skipEmpty, widestOf);
    if (m_widestOf.size() < widestOf.size())
        m_widestOf.resize(widestOf.size(), -1);
    for (size_t c = 0; c < widestOf.size(); ++c)
        m_widestOf[c] = std::max(m_widestOf[c], widestOf[c]);
}

bool ListWidths::measures(int col) const
{
    return col >= std::max(0, m_how.firstCol) && (m_how.lastCol < 0 || col <= m_how.lastCol);
}

ListWidths::Noted &ListWidths::noted(int col)
{
    if (!m_measure) {
        m_measure = m_roughly ? gridTextWidthMeasure(*m_roughly) : textWidthMeasure(m_font);
        m_model = m_measure.target<ModelTextWidth>();
    }
    if (m_noted.size() <= size_t(col))
        m_noted.resize(size_t(col) + 1);
    if (m_widestOf.size() <= size_t(col))
        m_widestOf.resize(size_t(col) + 1, -1);
    return m_noted[size_t(col)];
}

void ListWidths::noteText(int col, const QString &text)
{
    if (!measures(col) || (m_how.skipEmpty && text.isEmpty()))
        return;
    Noted &n = noted(col);
    if (n.any && text.constData() == n.last.constData() && text.size() == n.last.size())
        return; // the text noted last, shared (kept, so its room cannot serve another text meanwhile)
    n.last = text;
    n.any = true;
    noteChars(col, text);
}

void ListWidths::noteChars(int col, QStringView text)
{
    if (!measures(col) || (m_how.skipEmpty && text.isEmpty()))
        return;
    Noted &n = noted(col);
    double &widest = m_widestOf[size_t(col)];
    if (m_model) {
        const double w = static_cast<const ModelTextWidth *>(m_model)->known(text);
        if (w >= 0) {
            widest = std::max(widest, w);
            return;
        }
    }
    const qsizetype before = n.shaped.size();
    QString whole = text.toString();
    n.shaped.insert(whole);
    if (n.shaped.size() != before)
        widest = std::max(widest, m_measure(whole));
}

void ListWidths::noteNumbers(int col, qint64 from, qint64 to)
{
    if (!measures(col))
        return;
    char16_t digits[24];
    for (qint64 n = from; n <= to; ++n) {
        if (n < 1) {
            noteText(col, SmallNumberText(n));
            continue;
        }
        int at = 24;
        for (quint64 v = quint64(n); v != 0; v /= 10)
            digits[--at] = char16_t(u'0' + v % 10);
        noteChars(col, QStringView(digits + at, 24 - at));
    }
}

void ListWidths::widen(FlexGridModel &grid) const
{
    const QList<int> cols = widenedColumns(m_how, grid.Cols(), &grid);
    widenTo(grid, cols, m_widestOf, m_how);
}

/*
 * Implements the recording print surface. Each drawn text or line is stored twice: in pages,
 * converted with fromTwips to the unit in force, and as an Event in twips for dump(). Page events
 * come from the constructor, newPageOutput and setUpPage, and setUpPage first clears the events.
 * The fixed metric makes every measure a product of the font size, so layouts can be checked by
 * hand.
 */
#include "RecordingSurface.h"

#include <cmath>

RecordingSurface::RecordingSurface(const QSizeF &sizeTwips, double dpi) : m_size(sizeTwips), m_dpi(dpi)
{
    // pages already starts with one RecordedPage through its member initializer, so only the event
    // is added here.
    recordPage();
}

void RecordingSurface::recordPage()
{
    // A page event carries the printable size in `to` and the orientation currently in force.
    Event e{Event::Page, {}, QPointF(m_size.width(), m_size.height()), {}, {}, 1, Orientation()};
    m_events << e;
}

QStringList RecordingSurface::texts(int pageIndex) const
{
    QStringList out;
    // value() gives an empty page for an index out of range, so such an index yields an empty
    // list.
    for (const RecordedText &t : pages.value(pageIndex).texts)
        out << t.text;
    return out;
}

namespace {

// A measure rounded to a tenth, without trailing zeros: "1625", "1662.5", "-955".
QString stableNumber(double v)
{
    // 1662.46 gives 16625 tenths and "1662.5", and 1625.0 gives "1625.0", chopped to "1625".
    // Anything rounding to zero, small negatives included, is written "0".
    const double tenths = std::round(v * 10);
    if (tenths == 0)
        return QStringLiteral("0");
    QString s = QString::number(tenths / 10, 'f', 1);
    if (s.endsWith(QLatin1String(".0")))
        s.chop(2);
    return s;
}

QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Other control characters become \x and two hex digits, so U+0007 is written \x07.
            if (ch.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    return out + QLatin1Char('"');
}

QString orientationName(QPageLayout::Orientation o)
{
    return o == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
}

QString sizeText(const QPointF &size)
{
    return stableNumber(size.x()) + QLatin1Char('x') + stableNumber(size.y());
}

} // namespace

QString RecordingSurface::dump() const
{
    QString out;
    int page = 0;
    for (const Event &e : m_events) {
        switch (e.kind) {
        case Event::Page:
            // Pages are numbered from 1 in dump order, independent of pages.
            out += QStringLiteral("page %1 %2 %3").arg(++page).arg(orientationName(e.orientation), sizeText(e.to));
            break;
        case Event::Orientation:
            out += QStringLiteral("orientation %1 %2").arg(orientationName(e.orientation), sizeText(e.to));
            break;
        case Event::Text:
            out += QStringLiteral("text x=%1 y=%2 font=%3 %4pt%5 %6")
                       .arg(stableNumber(e.from.x()), stableNumber(e.from.y()), quoted(e.font.name),
                            QString::number(e.font.size, 'g', 6), e.font.bold ? QStringLiteral(" bold") : QString(),
                            quoted(e.text));
            break;
        case Event::Line:
            out += QStringLiteral("line x1=%1 y1=%2 x2=%3 y2=%4 w=%5")
                       .arg(stableNumber(e.from.x()), stableNumber(e.from.y()), stableNumber(e.to.x()),
                            stableNumber(e.to.y()))
                       .arg(e.width);
            break;
        case Event::End: out += QStringLiteral("end"); break;
        }
        out += QLatin1Char('\n');
    }
    return out;
}

double RecordingSurface::lineHeightTwips(const PrintFont &font) const
{
    // A 10 pt font has a 200-twip em, giving a 250-twip line.
    return font.size * 20.0 * 1.25;
}

double RecordingSurface::textWidthTwips(const PrintFont &font, const QString &line) const
{
    const double em = font.size * 20.0;
    double width = 0;
    for (const char32_t c : line.toUcs4())
        width += c >= 0x2E80 ? em : em / 2;
    return width;
}

void RecordingSurface::drawTextTwips(const QPointF &topLeft, const PrintFont &font, const QString &line)
{
    // The text goes onto the last page, which newPageOutput appended.
    pages.last().texts << RecordedText{fromTwips(topLeft.x()), fromTwips(topLeft.y()), line, font};
    m_events << Event{Event::Text, topLeft, {}, font, line, 1, Orientation()};
}

void RecordingSurface::drawLineTwips(const QPointF &from, const QPointF &to, int penDots)
{
    pages.last().lines << RecordedLine{fromTwips(from.x()), fromTwips(from.y()), fromTwips(to.x()), fromTwips(to.y()),
                                       penDots};
    m_events << Event{Event::Line, from, to, {}, {}, penDots, Orientation()};
}

void RecordingSurface::newPageOutput()
{
    pages << RecordedPage();
    recordPage();
}

bool RecordingSurface::endOutput()
{
    // Counts each end of document for tests to check, and never reports failure.
    ++endDocCalls;
    m_events << Event{Event::End, {}, {}, {}, {}, 1, Orientation()};
    return true;
}

PageSetup RecordingSurface::pageSetup() const
{
    PageSetup setup = m_setup;
    // The orientation comes from the one now in force, so a turn made after set-up shows here.
    setup.orientation = Orientation();
    return setup;
}

bool RecordingSurface::setUpPage(const PageSetup &setup)
{
    // An invalid page size is refused, leaving size, set-up and events unchanged.
    if (!setup.pageSize.isValid())
        return false;
    // The paper less 10 mm margins on every side, turned for landscape.
    const double margin = 1440.0 / 2.54;
    const QSizeF paper = setup.pageSize.size(QPageSize::Point) * 20.0;
    m_size = QSizeF(paper.width() - 2 * margin, paper.height() - 2 * margin);
    if (setup.orientation == QPageLayout::Landscape)
        m_size.transpose();
    m_setup = setup;
    initOrientation(setup.orientation);
    // Nothing is drawn yet: the first page is the paper set up.
    m_events.clear();
    recordPage();
    return true;
}

void RecordingSurface::orientationChanged()
{
    // Turning swaps the printable width and height, and the event records the size after the swap.
    m_size.transpose();
    m_events << Event{Event::Orientation, {}, QPointF(m_size.width(), m_size.height()), {}, {}, 1, Orientation()};
}

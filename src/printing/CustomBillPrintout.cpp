#include "CustomBillPrintout.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// The dialog's own font, which measures the summary and gives its line pitch.
PrintFont customBillCanvasFont()
{
    return PrintFont{QStringLiteral("宋体"), 9.0, false};
}

bool allDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The month an item stands for, formatted as "0000-00" and read as a date: year * 12 + month - 1; nothing when
// that text is no date. A numeric item is formatted; any other item is read as it stands.
std::optional<int> monthIndex(const QString &item, bool numericOnly)
{
    QString text;
    if (allDigits(item)) {
        if (item.size() > 12)
            return std::nullopt;
        const QString digits = QString::number(item.toLongLong()).rightJustified(6, u'0');
        text = digits.left(digits.size() - 2) + u'-' + digits.right(2);
    } else {
        if (numericOnly)
            return std::nullopt;
        text = item.trimmed();
    }
    static const QRegularExpression form(QStringLiteral("^(\\d{1,4})-(\\d{1,2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    if (year < 100 || month < 1 || month > 12)
        return std::nullopt;
    return year * 12 + month - 1;
}

} // namespace

QString 简化处理(int &I, const QStringList &T1)
{
    const QString first = T1.value(I);
    std::optional<int> last = monthIndex(first, true);
    if (!last)
        return first;
    int end = I;
    while (end + 1 < T1.size()) {
        const std::optional<int> next = monthIndex(T1[end + 1], false);
        if (!next || *next != *last + 1)
            break;
        last = next;
        ++end;
    }
    const QString piece = end == I ? first : first + u'-' + T1[end];
    I = end;
    return piece;
}

QStringList 规格型号处理(const QString &GGXH, double W, const std::function<double(const QString &)> &measure)
{
    QString text = GGXH;
    if (GGXH.contains(u',')) {
        const QStringList items = GGXH.split(u',');
        QString compacted;
        for (int i = 0; i < items.size(); ++i) {
            const QString piece = 简化处理(i, items);
            compacted += (compacted.isEmpty() ? QString() : QStringLiteral(",")) + piece;
        }
        text = compacted;
    }
    QStringList lines;
    QString line;
    const QList<uint> chars = text.toUcs4();
    for (const uint c : chars) {
        line += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
        if (measure(line) > W) {
            lines << line;
            line.clear();
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

FittedText FitTextToBox(PrintSurface &surface, const PrintFont &font, const QString &text, double width)
{
    constexpr double tolerance = 1e-9;
    constexpr double step = 0.25; // points
    const PrintFont keep = surface.font();
    auto widthOf = [&](double size, const QString &t) {
        PrintFont f = font;
        f.size = size;
        surface.setFont(f);
        return surface.DrawnWidth(t);
    };
    auto fits = [&](double size, const QString &t) { return widthOf(size, t) <= width + tolerance; };
    FittedText fitted{font, text};
    if (text.isEmpty() || fits(font.size, text)) {
        surface.setFont(keep);
        return fitted;
    }
    const double natural = widthOf(font.size, text); // wider than the box, so above 0
    const double smallest = std::min(font.size, kCustomBillSmallestFontPoints);
    // The size in proportion, on the quarter point below; then, where the glyphs do not shrink in proportion, the
    // first of the sizes a quarter point apart below it that fits, found by halving the range (a dozen
    // measurements from the largest size a layout may have).
    const double proportional = std::floor(font.size * width / natural / step) * step;
    const double first = std::clamp(proportional, smallest, std::max(smallest, font.size - step));
    const int steps = int(std::ceil((first - smallest) / step));
    auto sizeAt = [&](int k) { return k >= steps ? smallest : std::max(smallest, first - k * step); };
    fitted.font.size = first;
    if (!fits(first, text)) {
        int tooWide = 0, answer = steps; // sizeAt(steps) is the smallest size, taken when nothing fits
        while (answer - tooWide > 1) {
            const int mid = (tooWide + answer) / 2;
            if (fits(sizeAt(mid), text))
                answer = mid;
            else
                tooWide = mid;
        }
        fitted.font.size = sizeAt(answer);
    }
    if (!fits(fitted.font.size, text)) {
        // Cut at the box: the longest beginning that fits, never half of a character.
        qsizetype fitsUpTo = 0, tooWide = text.size();
        while (tooWide - fitsUpTo > 1) {
            const qsizetype mid = (fitsUpTo + tooWide) / 2;
            if (fits(fitted.font.size, text.left(mid)))
                fitsUpTo = mid;
            else
                tooWide = mid;
        }
        if (fitsUpTo > 0 && text.at(fitsUpTo - 1).isHighSurrogate())
            --fitsUpTo;
        fitted.text = text.left(fitsUpTo);
        fitted.cut = true;
    }
    surface.setFont(keep);
    return fitted;
}

namespace {

// The bill on the surface: drawn, or only measured for the boxes whose text is cut (draw false). Both go the same
// way, so that what the preview marks is what the paper loses.
void layOutCustomBill(PrintSurface &surface, const CustomBillFormat &format, bool draw,
                      const CustomBillFieldHook &beforeField, QList<int> *cutFields)
{
    surface.setScaleMode(ScaleMode::Millimeters);
    surface.setUsePublishedMetrics(true);

    if (draw) {
        const int minimumDots = int(std::ceil(kCustomBillMinimumPenMm / 25.4 * surface.dotsPerInch() - 1e-9));
        for (const CustomBillFormatLine &l : format.lines) {
            surface.setDrawWidth(std::max(l.width, minimumDots));
            surface.Line(l.x1, l.y1, l.x2, l.y2);
        }
        for (const CustomBillFormatText &c : format.captions) {
            surface.setFont(c.font);
            surface.PrintAt(c.left, c.top, c.text);
        }
    }

    auto markCut = [&](int index) {
        if (cutFields && !cutFields->contains(index))
            cutFields->append(index);
    };

    // A text in its box: from the box's left edge, or ending at its right edge; shrunk or cut to the box. A
    // smaller size stands on the baseline the box's own size has.
    auto printInBox = [&](int index, double top, const QString &text, bool right) {
        const CustomBillFormatField &f = format.fields[index];
        const FittedText fitted = FitTextToBox(surface, f.font, text, f.width);
        if (fitted.cut)
            markCut(index);
        if (fitted.text.isEmpty() || !draw)
            return;
        if (fitted.font.size < f.font.size) {
            const auto published = publishedFontMetrics(f.font.name);
            const double ascent = published ? published->ascentEm / published->heightEm : 0.8;
            surface.setFont(f.font);
            const double ownHeight = surface.TextHeight();
            surface.setFont(fitted.font);
            top += (ownHeight - surface.TextHeight()) * ascent;
        }
        surface.setFont(fitted.font);
        if (beforeField)
            beforeField(f);
        const double x = right ? f.left + f.width - surface.DrawnWidth(fitted.text) : f.left;
        surface.PrintAt(x, top, fitted.text);
    };

    for (int i = 0; i < format.fields.size(); ++i) {
        const CustomBillFormatField &f = format.fields[i];
        if (f.kind == CustomFieldKind::General)
            printInBox(i, f.top, f.value, f.rightAligned);
    }

    // The summary is measured, and its lines spaced, in the canvas font; every summary box is cut to the width
    // of the first one.
    const PrintFont canvas = customBillCanvasFont();
    auto measure = [&](const QString &t) {
        const PrintFont keep = surface.font();
        surface.setFont(canvas);
        const double w = surface.TextWidth(t);
        surface.setFont(keep);
        return w;
    };
    double firstSummaryWidth = 0;
    for (const CustomBillFormatField &f : format.fields) {
        if (f.kind == CustomFieldKind::Summary) {
            firstSummaryWidth = f.width;
            break;
        }
    }
    const CustomFieldKind order[] = {CustomFieldKind::Item,     CustomFieldKind::Summary, CustomFieldKind::Unit,
                                     CustomFieldKind::Quantity, CustomFieldKind::Price,   CustomFieldKind::Amount,
                                     CustomFieldKind::TaxRate,  CustomFieldKind::Tax};
    for (const CustomFieldKind kind : order) {
        for (int i = 0; i < format.fields.size(); ++i) {
            const CustomBillFormatField &f = format.fields[i];
            if (f.kind != kind)
                continue;
            switch (kind) {
            case CustomFieldKind::Item:
            case CustomFieldKind::Unit: printInBox(i, f.top, f.value, false); break;
            case CustomFieldKind::Summary: {
                if (f.value.isEmpty() || measure(f.value) <= f.width) {
                    printInBox(i, f.top, f.value, false);
                    break;
                }
                const QStringList lines = 规格型号处理(f.value, firstSummaryWidth, measure);
                const PrintFont keep = surface.font();
                surface.setFont(canvas);
                const double pitch = surface.TextHeight(QStringLiteral("的"));
                surface.setFont(keep);
                if (lines.size() > 4)
                    markCut(i); // the lines after the fourth are not printed
                for (int n = 0; n < std::min<qsizetype>(4, lines.size()); ++n)
                    printInBox(i, f.top + n * pitch, lines[n], false);
                break;
            }
            default: printInBox(i, f.top, f.value, true); break;
            }
        }
    }
}

} // namespace

void DrawCustomBill(PrintSurface &surface, const CustomBillFormat &format, const CustomBillFieldHook &beforeField)
{
    layOutCustomBill(surface, format, true, beforeField, nullptr);
}

QList<int> CustomBillCutFields(PrintSurface &surface, const CustomBillFormat &format)
{
    const PrintFont keep = surface.font();
    QList<int> cut;
    layOutCustomBill(surface, format, false, {}, &cut);
    std::sort(cut.begin(), cut.end());
    surface.setFont(keep);
    return cut;
}

bool 票据打印(PrintSurface &surface, const CustomBillFormat &format)
{
    DrawCustomBill(surface, format);
    return surface.EndDoc();
}

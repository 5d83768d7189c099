#include "PrintSurface.h"

#include "PrintFontCache.h"
#include "Prompter.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>
#include <vector>

namespace {

int dotsPerMeter(double dpi)
{
    return int(std::lround(dpi / 0.0254));
}

QStringList linesOf(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char('\r'));
    return t.split(QLatin1Char('\n'));
}

} // namespace

// ------------------------------------------------------------------------------------------------------------
// Fonts

void EnsureChineseFontSubstitutes()
{
    static bool done = false;
    if (done || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    done = true;
    const QStringList serif{QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                            QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei")};
    const QStringList sans{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                           QStringLiteral("Noto Serif CJK SC")};
    const struct {
        const char16_t *name;
        bool serif;
    } windowsFonts[] = {
        {u"宋体", true},  {u"SimSun", true},      {u"新宋体", true},      {u"NSimSun", true},
        {u"仿宋", true},  {u"FangSong", true},    {u"仿宋_GB2312", true}, {u"楷体", true},
        {u"KaiTi", true}, {u"楷体_GB2312", true}, {u"微软雅黑", false},   {u"Microsoft YaHei", false},
        {u"黑体", false}, {u"SimHei", false},
    };
    for (const auto &f : windowsFonts) {
        const QString name = QString::fromUtf16(f.name);
        if (QFontDatabase::hasFamily(name) || !QFont::substitutes(name).isEmpty())
            continue;
        QStringList installed;
        for (const QString &candidate : f.serif ? serif : sans) {
            if (QFontDatabase::hasFamily(candidate))
                installed << candidate;
        }
        if (!installed.isEmpty())
            QFont::insertSubstitutions(name, installed);
    }
}

std::optional<PublishedFontMetrics> publishedFontMetrics(const QString &fontName)
{
    // Ascent and height over the em square, from the OS/2 table (usWinAscent, usWinDescent, unitsPerEm) of each
    // font as Windows ships it, which is what GDI uses for a text's cell:
    //  - 宋体/新宋体 (simsun.ttc): unitsPerEm 256, usWinAscent 220, usWinDescent 36: ascent 0.859, height 1.0.
    //  - 黑体 (simhei.ttf), 楷体 (simkai.ttf), 仿宋 (simfang.ttf): the same 256 / 220 / 36 grid as 宋体.
    //  - 微软雅黑 (msyh.ttc): unitsPerEm 2048, usWinAscent 2167, usWinDescent 536: ascent 1.058, height 1.320.
    // The five GB fonts are fixed pitch (Latin half an em, Hanzi a whole em); 微软雅黑 is proportional.
    struct Row {
        const char16_t *names[3];
        double ascent;
        double height;
        bool halfWidth;
    };
    static const Row rows[] = {
        {{u"宋体", u"SimSun", nullptr}, 220.0 / 256, 1.0, true},
        {{u"新宋体", u"NSimSun", nullptr}, 220.0 / 256, 1.0, true},
        {{u"黑体", u"SimHei", nullptr}, 220.0 / 256, 1.0, true},
        {{u"楷体", u"KaiTi", u"楷体_GB2312"}, 220.0 / 256, 1.0, true},
        {{u"仿宋", u"FangSong", u"仿宋_GB2312"}, 220.0 / 256, 1.0, true},
        {{u"微软雅黑", u"Microsoft YaHei", nullptr}, 2167.0 / 2048, 2703.0 / 2048, false},
    };
    const QString name = fontName.trimmed();
    for (const Row &r : rows) {
        for (const char16_t *n : r.names) {
            if (n && name.compare(QString::fromUtf16(n), Qt::CaseInsensitive) == 0)
                return PublishedFontMetrics{r.ascent, r.height, r.halfWidth};
        }
    }
    return std::nullopt;
}

// QFonts and their metrics on one paint device, looked up by PrintFont. A printout uses a handful of fonts.
// ------------------------------------------------------------------------------------------------------------
// PrintSurface

PrintSurface::PrintSurface() = default;
PrintSurface::~PrintSurface() = default;

void PrintSurface::measureOn(const QPaintDevice *device, double dpi)
{
    if (!device) {
        m_metricDevice = QImage(1, 1, QImage::Format_RGB32);
        m_metricDevice.setDotsPerMeterX(dotsPerMeter(dpi));
        m_metricDevice.setDotsPerMeterY(dotsPerMeter(dpi));
        device = &m_metricDevice;
    }
    m_measureDpi = dpi;
    m_fonts = std::make_unique<PrintFontCache>(device);
}

double PrintSurface::lineHeightTwips(const PrintFont &font) const
{
    return m_fonts->get(font).metrics.height() * 1440.0 / m_measureDpi;
}

double PrintSurface::textWidthTwips(const PrintFont &font, const QString &line) const
{
    return m_fonts->get(font).metrics.horizontalAdvance(line) * 1440.0 / m_measureDpi;
}

double PrintSurface::twipsPerUnit() const
{
    switch (m_scaleMode) {
    case ScaleMode::Twips: return 1.0;
    case ScaleMode::Points: return 20.0;
    case ScaleMode::Pixels: return 1440.0 / dotsPerInch();
    case ScaleMode::Inches: return 1440.0;
    case ScaleMode::Millimeters: return 1440.0 / 25.4;
    case ScaleMode::Centimeters: return 1440.0 / 2.54;
    }
    return 1.0;
}

bool PrintSurface::setScaleMode(int oldScaleMode)
{
    switch (oldScaleMode) {
    case 1: m_scaleMode = ScaleMode::Twips; return true;
    case 2: m_scaleMode = ScaleMode::Points; return true;
    case 3: m_scaleMode = ScaleMode::Pixels; return true;
    case 5: m_scaleMode = ScaleMode::Inches; return true;
    case 6: m_scaleMode = ScaleMode::Millimeters; return true;
    case 7: m_scaleMode = ScaleMode::Centimeters; return true;
    default: return false;
    }
}

double PrintSurface::ScaleWidth() const
{
    return fromTwips(printableSizeTwips().width() / m_zoom);
}

double PrintSurface::ScaleHeight() const
{
    return fromTwips(printableSizeTwips().height() / m_zoom);
}

void PrintSurface::setZoom(double zoom)
{
    m_zoom = std::isfinite(zoom) && zoom > 0 ? std::min(zoom, 1.0) : 1.0;
}

PrintFont PrintSurface::paperFont(const PrintFont &font) const
{
    if (m_zoom == 1.0)
        return font;
    PrintFont f = font;
    f.size = font.size * m_zoom;
    return f;
}

bool PrintSurface::applyPageSetup(const PageSetup &setup)
{
    if (m_hasOutput || m_ended || !offersPageSetup())
        return false;
    if (!setUpPage(setup))
        return false;
    m_orientation = setup.orientation;
    return true;
}

std::optional<double> PrintSurface::publishedAscentTwips(const PrintFont &font) const
{
    if (!m_publishedMetrics)
        return std::nullopt;
    const auto m = publishedFontMetrics(font.name);
    if (!m)
        return std::nullopt;
    return m->ascentEm * font.size * 20.0;
}

double PrintSurface::lineHeightOf(const PrintFont &font) const
{
    if (m_publishedMetrics) {
        if (const auto m = publishedFontMetrics(font.name))
            return m->heightEm * font.size * 20.0;
    }
    return lineHeightTwips(font);
}

double PrintSurface::widthOf(const PrintFont &font, const QString &line) const
{
    if (m_publishedMetrics) {
        const auto m = publishedFontMetrics(font.name);
        if (m && m->halfWidthLatin) {
            const double em = font.size * 20.0;
            double width = 0;
            for (const char32_t c : line.toUcs4())
                width += c >= 0x2E80 ? em : em / 2;
            return width;
        }
    }
    return textWidthTwips(font, line);
}

double PrintSurface::TextWidth(const QString &text) const
{
    const PrintFont font = paperFont(m_font);
    double widest = 0;
    for (const QString &line : linesOf(text))
        widest = std::max(widest, widthOf(font, line));
    return fromTwips(widest / m_zoom);
}

double PrintSurface::DrawnWidth(const QString &text) const
{
    const PrintFont font = paperFont(m_font);
    double widest = 0;
    for (const QString &line : linesOf(text))
        widest = std::max({widest, widthOf(font, line), textWidthTwips(font, line)});
    return fromTwips(widest / m_zoom);
}

double PrintSurface::TextHeight(const QString &text) const
{
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    return fromTwips(double(lines) * lineHeightOf(paperFont(m_font)) / m_zoom);
}

bool PrintSurface::startDrawing()
{
    if (m_ended || m_failed)
        return false;
    if (!m_hasOutput) {
        m_hasOutput = true;
        if (!beginOutput()) {
            m_failed = true;
            return false;
        }
    }
    return true;
}

void PrintSurface::Print(const QString &text)
{
    if (m_ended)
        return;
    const PrintFont font = paperFont(m_font);
    const double lineHeight = lineHeightOf(font) / m_zoom;
    const QStringList lines = linesOf(text);
    bool anyText = false;
    for (const QString &line : lines)
        anyText = anyText || !line.isEmpty();
    if (anyText && startDrawing()) {
        double y = m_y;
        for (const QString &line : lines) {
            if (!line.isEmpty())
                drawTextTwips(QPointF(m_x, y) * m_zoom, font, line);
            y += lineHeight;
        }
    }
    m_x = 0;
    m_y += double(lines.size()) * lineHeight;
}

void PrintSurface::PrintAt(double x, double y, const QString &text)
{
    setCurrentX(x);
    setCurrentY(y);
    Print(text);
}

void PrintSurface::Line(double x1, double y1, double x2, double y2)
{
    if (m_ended)
        return;
    const QPointF from(toTwips(x1), toTwips(y1));
    const QPointF to(toTwips(x2), toTwips(y2));
    if (startDrawing())
        drawLineTwips(from * m_zoom, to * m_zoom, m_drawWidth);
    m_x = to.x();
    m_y = to.y();
}

void PrintSurface::setOrientation(QPageLayout::Orientation orientation)
{
    if (orientation == m_orientation || m_ended)
        return;
    m_orientation = orientation;
    orientationChanged();
}

void PrintSurface::NewPage()
{
    if (m_ended)
        return;
    if (startDrawing())
        newPageOutput();
    ++m_page;
    m_x = m_y = 0;
}

bool PrintSurface::EndDoc()
{
    if (m_ended)
        return !m_failed;
    m_ended = true;
    if (!m_failed && !endOutput())
        m_failed = true;
    return !m_failed;
}

// ------------------------------------------------------------------------------------------------------------
// ImageSurface

ImageSurface::ImageSurface(const QSizeF &sizeTwips, double dpi, bool growDownwards)
    : m_size(sizeTwips), m_dpi(dpi > 0 ? dpi : 96.0), m_grow(growDownwards)
{
    EnsureChineseFontSubstitutes();
    measureOn(nullptr, m_dpi);
    m_pages << blankPage(int(std::ceil(px(m_size.height()))));
}

ImageSurface::~ImageSurface() = default;

QImage ImageSurface::blankPage(int heightPx) const
{
    QImage image(qMax(1, int(std::ceil(px(m_size.width())))), qMax(1, heightPx), QImage::Format_RGB32);
    image.setDotsPerMeterX(dotsPerMeter(m_dpi));
    image.setDotsPerMeterY(dotsPerMeter(m_dpi));
    image.fill(Qt::white);
    return image;
}

QImage ImageSurface::image(int pageIndex) const
{
    return m_pages.value(pageIndex);
}

void ImageSurface::ensureHeight(double bottomTwips)
{
    if (!m_grow)
        return;
    const int needed = int(std::ceil(px(bottomTwips))) + 2;
    QImage &page = m_pages.last();
    if (needed <= page.height())
        return;
    QImage taller = blankPage(qMax(needed, page.height() + page.height() / 2));
    QPainter p(&taller);
    p.drawImage(0, 0, page);
    p.end();
    page = taller;
}

void ImageSurface::drawTextTwips(const QPointF &topLeft, const PrintFont &font, const QString &line)
{
    const PrintFontCache::Entry &e = fonts().get(font);
    ensureHeight(topLeft.y() + lineHeightTwips(font));
    QPainter p(&m_pages.last());
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(e.font);
    p.setPen(Qt::black);
    const std::optional<double> ascent = publishedAscentTwips(font);
    p.drawText(QPointF(px(topLeft.x()), px(topLeft.y()) + (ascent ? px(*ascent) : e.metrics.ascent())), line);
}

void ImageSurface::drawLineTwips(const QPointF &from, const QPointF &to, int penDots)
{
    ensureHeight(std::max(from.y(), to.y()));
    QPainter p(&m_pages.last());
    p.setPen(QPen(Qt::black, penDots));
    p.drawLine(QPointF(px(from.x()), px(from.y())), QPointF(px(to.x()), px(to.y())));
}

void ImageSurface::newPageOutput()
{
    m_pages << blankPage(int(std::ceil(px(m_size.height()))));
}

bool ImageSurface::endOutput()
{
    return true;
}

void ImageSurface::orientationChanged()
{
    m_size.transpose();
    if (!hasOutput())
        m_pages.last() = blankPage(int(std::ceil(px(m_size.height()))));
}

// ------------------------------------------------------------------------------------------------------------
// PainterSurface

PainterSurface::PainterSurface(QPainter *painter, const QSizeF &sizeTwips, double paintDpi, double measureDpi)
    : m_painter(painter),
      m_size(sizeTwips),
      m_paintDpi(paintDpi > 0 ? paintDpi : 96.0),
      m_measureDpi(measureDpi > 0 ? measureDpi : 1200.0)
{
    EnsureChineseFontSubstitutes();
    measureOn(nullptr, m_measureDpi);
}

PainterSurface::~PainterSurface() = default;

void PainterSurface::drawTextTwips(const QPointF &topLeft, const PrintFont &font, const QString &line)
{
    const PrintFontCache::Entry &e = fonts().get(font);
    const std::optional<double> published = publishedAscentTwips(font);
    const double ascentTwips = published ? *published : e.metrics.ascent() * 1440.0 / m_measureDpi;
    m_painter->save();
    m_painter->setFont(e.font);
    m_painter->setPen(textColor);
    m_painter->drawText(QPointF(px(topLeft.x()), px(topLeft.y() + ascentTwips)), line);
    m_painter->restore();
}

void PainterSurface::drawLineTwips(const QPointF &from, const QPointF &to, int penDots)
{
    m_painter->save();
    m_painter->setPen(QPen(lineColor, penDots));
    m_painter->drawLine(QPointF(px(from.x()), px(from.y())), QPointF(px(to.x()), px(to.y())));
    m_painter->restore();
}

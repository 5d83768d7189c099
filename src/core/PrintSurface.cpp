#include "PrintSurface.h"

#include "Prompter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <vector>

namespace {

const QString kPromptTitle = QStringLiteral("系统提示");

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
        {u"宋体", true},     {u"SimSun", true},   {u"新宋体", true},        {u"NSimSun", true},
        {u"仿宋", true},     {u"FangSong", true}, {u"仿宋_GB2312", true},   {u"楷体", true},
        {u"KaiTi", true},    {u"楷体_GB2312", true}, {u"微软雅黑", false}, {u"Microsoft YaHei", false},
        {u"黑体", false},    {u"SimHei", false},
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

// QFonts and their metrics on one paint device, looked up by PrintFont. A printout uses a handful of fonts.
class PrintFontCache {
public:
    explicit PrintFontCache(const QPaintDevice *device) : m_device(device) {}

    struct Entry {
        PrintFont key;
        QFont font;
        QFontMetricsF metrics;
    };

    const Entry &get(const PrintFont &f)
    {
        if (m_last < m_entries.size() && m_entries[m_last].key == f)
            return m_entries[m_last];
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].key == f) {
                m_last = i;
                return m_entries[i];
            }
        }
        QFont font(f.name);
        font.setPointSizeF(f.size > 0 ? f.size : 1.0);
        font.setBold(f.bold);
        m_entries.push_back(Entry{f, font, QFontMetricsF(font, m_device)});
        m_last = m_entries.size() - 1;
        return m_entries.back();
    }

private:
    const QPaintDevice *m_device;
    std::vector<Entry> m_entries;
    size_t m_last = 0;
};

// ------------------------------------------------------------------------------------------------------------
// PrintSurface

PrintSurface::~PrintSurface() = default;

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
    return fromTwips(printableSizeTwips().width());
}

double PrintSurface::ScaleHeight() const
{
    return fromTwips(printableSizeTwips().height());
}

double PrintSurface::TextWidth(const QString &text) const
{
    double widest = 0;
    for (const QString &line : linesOf(text))
        widest = std::max(widest, textWidthTwips(m_font, line));
    return fromTwips(widest);
}

double PrintSurface::TextHeight(const QString &text) const
{
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    return fromTwips(double(lines) * lineHeightTwips(m_font));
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
    const double lineHeight = lineHeightTwips(m_font);
    const QStringList lines = linesOf(text);
    bool anyText = false;
    for (const QString &line : lines)
        anyText = anyText || !line.isEmpty();
    if (anyText && startDrawing()) {
        double y = m_y;
        for (const QString &line : lines) {
            if (!line.isEmpty())
                drawTextTwips(QPointF(m_x, y), m_font, line);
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
        drawLineTwips(from, to, m_drawWidth);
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
// The current printer

PrinterChoice &currentPrinterChoice()
{
    static PrinterChoice choice;
    return choice;
}

namespace PrintSettings {

static QVariant setting(const QString &key, const QVariant &defaultValue = {})
{
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.beginGroup(QStringLiteral("Printing"));
    return s.value(key, defaultValue);
}

QString pdfFolder()
{
    const QString folder = setting(QStringLiteral("PdfFolder")).toString();
    if (!folder.isEmpty())
        return folder;
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return documents + QStringLiteral("/TessoraMIS打印");
}

bool printsToPdf()
{
    if (setting(QStringLiteral("PdfOnly"), false).toBool())
        return true;
    return QPrinterInfo::availablePrinterNames().isEmpty();
}

// The printer a document goes to when printers exist: the chosen one, else the default, else the first.
static QPrinterInfo targetPrinter()
{
    const QString chosen = currentPrinterChoice().printerName;
    if (!chosen.isEmpty()) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(chosen);
        if (!info.isNull())
            return info;
    }
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        const QList<QPrinterInfo> all = QPrinterInfo::availablePrinters();
        if (!all.isEmpty())
            info = all.first();
    }
    return info;
}

QString currentPrinterName()
{
    return printsToPdf() ? QString() : targetPrinter().printerName();
}

QString pdfFileFor(const QString &reportName)
{
    QString base;
    for (const QChar c : reportName.trimmed()) {
        const bool bad = c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c);
        base += bad ? QLatin1Char('_') : c;
    }
    // No hidden files, no ".." tricks, and a sane length.
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    base = base.left(60).trimmed();
    if (base.isEmpty())
        base = QStringLiteral("打印");
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QDir dir(pdfFolder());
    QString name = QStringLiteral("%1_%2.pdf").arg(base, stamp);
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("%1_%2_%3.pdf").arg(base, stamp).arg(n);
    return dir.absoluteFilePath(name);
}

} // namespace PrintSettings

// ------------------------------------------------------------------------------------------------------------
// PrinterSurface

PrinterSurface::PrinterSurface(const QString &reportName) : m_reportName(reportName)
{
    EnsureChineseFontSubstitutes();
    const PrinterChoice choice = currentPrinterChoice();
    if (PrintSettings::printsToPdf()) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), choice.orientation.value_or(QPageLayout::Portrait),
                                             QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
        m_pdfFile = PrintSettings::pdfFileFor(reportName);
        m_printer->setOutputFileName(m_pdfFile);
    } else {
        m_printer = std::make_unique<QPrinter>(PrintSettings::targetPrinter(), QPrinter::HighResolution);
        if (choice.orientation)
            m_printer->setPageOrientation(*choice.orientation);
    }
    m_printer->setDocName(reportName);
    m_printer->setCreator(QStringLiteral("TessoraMIS2011"));
    initOrientation(m_printer->pageLayout().orientation());
    m_fonts = std::make_unique<PrintFontCache>(m_printer.get());
}

PrinterSurface::~PrinterSurface()
{
    // A document that was begun and never ended is still handed over, as the printer would at the end of the
    // program; one that failed on the way is not.
    if (failed())
        abandonOutput();
    else if (m_painter && m_painter->isActive())
        m_painter->end();
}

QString PrinterSurface::printerName() const
{
    return m_pdfFile.isEmpty() ? m_printer->printerName() : QString();
}

double PrinterSurface::dotsPerInch() const
{
    return m_printer->resolution();
}

QSizeF PrinterSurface::printableSizeTwips() const
{
    const QSizeF px = m_printer->pageRect(QPrinter::DevicePixel).size();
    return px * (1440.0 / m_printer->resolution());
}

double PrinterSurface::lineHeightTwips(const PrintFont &font) const
{
    return m_fonts->get(font).metrics.height() * 1440.0 / m_printer->resolution();
}

double PrinterSurface::textWidthTwips(const PrintFont &font, const QString &line) const
{
    return m_fonts->get(font).metrics.horizontalAdvance(line) * 1440.0 / m_printer->resolution();
}

bool PrinterSurface::beginOutput()
{
    if (!m_pdfFile.isEmpty())
        QDir().mkpath(QFileInfo(m_pdfFile).absolutePath());
    m_painter = std::make_unique<QPainter>();
    if (m_painter->begin(m_printer.get()))
        return true;
    m_painter.reset();
    if (!m_pdfFile.isEmpty())
        prompt(QStringLiteral("无法写入打印文件：\n%1").arg(QDir::toNativeSeparators(m_pdfFile)), PromptIcon::Critical,
               kPromptTitle);
    else
        prompt(QStringLiteral("无法打开打印机：%1").arg(m_printer->printerName()), PromptIcon::Critical, kPromptTitle);
    return false;
}

void PrinterSurface::drawTextTwips(const QPointF &topLeft, const PrintFont &font, const QString &line)
{
    const PrintFontCache::Entry &e = m_fonts->get(font);
    const double k = m_printer->resolution() / 1440.0;
    m_painter->setFont(e.font);
    m_painter->setPen(Qt::black);
    m_painter->drawText(QPointF(topLeft.x() * k, topLeft.y() * k + e.metrics.ascent()), line);
}

void PrinterSurface::drawLineTwips(const QPointF &from, const QPointF &to, int penDots)
{
    const double k = m_printer->resolution() / 1440.0;
    m_painter->setPen(QPen(Qt::black, penDots));
    m_painter->drawLine(from * k, to * k);
}

void PrinterSurface::newPageOutput()
{
    if (m_printer->newPage())
        return;
    // A job that cannot go on is withdrawn whole rather than handed over cut short.
    setFailed();
    abandonOutput();
    prompt(QStringLiteral("打印失败：%1").arg(m_reportName), PromptIcon::Critical, kPromptTitle);
}

void PrinterSurface::abandonOutput()
{
    if (m_painter && m_painter->isActive()) {
        m_printer->abort();
        m_painter->end();
    }
    m_painter.reset();
    if (!m_pdfFile.isEmpty())
        QFile::remove(m_pdfFile);
}

bool PrinterSurface::endOutput()
{
    if (!m_painter)
        return true; // nothing was drawn: nothing to send
    const bool ok = m_painter->end();
    m_painter.reset();
    if (!ok) {
        prompt(QStringLiteral("打印失败：%1").arg(m_reportName), PromptIcon::Critical, kPromptTitle);
        return false;
    }
    if (!m_pdfFile.isEmpty())
        prompt(QStringLiteral("已打印到PDF文件：\n%1").arg(QDir::toNativeSeparators(m_pdfFile)), PromptIcon::Information,
               kPromptTitle);
    return true;
}

void PrinterSurface::orientationChanged()
{
    m_printer->setPageOrientation(Orientation());
    currentPrinterChoice().orientation = Orientation();
}

// ------------------------------------------------------------------------------------------------------------
// ImageSurface

ImageSurface::ImageSurface(const QSizeF &sizeTwips, double dpi, bool growDownwards)
    : m_size(sizeTwips), m_dpi(dpi > 0 ? dpi : 96.0), m_grow(growDownwards)
{
    EnsureChineseFontSubstitutes();
    const int dotsPerMeter = int(std::lround(m_dpi / 0.0254));
    m_metricDevice = QImage(1, 1, QImage::Format_RGB32);
    m_metricDevice.setDotsPerMeterX(dotsPerMeter);
    m_metricDevice.setDotsPerMeterY(dotsPerMeter);
    m_fonts = std::make_unique<PrintFontCache>(&m_metricDevice);
    m_pages << blankPage(int(std::ceil(px(m_size.height()))));
}

ImageSurface::~ImageSurface() = default;

QImage ImageSurface::blankPage(int heightPx) const
{
    QImage image(qMax(1, int(std::ceil(px(m_size.width())))), qMax(1, heightPx), QImage::Format_RGB32);
    image.setDotsPerMeterX(m_metricDevice.dotsPerMeterX());
    image.setDotsPerMeterY(m_metricDevice.dotsPerMeterY());
    image.fill(Qt::white);
    return image;
}

QImage ImageSurface::image(int pageIndex) const
{
    return m_pages.value(pageIndex);
}

double ImageSurface::lineHeightTwips(const PrintFont &font) const
{
    return m_fonts->get(font).metrics.height() * 1440.0 / m_dpi;
}

double ImageSurface::textWidthTwips(const PrintFont &font, const QString &line) const
{
    return m_fonts->get(font).metrics.horizontalAdvance(line) * 1440.0 / m_dpi;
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
    const PrintFontCache::Entry &e = m_fonts->get(font);
    ensureHeight(topLeft.y() + lineHeightTwips(font));
    QPainter p(&m_pages.last());
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(e.font);
    p.setPen(Qt::black);
    p.drawText(QPointF(px(topLeft.x()), px(topLeft.y()) + e.metrics.ascent()), line);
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
// PrintPreviewCanvas

static constexpr int kPreviewGap = 12; // pixels between pages and around them

PrintPreviewCanvas::PrintPreviewCanvas(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Dark);
}

void PrintPreviewCanvas::setPages(const ImageSurface &surface)
{
    m_pages.clear();
    for (int i = 0; i < surface.pageCount(); ++i)
        m_pages << surface.image(i);
    resize(sizeHint());
    updateGeometry();
    update();
}

QSize PrintPreviewCanvas::sizeHint() const
{
    int width = 0, height = kPreviewGap;
    for (const QImage &page : m_pages) {
        width = qMax(width, page.width());
        height += page.height() + kPreviewGap;
    }
    return QSize(width + 2 * kPreviewGap, height);
}

void PrintPreviewCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    int y = kPreviewGap;
    for (const QImage &page : m_pages) {
        p.drawImage(kPreviewGap, y, page);
        y += page.height() + kPreviewGap;
    }
}

// ------------------------------------------------------------------------------------------------------------
// RecordingSurface

RecordingSurface::RecordingSurface(const QSizeF &sizeTwips, double dpi) : m_size(sizeTwips), m_dpi(dpi)
{
    recordPage();
}

void RecordingSurface::recordPage()
{
    Event e{Event::Page, {}, QPointF(m_size.width(), m_size.height()), {}, {}, 1, Orientation()};
    m_events << e;
}

QStringList RecordingSurface::texts(int pageIndex) const
{
    QStringList out;
    for (const RecordedText &t : pages.value(pageIndex).texts)
        out << t.text;
    return out;
}

namespace {

// A measure rounded to a tenth, without trailing zeros: "1625", "1662.5", "-955".
QString stableNumber(double v)
{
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
            out += QStringLiteral("page %1 %2 %3").arg(++page).arg(orientationName(e.orientation), sizeText(e.to));
            break;
        case Event::Orientation:
            out += QStringLiteral("orientation %1 %2").arg(orientationName(e.orientation), sizeText(e.to));
            break;
        case Event::Text:
            out += QStringLiteral("text x=%1 y=%2 font=%3 %4pt%5 %6")
                       .arg(stableNumber(e.from.x()), stableNumber(e.from.y()), quoted(e.font.name),
                            QString::number(e.font.size, 'g', 6),
                            e.font.bold ? QStringLiteral(" bold") : QString(), quoted(e.text));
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
    ++endDocCalls;
    m_events << Event{Event::End, {}, {}, {}, {}, 1, Orientation()};
    return true;
}

void RecordingSurface::orientationChanged()
{
    m_size.transpose();
    m_events << Event{Event::Orientation, {}, QPointF(m_size.width(), m_size.height()), {}, {}, 1, Orientation()};
}

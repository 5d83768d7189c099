#include "PrinterSurface.h"

#include "CheckedFileWrite.h"
#include "PrintFontCache.h"
#include "PrivateFiles.h"
#include "Prompter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kPromptTitle = QStringLiteral("系统提示");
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

PrinterSurface::PrinterSurface(const QString &reportName, const QString &printout)
    : m_reportName(reportName), m_printout(printout.isEmpty() ? reportName : printout)
{
    setUp(std::nullopt);
}

PrinterSurface::PrinterSurface(const QString &reportName, const QSizeF &pdfPaperMm)
    : m_reportName(reportName), m_printout(reportName), m_ownSheet(true)
{
    setUp(pdfPaperMm);
}

namespace {
// PDF pages keep 10 mm margins, as a printer keeps its unprintable edges.
const QMarginsF kPdfMargins(10, 10, 10, 10);
} // namespace

void PrinterSurface::setUp(const std::optional<QSizeF> &pdfPaperMm)
{
    const QString &reportName = m_reportName;
    EnsureChineseFontSubstitutes();
    const PrinterChoice choice = currentPrinterChoice();
    std::optional<PageSetup> kept;
    if (PrintSettings::printsToPdf()) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        if (pdfPaperMm && pdfPaperMm->width() > 0 && pdfPaperMm->height() > 0) {
            // The sheet as designed; QPageSize keeps width and height as given, so the orientation is portrait.
            m_printer->setPageLayout(
                QPageLayout(QPageSize(*pdfPaperMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        } else {
            const QString key = PrinterChoice::setupKey(m_printout, QString());
            if (!m_ownSheet && choice.pageSetups.contains(key))
                kept = choice.pageSetups.value(key);
            m_printer->setPageLayout(QPageLayout(kept ? kept->pageSize : QPageSize(QPageSize::A4),
                                                 kept ? kept->orientation : QPageLayout::Portrait, kPdfMargins,
                                                 QPageLayout::Millimeter));
        }
        // The file is named now; it is written under a temporary name beside it once drawing begins.
        m_pdfFile = PrintSettings::pdfFileFor(reportName);
    } else {
        m_printer = std::make_unique<QPrinter>(PrintSettings::targetPrinter(), QPrinter::HighResolution);
        const QString key = PrinterChoice::setupKey(m_printout, m_printer->printerName());
        if (!m_ownSheet && choice.pageSetups.contains(key)) {
            kept = choice.pageSetups.value(key);
            m_printer->setPageSize(kept->pageSize);
            m_printer->setPageOrientation(kept->orientation);
        }
    }
    m_fitToWidth = kept && kept->fitToWidth;
    m_printer->setDocName(reportName);
    m_printer->setCreator(QStringLiteral("TessoraMIS2011"));
    initOrientation(m_printer->pageLayout().orientation());
    measureOn(m_printer.get(), m_printer->resolution());
}

PrinterSurface::~PrinterSurface()
{
    // Only EndDoc hands a document over; one left unended (an error on the way, a page set-up cancelled) is
    // withdrawn, and the clerk has been told whatever there was to tell.
    abandonOutput();
}

double PrinterSurface::dotsPerInch() const
{
    return m_printer->resolution();
}

QString PrinterSurface::setupKey() const
{
    return PrinterChoice::setupKey(m_printout, m_pdfFile.isEmpty() ? m_printer->printerName() : QString());
}

void PrinterSurface::keepPageSetup()
{
    if (m_ownSheet)
        return;
    currentPrinterChoice().pageSetups.insert(setupKey(), pageSetup());
}

QString PrinterSurface::deviceName() const
{
    return m_pdfFile.isEmpty() ? m_printer->printerName() : QStringLiteral("PDF文件");
}

QList<QPageSize> PrinterSurface::offeredPageSizes() const
{
    if (m_pdfFile.isEmpty()) {
        const QList<QPageSize> sizes = QPrinterInfo(*m_printer).supportedPageSizes();
        if (!sizes.isEmpty())
            return sizes;
    }
    return standardPageSizes();
}

PageSetup PrinterSurface::pageSetup() const
{
    PageSetup setup;
    setup.pageSize = m_printer->pageLayout().pageSize();
    setup.orientation = Orientation();
    setup.fitToWidth = m_fitToWidth;
    return setup;
}

bool PrinterSurface::setUpPage(const PageSetup &setup)
{
    if (m_ownSheet || !setup.pageSize.isValid())
        return false;
    if (!m_pdfFile.isEmpty()) {
        if (!m_printer->setPageLayout(
                QPageLayout(setup.pageSize, setup.orientation, kPdfMargins, QPageLayout::Millimeter)))
            return false;
    } else if (!m_printer->setPageSize(setup.pageSize) || !m_printer->setPageOrientation(setup.orientation)) {
        return false;
    }
    m_fitToWidth = setup.fitToWidth;
    // Kept for this printout's next documents on this printer.
    currentPrinterChoice().pageSetups.insert(setupKey(), setup);
    return true;
}

QSizeF PrinterSurface::printableSizeTwips() const
{
    const QSizeF px = m_printer->pageRect(QPrinter::DevicePixel).size();
    return px * (1440.0 / m_printer->resolution());
}

bool PrinterSurface::beginOutput()
{
    if (!m_pdfFile.isEmpty()) {
        // The PDF is written under a temporary name beside its own and renamed into place only once it is whole
        // (endOutput), so that a full disk never leaves an empty or cut file where the clerk looks for it.
        // The printouts hold the company's data: a folder made for them is the user's alone.
        PrivateFiles::makeFolder(QFileInfo(m_pdfFile).absolutePath(), false);
        m_file = std::make_unique<CheckedFileWrite>(m_pdfFile);
        if (const int e = m_file->begin()) {
            m_file.reset();
            prompt(QStringLiteral("无法写入打印文件：\n%1\n%2")
                       .arg(QDir::toNativeSeparators(m_pdfFile), FileErrorReason(e)),
                   PromptIcon::Critical, kPromptTitle);
            return false;
        }
        m_printer->setOutputFileName(m_file->tempPath());
    }
    m_painter = std::make_unique<QPainter>();
    if (m_painter->begin(m_printer.get()))
        return true;
    m_painter.reset();
    if (!m_pdfFile.isEmpty()) {
        m_file.reset();
        prompt(QStringLiteral("无法写入打印文件：\n%1").arg(QDir::toNativeSeparators(m_pdfFile)), PromptIcon::Critical,
               kPromptTitle);
    } else {
        prompt(QStringLiteral("无法打开打印机：%1").arg(m_printer->printerName()), PromptIcon::Critical, kPromptTitle);
    }
    return false;
}

void PrinterSurface::drawTextTwips(const QPointF &topLeft, const PrintFont &font, const QString &line)
{
    const PrintFontCache::Entry &e = fonts().get(font);
    const double k = m_printer->resolution() / 1440.0;
    m_painter->setFont(e.font);
    m_painter->setPen(Qt::black);
    const std::optional<double> ascent = publishedAscentTwips(font);
    m_painter->drawText(QPointF(topLeft.x() * k, topLeft.y() * k + (ascent ? *ascent * k : e.metrics.ascent())), line);
}

void PrinterSurface::drawLineTwips(const QPointF &from, const QPointF &to, int penDots)
{
    // A line of no length (the edge of a column hidden at width 0) draws nothing; handed to the PDF writer it
    // would become an empty path that PDF readers report as a syntax error.
    if (from == to)
        return;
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
    const int reason = m_pdfFile.isEmpty() ? 0 : whyCutShort();
    abandonOutput();
    if (m_pdfFile.isEmpty())
        prompt(QStringLiteral("打印失败：%1").arg(m_reportName), PromptIcon::Critical, kPromptTitle);
    else
        reportPdfFailure(reason);
}

void PrinterSurface::abandonOutput()
{
    if (m_painter && m_painter->isActive()) {
        m_printer->abort();
        m_painter->end();
    }
    m_painter.reset();
    m_file.reset(); // the temporary file goes with it
}

namespace {

// A PDF as its writer finishes it: "%PDF-" at the start and the end-of-file marker "%%EOF" as its last line.
bool isWholePdf(int fd, off_t size)
{
    char head[5] = {};
    char tail[16] = {};
    if (size < off_t(sizeof tail) || ::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)
        || ::pread(fd, tail, sizeof tail, size - off_t(sizeof tail)) != ssize_t(sizeof tail))
        return false;
    if (QByteArray(head, sizeof head) != "%PDF-")
        return false;
    QByteArray end(tail, sizeof tail);
    while (end.endsWith('\n') || end.endsWith('\r'))
        end.chop(1);
    return end.endsWith("%%EOF");
}

} // namespace

int PrinterSurface::whyCutShort() const
{
    // The PDF writer does not say why its file came out short. Whether the disk takes more of the file now does:
    // a full disk (or a limit on the size of a file) refuses the next block as it refused the writer's.
    if (!m_file)
        return 0;
    const int fd = ::open(QFile::encodeName(m_file->tempPath()).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return errno;
    static const char block[4096] = {};
    int reason = 0;
    if (::write(fd, block, sizeof block) < 0 || ::fsync(fd) != 0)
        reason = errno;
    ::close(fd);
    return reason;
}

bool PrinterSurface::commitPdf(int *reason)
{
    const auto fail = [reason](int e) {
        *reason = e;
        return false;
    };
    if (!m_file)
        return fail(EBADF);
    const int fd = ::open(QFile::encodeName(m_file->tempPath()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    const int failed = ::fstat(fd, &st) != 0 ? errno : 0;
    const bool whole = failed == 0 && isWholePdf(fd, st.st_size);
    ::close(fd);
    if (failed)
        return fail(failed);
    if (!whole)
        return fail(whyCutShort());
    if (const int e = m_file->commit())
        return fail(e);
    m_file.reset();
    return true;
}

void PrinterSurface::reportPdfFailure(int errorNumber)
{
    const QString reason = errorNumber ? FileErrorReason(errorNumber) : QStringLiteral("文件没有写完整");
    prompt(QStringLiteral("打印失败：无法写入PDF文件“%1”：%2").arg(QDir::toNativeSeparators(m_pdfFile), reason),
           PromptIcon::Critical, kPromptTitle);
}

bool PrinterSurface::endOutput()
{
    if (!m_painter)
        return true; // nothing was drawn: nothing to send
    const bool ended = m_painter->end();
    m_painter.reset();
    if (m_pdfFile.isEmpty()) {
        if (!ended)
            prompt(QStringLiteral("打印失败：%1").arg(m_reportName), PromptIcon::Critical, kPromptTitle);
        return ended;
    }
    // The PDF writer's end says nothing of the disk: the file itself is checked before it counts as written.
    int reason = 0;
    if (!ended || !commitPdf(&reason)) {
        if (!ended)
            reason = whyCutShort();
        abandonOutput();
        reportPdfFailure(reason);
        return false;
    }
    prompt(QStringLiteral("已打印到PDF文件：\n%1").arg(QDir::toNativeSeparators(m_pdfFile)), PromptIcon::Information,
           kPromptTitle);
    return true;
}

void PrinterSurface::orientationChanged()
{
    m_printer->setPageOrientation(Orientation());
    // The paper stays turned for this printout's next documents, as a printer keeps it, and for no other.
    keepPageSetup();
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
    // The pages hold the printable area; the sheet around them keeps the margins the paper keeps.
    m_margin = qRound(kPdfMargins.left() / 25.4 * surface.dotsPerInch());
    resize(sizeHint());
    updateGeometry();
    update();
}

QSize PrintPreviewCanvas::sizeHint() const
{
    int width = 0, height = kPreviewGap;
    for (const QImage &page : m_pages) {
        width = qMax(width, page.width() + 2 * m_margin);
        height += page.height() + 2 * m_margin + kPreviewGap;
    }
    return QSize(width + 2 * kPreviewGap, height);
}

void PrintPreviewCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    int y = kPreviewGap;
    for (const QImage &page : m_pages) {
        const QRect sheet(kPreviewGap, y, page.width() + 2 * m_margin, page.height() + 2 * m_margin);
        p.fillRect(sheet, Qt::white);
        p.drawImage(sheet.left() + m_margin, sheet.top() + m_margin, page);
        y = sheet.bottom() + 1 + kPreviewGap;
    }
}

/*
 * Reads a PDF back through poppler's pdftotext run as a child process, parsing the XML it writes
 * to standard output. readPdfWords gives every word with its page and box, and readPdfPageSizes
 * gives each page's size. pdfTextOverlaps sorts the words by page and left edge and sweeps them
 * pairwise, reporting boxes that share more than a sliver across and a slack down.
 */
#include "PdfTextCheck.h"

#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>

#include <algorithm>

QList<PdfWord> readPdfWords(const QString &pdfPath, QString *error)
{
    // Every failure path returns through this, so error is set and an empty list comes back in one
    // statement.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QList<PdfWord>{};
    };
    if (!QFileInfo(pdfPath).isFile())
        return fail(QStringLiteral("no such file: %1").arg(pdfPath));

    QProcess pdftotext;
    // The "-" output name sends the XML to standard output, where -bbox-layout nests word elements
    // with their boxes under each page element.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), QStringLiteral("-enc"),
                                                  QStringLiteral("UTF-8"), pdfPath, QStringLiteral("-")});
    if (!pdftotext.waitForStarted(10000))
        return fail(QStringLiteral("pdftotext could not be started (poppler-utils installed?)"));
    // A run longer than two minutes, a crash or a nonzero exit all fail, with pdftotext's standard
    // error quoted.
    if (!pdftotext.waitForFinished(120000) || pdftotext.exitStatus() != QProcess::NormalExit
        || pdftotext.exitCode() != 0)
        return fail(QStringLiteral("pdftotext failed on %1: %2")
                        .arg(pdfPath, QString::fromUtf8(pdftotext.readAllStandardError()).trimmed()));

    QList<PdfWord> words;
    // Counted up at each page start tag, so the first page's words get 1.
    int page = 0;
    QXmlStreamReader xml(pdftotext.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const QXmlStreamAttributes a = xml.attributes();
            const double x0 = a.value(QLatin1String("xMin")).toDouble();
            const double y0 = a.value(QLatin1String("yMin")).toDouble();
            const double x1 = a.value(QLatin1String("xMax")).toDouble();
            const double y1 = a.value(QLatin1String("yMax")).toDouble();
            PdfWord word;
            word.page = page;
            word.box = QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized();
            // readElementText reads up to the word's end tag, so the loop resumes after it.
            word.text = xml.readElementText().normalized(QString::NormalizationForm_KC);
            words.append(word);
        }
    }
    if (xml.hasError())
        return fail(QStringLiteral("unreadable pdftotext output for %1: %2").arg(pdfPath, xml.errorString()));
    // Cleared on success because callers such as pdfTextOverlaps treat an empty error as success.
    if (error)
        error->clear();
    return words;
}

QList<QSizeF> readPdfPageSizes(const QString &pdfPath)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdfPath, QStringLiteral("-")});
    // waitForFinished also returns false when the process never started, so a missing pdftotext
    // gives an empty list here.
    if (!pdftotext.waitForFinished(120000) || pdftotext.exitCode() != 0)
        return {};
    QList<QSizeF> sizes;
    QXmlStreamReader xml(pdftotext.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("page"))
            sizes << QSizeF(xml.attributes().value(QLatin1String("width")).toDouble(),
                            xml.attributes().value(QLatin1String("height")).toDouble());
    }
    // Any XML error discards every size read so far.
    return xml.hasError() ? QList<QSizeF>{} : sizes;
}

static QString describeBox(const QRectF &r)
{
    return QStringLiteral("[x %1..%2, y %3..%4]")
        .arg(r.left(), 0, 'f', 1)
        .arg(r.right(), 0, 'f', 1)
        .arg(r.top(), 0, 'f', 1)
        .arg(r.bottom(), 0, 'f', 1);
}

QStringList pdfTextOverlaps(const QString &pdfPath)
{
    constexpr double sliver = 0.3; // points
    // A word's box spans the font's whole line height: ascent and descent, about 1.45 em for the CJK fonts,
    // while the glyphs keep within about one em. Rows may share a quarter of that height without their
    // glyphs touching (a fifth of the em-box is still between them).
    constexpr double verticalSlack = 0.25;

    QString error;
    QList<PdfWord> words = readPdfWords(pdfPath, &error);
    if (!error.isEmpty())
        return {error};

    // Sweep each page from left to right: only words whose horizontal spans meet need comparing.
    std::stable_sort(words.begin(), words.end(), [](const PdfWord &a, const PdfWord &b) {
        return a.page != b.page ? a.page < b.page : a.box.left() < b.box.left();
    });
    QStringList problems;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const PdfWord &a = words.at(i);
        for (qsizetype j = i + 1; j < words.size(); ++j) {
            const PdfWord &b = words.at(j);
            // Words are sorted by left edge, so once one starts within a sliver of a's right edge,
            // no later word on the page can overlap a. For example, with a spanning 10..50, a word
            // starting at 49.8 stops the scan because 49.8 ≥ 49.7.
            if (b.page != a.page || b.box.left() >= a.box.right() - sliver)
                break;
            const QRectF both = a.box.intersected(b.box);
            // With boxes 14 and 12 pt tall the slack is 3 pt. A shared height of 2.5 pt passes,
            // while 3.5 pt is reported. Very short boxes still get at least the 0.3 pt sliver.
            const double rowSlack = std::max(sliver, verticalSlack * std::min(a.box.height(), b.box.height()));
            // Boxes that do not meet intersect as an empty rectangle of width 0, so they are
            // skipped here too.
            if (both.width() <= sliver || both.height() <= rowSlack)
                continue;
            problems.append(QStringLiteral("page %1: \"%2\" %3 overlaps \"%4\" %5 by %6 x %7 pt")
                                .arg(a.page)
                                .arg(a.text, describeBox(a.box), b.text, describeBox(b.box))
                                .arg(both.width(), 0, 'f', 1)
                                .arg(both.height(), 0, 'f', 1));
        }
    }
    return problems;
}

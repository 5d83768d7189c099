#pragma once
// The printer side of printing: the current printer (the system's default printer, or the one chosen in a
// printer dialog); on a machine without any printer the document goes to a PDF file in the folder set in the
// user settings (group "Printing", key "PdfFolder"), and the user is told where it went. Also the on-screen
// preview of an ImageSurface.

#include "PrintSurface.h"

#include <QHash>
#include <QWidget>

class CheckedFileWrite;
class QPrinter;

// ------------------------------------------------------------------------------------------------------------
// The current printer.

// Which printer the next printout uses: the name of a printer (empty: the system's default); a printer dialog
// changes it. Each printout keeps its own page set-up per printer (the PDF printer's under the empty name): the
// paper, its orientation and fitting to the paper's width, as chosen in the page set-up or as the printout last
// turned the paper. It is used for that printout's next documents on that printer and changes no other printout;
// a printout without one gets the printer's own paper and orientation (portrait A4 for PDF files).
struct PrinterChoice {
    QString printerName;
    QHash<QString, PageSetup> pageSetups; // by setupKey(printout, printer)
    static QString setupKey(const QString &printout, const QString &printer)
    {
        return printout + QLatin1Char('\n') + printer;
    }
};
PrinterChoice &currentPrinterChoice();

namespace PrintSettings {
// The folder for PDF output: setting "Printing/PdfFolder", by default "TessoraMIS打印" in the user's documents.
QString pdfFolder();
// True when the setting "Printing/PdfOnly" is set (tests, machines whose printer must not be used) or when the
// machine has no printer at all.
bool printsToPdf();
// The name of the printer documents go to; empty when they go to PDF files.
QString currentPrinterName();
// A file name in pdfFolder() made from the report name and the time: "<report>_yyyyMMdd_HHmmss.pdf" (a number
// is added when that file exists). Characters that cannot stand in a file name become "_".
QString pdfFileFor(const QString &reportName);
} // namespace PrintSettings

class PrinterSurface : public PrintSurface {
public:
    // A document named reportName on the current printer, or in a new PDF file where there is none. Nothing
    // is sent (and no file made) until the first drawing. printout names the printout whose page set-up the
    // document takes and keeps (by default the report name), for a report whose name changes with its content.
    explicit PrinterSurface(const QString &reportName, const QString &printout = {});
    // The same for a printout designed for a sheet of its own: a printer keeps the form its driver has (the
    // paper that is in it), while a PDF file gets pages of pdfPaperMm (width x height, millimetres) without
    // margins, so the drawing's origin is the sheet's top-left corner.
    PrinterSurface(const QString &reportName, const QSizeF &pdfPaperMm);
    // A document begun and not ended (EndDoc) is abandoned, silently: nothing is printed, no PDF file is left.
    ~PrinterSurface() override;

    double dotsPerInch() const override;
    // The page set-up of the printer (or of the PDF printer); none for a printout on a sheet of its own.
    bool offersPageSetup() const override { return !m_ownSheet; }
    QString deviceName() const override;
    QList<QPageSize> offeredPageSizes() const override;
    PageSetup pageSetup() const override;
    // The PDF file of this document; empty when it goes to a printer.
    QString pdfFile() const { return m_pdfFile; }

protected:
    QSizeF printableSizeTwips() const override;
    bool beginOutput() override;
    void drawTextTwips(const QPointF &topLeft, const PrintFont &font, const QString &line) override;
    void drawLineTwips(const QPointF &from, const QPointF &to, int penDots) override;
    void newPageOutput() override;
    bool endOutput() override;
    void orientationChanged() override;
    bool setUpPage(const PageSetup &setup) override;

private:
    void setUp(const std::optional<QSizeF> &pdfPaperMm);
    // The key of this printout's page set-up on this printer in PrinterChoice::pageSetups.
    QString setupKey() const;
    // Keeps the set-up in force for this printout's next documents.
    void keepPageSetup();
    // Withdraws a job that failed: nothing is printed and no PDF file is left.
    void abandonOutput();
    // Checks that the PDF written under the temporary name is whole and commits it through its CheckedFileWrite;
    // false with the system's error number in *reason (0 when the disk gives none) when it is not.
    bool commitPdf(int *reason);
    // Why the file under the temporary name came out short: the disk's refusal of more, or 0.
    int whyCutShort() const;
    // "打印失败" naming the PDF file and the reason.
    void reportPdfFailure(int errorNumber);
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    QString m_pdfFile;                        // the file the clerk is told of
    std::unique_ptr<CheckedFileWrite> m_file; // its write, under a temporary name until it is whole
    QString m_reportName;
    QString m_printout;
    bool m_ownSheet = false;
    bool m_fitToWidth = false;
};

// Shows the pages of an ImageSurface one under the other, at their size, each on a sheet with the paper's margins
// around it; put it in a QScrollArea.
class PrintPreviewCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PrintPreviewCanvas(QWidget *parent = nullptr);
    // Takes the pages drawn so far.
    void setPages(const ImageSurface &surface);
    int pageCount() const { return int(m_pages.size()); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QImage> m_pages;
    int m_margin = 0; // pixels of paper around each page's printable area
};

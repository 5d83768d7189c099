#pragma once
// The one drawing surface every printout of the program draws on.
//
// A PrintSurface behaves like the printer object the printouts were first written for: a coordinate unit
// (twips by default, millimetres for the custom bill layouts), the printable width and height in that unit, a
// font (name, size in points, bold), text measuring, a current position, text drawn with its TOP-LEFT corner at
// the current position, straight lines, new pages and the end of the document. Coordinates start at the top
// left corner of the printable area; y grows downwards.
//
// Implementations:
//  - PrinterSurface (PrinterSurface.h): the current printer, or a PDF file where the machine has none.
//  - ImageSurface: QImage pages, for on-screen previews (PrintPreviewCanvas shows them).
//  - PainterSurface: a painter the caller holds, for a preview drawn in a widget's paint event.

#include "PageSetup.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

class QPaintDevice;
class QPainter;
class PrintFontCache; // QFonts and their metrics on one paint device

// Coordinate units, numbered as the old platform numbered its scale modes.
enum class ScaleMode {
    Twips = 1,  // 1/1440 inch
    Points = 2, // 1/72 inch
    Pixels = 3, // device dots
    Inches = 5,
    Millimeters = 6,
    Centimeters = 7,
};

struct PrintFont {
    QString name = QStringLiteral("宋体");
    double size = 9.0; // points
    bool bold = false;
    bool operator==(const PrintFont &) const = default;
};

// The Windows Chinese font names the layouts ask for ("宋体", "微软雅黑", ...) resolve to an installed CJK font
// where the named font itself is missing. Safe to call more than once.
void EnsureChineseFontSubstitutes();

// The published line metrics of a Windows Chinese font, in em: where the baseline lies below the top of a line
// (ascent) and how high one line is. halfWidthLatin: every character below U+2E80 is half an em wide and every
// other one a whole em (the fixed-pitch GB fonts), so widths need no glyphs either.
struct PublishedFontMetrics {
    double ascentEm = 0;
    double heightEm = 0;
    bool halfWidthLatin = false;
};
// The figures for 宋体, 新宋体, 黑体, 楷体, 仿宋 and 微软雅黑 (and their Latin names); nothing for other fonts.
std::optional<PublishedFontMetrics> publishedFontMetrics(const QString &fontName);

class PrintSurface {
public:
    PrintSurface();
    virtual ~PrintSurface();
    PrintSurface(const PrintSurface &) = delete;
    PrintSurface &operator=(const PrintSurface &) = delete;

    // --- units. Changing the unit keeps the current position where it is on the page.
    ScaleMode scaleMode() const { return m_scaleMode; }
    void setScaleMode(ScaleMode mode) { m_scaleMode = mode; }
    // The old numbering (1 twips, 2 points, 3 pixels, 5 inches, 6 millimetres, 7 centimetres). An unknown
    // number leaves the unit as it is and returns false.
    bool setScaleMode(int oldScaleMode);
    // The printable area in the current unit.
    double ScaleWidth() const;
    double ScaleHeight() const;
    // Conversions between the current unit and twips.
    double toTwips(double units) const { return units * twipsPerUnit(); }
    double fromTwips(double twips) const { return twips / twipsPerUnit(); }

    // --- font
    PrintFont font() const { return m_font; }
    void setFont(const PrintFont &font) { m_font = font; }
    void setFont(const QString &name, double size, bool bold = false) { m_font = PrintFont{name, size, bold}; }
    void setFontBold(bool bold) { m_font.bold = bold; }

    // With published metrics in force, a font of the table above is measured and placed by its published figures
    // (line height, where the baseline lies below a text's top, and for the fixed-pitch fonts the widths) while
    // its glyphs are drawn with whatever font stands in for it: a layout made for pre-printed paper in 宋体 then
    // prints where it was designed, although the substitute's lines are half as high again. Off by default.
    void setUsePublishedMetrics(bool on) { m_publishedMetrics = on; }

    // Width of a text in the current font and unit (the widest line of a text of several lines).
    double TextWidth(const QString &text) const;
    // The width the text's glyphs take on this device: with published metrics in force, the wider of the published
    // width and the drawing font's own (a substitute's Latin letters can be wider than the named font's); for
    // keeping a text inside a box.
    double DrawnWidth(const QString &text) const;
    // Height of a text: one line of the current font per line of the text; an empty text is one line.
    double TextHeight(const QString &text = QString()) const;

    // --- the current position
    double CurrentX() const { return fromTwips(m_x); }
    double CurrentY() const { return fromTwips(m_y); }
    void setCurrentX(double x) { m_x = toTwips(x); }
    void setCurrentY(double y) { m_y = toTwips(y); }

    // Draws the text with its top-left corner at the current position, then ends the line: x becomes 0 and y
    // moves down by the text's height. An empty text only ends the line. A text with line breaks prints its
    // lines one under the other, each from the same x.
    void Print(const QString &text = QString());
    // The same at (x, y).
    void PrintAt(double x, double y, const QString &text);
    // A straight line in the current pen; the current position moves to its end.
    void Line(double x1, double y1, double x2, double y2);
    // Pen width in device dots (1 by default).
    void setDrawWidth(int dots) { m_drawWidth = dots < 1 ? 1 : dots; }

    // --- page set-up: the paper, its orientation and fitting the page to the paper's width, where the device
    // offers them (a printer, the PDF printer, the recording surface).
    virtual bool offersPageSetup() const { return false; }
    // The device as the clerk knows it: the printer's name, "PDF文件" for PDF files.
    virtual QString deviceName() const { return {}; }
    virtual QList<QPageSize> offeredPageSizes() const { return {}; }
    // The set-up in force.
    virtual PageSetup pageSetup() const { return {}; }
    // Takes a set-up for this document (a printer also keeps it for its next documents). Only before anything is
    // drawn; false then, or where the device offers none.
    bool applyPageSetup(const PageSetup &setup);

    // Fitting the page to the paper: the drawing is scaled onto the paper by this factor (above 0, at most 1).
    // The printable width and height grow by its inverse, and texts (their fonts) and lines shrink by it on the
    // paper while every measure in the current unit stays as it was. 1 by default; set it before drawing.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    // --- pages and the document
    QPageLayout::Orientation Orientation() const { return m_orientation; }
    // Portrait or landscape from the next page on (from the first when nothing was drawn yet).
    void setOrientation(QPageLayout::Orientation orientation);
    // Ends the current page and starts the next; the position goes to (0, 0).
    void NewPage();
    // Ends the document (on a printer: hands it to the printer). Returns false when the output failed.
    // Drawing after the end is ignored.
    bool EndDoc();
    // The number of the current page, from 1.
    int Page() const { return m_page; }
    // Whether anything was drawn or a page started.
    bool hasOutput() const { return m_hasOutput; }
    bool ended() const { return m_ended; }
    // A failure of the output device (the printer could not be opened, the file not written).
    bool failed() const { return m_failed; }
    // Device dots per inch (the unit of ScaleMode::Pixels and of setDrawWidth).
    virtual double dotsPerInch() const = 0;

protected:
    // Backends work in twips from the top left corner of the printable area.
    virtual QSizeF printableSizeTwips() const = 0;
    // A line's height and a text's width: by default as the fonts of the measuring device (measureOn) give them.
    virtual double lineHeightTwips(const PrintFont &font) const;
    virtual double textWidthTwips(const PrintFont &font, const QString &line) const;
    // Called once, before the first drawing of the document; false when the device cannot be opened.
    virtual bool beginOutput() { return true; }
    virtual void drawTextTwips(const QPointF &topLeft, const PrintFont &font, const QString &line) = 0;
    virtual void drawLineTwips(const QPointF &from, const QPointF &to, int penDots) = 0;
    virtual void newPageOutput() = 0;
    virtual bool endOutput() = 0;
    virtual void orientationChanged() {}
    // Puts the set-up into effect before anything is drawn; false when the device cannot.
    virtual bool setUpPage(const PageSetup &) { return false; }

    double twipsPerUnit() const;
    // For backends that draw glyphs: where the baseline of a line lies below its top, in twips, when published
    // metrics are in force for this font; nothing when the backend's own font ascent applies.
    std::optional<double> publishedAscentTwips(const PrintFont &font) const;
    void setFailed() { m_failed = true; }
    // For constructors: the orientation the device already has.
    void initOrientation(QPageLayout::Orientation orientation) { m_orientation = orientation; }
    // For constructors of backends that draw with QPainter: texts are measured with fonts made for the device, of
    // dpi dots per inch; without a device, for an image of that resolution.
    void measureOn(const QPaintDevice *device, double dpi);
    // Those fonts and their metrics.
    PrintFontCache &fonts() const { return *m_fonts; }

private:
    bool startDrawing();
    double lineHeightOf(const PrintFont &font) const;
    double widthOf(const PrintFont &font, const QString &line) const;
    // The font as it goes on the paper: its size scaled by the zoom.
    PrintFont paperFont(const PrintFont &font) const;

    ScaleMode m_scaleMode = ScaleMode::Twips;
    double m_zoom = 1.0;
    bool m_publishedMetrics = false;
    PrintFont m_font;
    double m_x = 0, m_y = 0; // twips
    int m_drawWidth = 1;
    int m_page = 1;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    bool m_hasOutput = false;
    bool m_ended = false;
    bool m_failed = false;
    QImage m_metricDevice; // the measuring device where the backend has none of its own
    double m_measureDpi = 96.0;
    std::unique_ptr<PrintFontCache> m_fonts;
};

// ------------------------------------------------------------------------------------------------------------
// Preview: pages painted on images.

class ImageSurface : public PrintSurface {
public:
    // Pages of the given printable size (twips) at dpi dots per inch, white. With growDownwards the page grows
    // to hold whatever is drawn below its bottom (for previews that show a whole list without page breaks);
    // ScaleHeight stays the size asked for.
    ImageSurface(const QSizeF &sizeTwips, double dpi = 96.0, bool growDownwards = false);
    ~ImageSurface() override;

    double dotsPerInch() const override { return m_dpi; }
    int pageCount() const { return int(m_pages.size()); }
    QImage image(int pageIndex = 0) const; // finished drawing up to now

protected:
    QSizeF printableSizeTwips() const override { return m_size; }
    void drawTextTwips(const QPointF &topLeft, const PrintFont &font, const QString &line) override;
    void drawLineTwips(const QPointF &from, const QPointF &to, int penDots) override;
    void newPageOutput() override;
    bool endOutput() override;
    void orientationChanged() override;

private:
    QImage blankPage(int heightPx) const;
    void ensureHeight(double bottomTwips);
    double px(double twips) const { return twips * m_dpi / 1440.0; }

    QSizeF m_size;
    double m_dpi;
    bool m_grow;
    QList<QImage> m_pages;
};

// ------------------------------------------------------------------------------------------------------------
// Preview: drawn with a painter the caller holds (a widget's paint event).

class PainterSurface : public PrintSurface {
public:
    // The printable area is sizeTwips from the painter's origin, drawn at paintDpi dots per inch. Texts are measured
    // on a device of measureDpi (a printer's resolution), so whatever is decided by a text's width comes out as
    // on paper.
    PainterSurface(QPainter *painter, const QSizeF &sizeTwips, double paintDpi, double measureDpi = 1200.0);
    ~PainterSurface() override;

    double dotsPerInch() const override { return m_paintDpi; }
    // The colours of texts and lines from now on.
    QColor textColor = Qt::black;
    QColor lineColor = Qt::black;

protected:
    QSizeF printableSizeTwips() const override { return m_size; }
    void drawTextTwips(const QPointF &topLeft, const PrintFont &font, const QString &line) override;
    void drawLineTwips(const QPointF &from, const QPointF &to, int penDots) override;
    void newPageOutput() override {}
    bool endOutput() override { return true; }

private:
    double px(double twips) const { return twips * m_paintDpi / 1440.0; }

    QPainter *m_painter;
    QSizeF m_size;
    double m_paintDpi;
    double m_measureDpi;
};

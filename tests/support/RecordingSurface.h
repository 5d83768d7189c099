#pragma once
// A print surface for tests: records every text and line per page, with a fixed, machine-independent text metric.

#include "PrintSurface.h"

#include <QStringList>

struct RecordedText {
    double x = 0, y = 0; // top-left corner, in the unit in force when drawn
    QString text;
    PrintFont font;
};

struct RecordedLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // in the unit in force when drawn
    int width = 1;
};

struct RecordedPage {
    QList<RecordedText> texts;
    QList<RecordedLine> lines;
};

// Records every text and line per page. Its metric is fixed, so layouts can be checked by arithmetic and do not
// depend on the fonts a machine has: with em = the font size in points expressed in the current unit (20 twips
// per point), a character from U+2E80 on (CJK and full-width forms) is one em wide and any other character half
// an em; one line is 1.25 em high. Bold does not change the measures.
class RecordingSurface : public PrintSurface {
public:
    // The printable area in twips (by default A4 less 10 mm margins); 600 dots per inch.
    explicit RecordingSurface(const QSizeF &sizeTwips = QSizeF(10772, 15704), double dpi = 600.0);

    double dotsPerInch() const override { return m_dpi; }

    // A page set-up as the PDF printer takes it: the printable area becomes the paper less 10 mm margins.
    bool offersPageSetup() const override { return true; }
    QString deviceName() const override { return QStringLiteral("记录"); }
    QList<QPageSize> offeredPageSizes() const override { return standardPageSizes(); }
    PageSetup pageSetup() const override;

    QList<RecordedPage> pages{RecordedPage()};
    int endDocCalls = 0;

    // All texts of a page in the order drawn.
    QStringList texts(int pageIndex) const;

    // Everything drawn, as stable text for expected-output files: one line per event in the order drawn, every
    // position in twips from the top left corner of the printable area (whatever the unit in force), rounded to
    // a tenth of a twip and written without trailing zeros:
    //   page 1 portrait 10772x15704                         a page begins (its orientation and printable size)
    //   orientation landscape 15704x10772                   the paper turned before anything was drawn on it
    //   text x=4040 y=0 font="宋体" 16pt bold "测试物业公司"   a text's top-left corner, font and text
    //   line x1=3500 y1=1625 x2=4500 y2=1625 w=1            a line and its pen width in dots
    //   end                                                 the end of the document
    // Quotes, backslashes and control characters in texts are escaped as in C.
    QString dump() const;

protected:
    QSizeF printableSizeTwips() const override { return m_size; }
    double lineHeightTwips(const PrintFont &font) const override;
    double textWidthTwips(const PrintFont &font, const QString &line) const override;
    void drawTextTwips(const QPointF &topLeft, const PrintFont &font, const QString &line) override;
    void drawLineTwips(const QPointF &from, const QPointF &to, int penDots) override;
    void newPageOutput() override;
    bool endOutput() override;
    void orientationChanged() override;
    bool setUpPage(const PageSetup &setup) override;

private:
    struct Event {
        enum Kind { Page, Orientation, Text, Line, End } kind;
        QPointF from, to; // twips; a page's or orientation's printable size in `to`
        PrintFont font;
        QString text;
        int width = 1;
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
    };
    void recordPage();

    QSizeF m_size;
    double m_dpi;
    PageSetup m_setup;
    QList<Event> m_events;
};

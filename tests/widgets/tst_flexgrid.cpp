// The flex grid: its model (shape, texts, format string, rows added and removed, bulk fills, cell formats,
// merging) and its view (fixed areas, widths from twips, scrolling by top row, mouse and keyboard).

#include "FlexGridView.h"
#include "GridStyle.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>

class TstFlexGrid : public QObject {
    Q_OBJECT

private slots:
    // model
    void newGridHasTheFlexDefaults();
    void resizingKeepsEachTextInItsCell();
    void shapeChangesBelowTheFixedCountsAreRefused();
    void outOfRangeCellsReadEmptyAndRefuseWrites();
    void formatString_data();
    void formatString();
    void formatStringWidensByTheBlanksAndNeverDropsColumns();
    void addItemSplitsTabsAndMovesRowsBelow();
    void removeItemRefusesFixedAndLastRows();
    void removeItemMovesEverythingBelowUp();
    void clearEmptiesTextsAndFormatsOnly();
    void setContentsIsOneReset();
    void bulkUpdateSendsOneResetOnly();
    void cellChangesAreReportedOncePerTurn();
    void fillStyleDecidesWhatTheCellSettersChange();
    void foreColorOverARange_data();
    void foreColorOverARange();
    void currentCellAndSelection();
    void cursorFollowsAShrinkingGrid();
    void rowDataKeepsNumbersAndValues();
    void alignmentThatApplies();
    void mergedRange_data();
    void mergedRange();
    void rowHeights();
    void generalAlignmentPutsNumbersRight();

    // view
    void viewWidthsComeFromTwips();
    void fixedRowsAndColumnsStayOutOfTheBody();
    void rowsInsertedAboveTheBodyKeepTheFixedRowsHidden();
    void topRowScrollsAndRefusesFixedAndPastEnd();
    void rowIsVisible();
    void clickMovesTheCurrentCell();
    void shiftClickExtendsTheSelection();
    void rightClickReportsButLeavesTheCell();
    void clickOnAFixedRowLeavesTheCell();
    void doubleClickIsOneClickAndOneDoubleClick();
    void keyboardMovesAndSkipsHiddenColumns();
    void focusSignals();
    void viewFontIsTheGridFont();
    void cellRectIsTheCurrentCell();
    void paintsCellColoursAndFixedCells();
    void largeFillStaysConsistent();
    void viewRowHeightsFollowTheModel();
    void scrollBarsPaintTheSameInBands_data();
    void scrollBarsPaintTheSameInBands();
    void keptScrollBarsPaintAsTheStyle_data();
    void keptScrollBarsPaintAsTheStyle();
    void gridPaintsTheSameInItsStyle();
    void cellPicturesPaintAsTheCellsDo_data();
    void cellPicturesPaintAsTheCellsDo();
    void firstPaintOfAFreshListIsThePlainPaint_data();
    void firstPaintOfAFreshListIsThePlainPaint();
    void gridLinesAreTheLinesThePenDraws_data();
    void gridLinesAreTheLinesThePenDraws();

private:
    static void fill(FlexGridModel &g, int rows, int cols)
    {
        g.setRows(rows);
        g.setCols(cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                g.setTextMatrix(r, c, QStringLiteral("%1,%2").arg(r).arg(c));
    }
    static QPoint cellCentre(FlexGridView &v, int row, int col)
    {
        return v.visualRect(v.grid()->index(row, col)).center();
    }
    static void showView(FlexGridView &v, int w = 400, int h = 200)
    {
        v.resize(w, h);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
    }
};

// ---------------------------------------------------------------------------------------------------------------
// Model

void TstFlexGrid::newGridHasTheFlexDefaults()
{
    FlexGridModel g;
    QCOMPARE(g.Rows(), 2);
    QCOMPARE(g.Cols(), 2);
    QCOMPARE(g.FixedRows(), 1);
    QCOMPARE(g.FixedCols(), 1);
    QCOMPARE(g.Row(), 1);
    QCOMPARE(g.Col(), 1);
    QCOMPARE(g.ColWidth(0), FlexGridModel::kDefaultColWidth);
    QCOMPARE(g.ColAlignment(1), int(flexAlignGeneral));
    QCOMPARE(g.MergeCells(), int(flexMergeNever));
    QCOMPARE(g.RowData(1), qint64(0));
    QCOMPARE(g.rowCount(), 2);
    QCOMPARE(g.columnCount(), 2);
}

void TstFlexGrid::resizingKeepsEachTextInItsCell()
{
    FlexGridModel g;
    fill(g, 4, 3);
    g.setCols(5); // the row stride changes: every text must stay at its row and column
    QCOMPARE(g.TextMatrix(3, 2), QStringLiteral("3,2"));
    QCOMPARE(g.TextMatrix(2, 0), QStringLiteral("2,0"));
    QCOMPARE(g.TextMatrix(3, 4), QString());
    g.setCols(2);
    QCOMPARE(g.TextMatrix(3, 1), QStringLiteral("3,1"));
    QCOMPARE(g.TextMatrix(3, 2), QString());
    g.setRows(2);
    g.setRows(4);
    QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("1,1"));
    QCOMPARE(g.TextMatrix(3, 1), QString()); // rows cut off come back empty
    QCOMPARE(g.data(g.index(1, 0)).toString(), QStringLiteral("1,0"));
}

void TstFlexGrid::shapeChangesBelowTheFixedCountsAreRefused()
{
    FlexGridModel g;
    g.setRows(5);
    QVERIFY(g.setFixedRows(2));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setRows"));
    QVERIFY(!g.setRows(1));
    QCOMPARE(g.Rows(), 5);
    QVERIFY(g.setRows(2)); // cut to the header rows
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setFixedRows"));
    QVERIFY(!g.setFixedRows(3));
    QCOMPARE(g.FixedRows(), 2);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setFixedCols"));
    QVERIFY(!g.setFixedCols(3));
    QVERIFY(g.setFixedCols(0));
    QVERIFY(g.setFixedRows(0));
    QVERIFY(g.setRows(0));
    QVERIFY(g.setCols(0));
    QCOMPARE(g.rowCount(), 0);
}

void TstFlexGrid::outOfRangeCellsReadEmptyAndRefuseWrites()
{
    FlexGridModel g;
    QCOMPARE(g.TextMatrix(2, 0), QString());
    QCOMPARE(g.TextMatrix(-1, 0), QString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setTextMatrix"));
    QVERIFY(!g.setTextMatrix(0, 2, "x"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setRow"));
    QVERIFY(!g.setRow(2));
    QCOMPARE(g.Row(), 1);
}

void TstFlexGrid::formatString_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QList<int>>("alignments");

    QTest::newRow("three signs") << "<序   |^选择|>金额     " << QStringList{"序", "选择", "金额"}
                                 << QList<int>{flexAlignLeftCenter, flexAlignCenterCenter, flexAlignRightCenter};
    QTest::newRow("no sign is general") << "序  |<票据编号|" << QStringList{"序", "票据编号", ""}
                                        << QList<int>{flexAlignGeneral, flexAlignLeftCenter, flexAlignGeneral};
    QTest::newRow("inner blanks stay") << "<项  目   |^单位" << QStringList{"项  目", "单位"}
                                       << QList<int>{flexAlignLeftCenter, flexAlignCenterCenter};
    QTest::newRow("trailing empty fields")
        << "^序|查看||" << QStringList{"序", "查看", "", ""}
        << QList<int>{flexAlignCenterCenter, flexAlignGeneral, flexAlignGeneral, flexAlignGeneral};
}

void TstFlexGrid::formatString()
{
    QFETCH(QString, format);
    QFETCH(QStringList, headings);
    QFETCH(QList<int>, alignments);

    FlexGridModel g;
    g.setCols(1);
    g.setFixedCols(0);
    g.setFormatString(format);
    QCOMPARE(g.Cols(), int(headings.size()));
    QCOMPARE(g.FormatString(), format);
    for (int c = 0; c < headings.size(); ++c) {
        QCOMPARE(g.TextMatrix(0, c), headings.at(c));
        QCOMPARE(g.ColAlignment(c), alignments.at(c));
        QCOMPARE(g.FixedAlignment(c), alignments.at(c));
        QVERIFY(g.ColWidth(c) > 0);
    }
}

void TstFlexGrid::formatStringWidensByTheBlanksAndNeverDropsColumns()
{
    FlexGridModel g;
    g.setCols(6);
    g.setTextMatrix(1, 5, "kept");
    g.setFormatString("<名称|<名称          |>x");
    QCOMPARE(g.Cols(), 6); // the grid gains columns from a format string, it never loses any
    QCOMPARE(g.TextMatrix(1, 5), QStringLiteral("kept"));
    QVERIFY(g.ColWidth(1) > g.ColWidth(0)); // the trailing blanks widen the column
    QCOMPARE(g.TextMatrix(0, 1), QStringLiteral("名称"));
    const int expected = qRound(g.textWidthTwips(QStringLiteral("名称          "))) + 120;
    QVERIFY2(qAbs(g.ColWidth(1) - expected) <= 1, qPrintable(QString::number(g.ColWidth(1))));
}

void TstFlexGrid::addItemSplitsTabsAndMovesRowsBelow()
{
    FlexGridModel g;
    g.setCols(3);
    g.setRows(1);
    QVERIFY(g.AddItem("a\tb\tc\textra"));
    QVERIFY(g.AddItem("z"));
    QCOMPARE(g.Rows(), 3);
    QCOMPARE(g.TextMatrix(1, 2), QStringLiteral("c"));
    QCOMPARE(g.TextMatrix(2, 0), QStringLiteral("z"));
    QCOMPARE(g.TextMatrix(2, 1), QString());

    g.setRowData(2, 7);
    g.setCellBackColor(2, 1, Qt::red);
    QSignalSpy inserted(&g, &QAbstractItemModel::rowsInserted);
    QVERIFY(g.AddItem("m\tn", 1));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(g.TextMatrix(1, 0), QStringLiteral("m"));
    QCOMPARE(g.TextMatrix(2, 0), QStringLiteral("a"));
    QCOMPARE(g.TextMatrix(3, 0), QStringLiteral("z"));
    QCOMPARE(g.RowData(3), qint64(7));
    QCOMPARE(g.CellBackColor(3, 1), QColor(Qt::red));
    QVERIFY(!g.CellBackColor(2, 1).isValid());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("AddItem"));
    QVERIFY(!g.AddItem("x", 9));
}

void TstFlexGrid::removeItemRefusesFixedAndLastRows()
{
    FlexGridModel g;
    g.setRows(3);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RemoveItem"));
    QVERIFY(!g.RemoveItem(0));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RemoveItem"));
    QVERIFY(!g.RemoveItem(3));
    QVERIFY(g.RemoveItem(1));
    // One row is left below the heading: the grid cannot remove it, the caller cuts to the heading instead.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RemoveItem"));
    QVERIFY(!g.RemoveItem(1));
    QCOMPARE(g.Rows(), 2);
}

void TstFlexGrid::removeItemMovesEverythingBelowUp()
{
    FlexGridModel g;
    fill(g, 5, 2);
    for (int r = 1; r < 5; ++r)
        g.setRowData(r, r * 10);
    g.setCellFontBold(3, 1, true);
    g.setCellForeColor(2, 1, Qt::blue);
    g.setRow(4);
    QVERIFY(g.RemoveItem(2));
    QCOMPARE(g.Rows(), 4);
    QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("3,1"));
    QCOMPARE(g.TextMatrix(3, 1), QStringLiteral("4,1"));
    QCOMPARE(g.RowData(2), qint64(30));
    QVERIFY(g.CellFontBold(2, 1));
    QVERIFY(!g.CellFontBold(3, 1));
    QVERIFY(!g.CellForeColor(2, 1).isValid()); // the removed row's format went with it
    QCOMPARE(g.Row(), 3);                      // the current row was past the end
}

void TstFlexGrid::clearEmptiesTextsAndFormatsOnly()
{
    FlexGridModel g;
    fill(g, 3, 3);
    g.setColWidth(1, 2000);
    g.setRowData(2, 5);
    g.setCellBackColor(2, 2, Qt::green);
    g.Clear();
    QCOMPARE(g.Rows(), 3);
    QCOMPARE(g.TextMatrix(0, 0), QString());
    QCOMPARE(g.TextMatrix(2, 2), QString());
    QVERIFY(!g.CellBackColor(2, 2).isValid());
    QCOMPARE(g.ColWidth(1), 2000);
    QCOMPARE(g.RowData(2), qint64(5));
}

void TstFlexGrid::setContentsIsOneReset()
{
    FlexGridModel g;
    g.setFixedRows(1);
    g.setRowData(1, 9);
    g.setColWidth(0, 500);
    QSignalSpy resets(&g, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&g, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&g, &QAbstractItemModel::dataChanged);
    g.setContents(3, 2, {"h0", "h1", "a", "b", "c", "d"});
    QCoreApplication::processEvents();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("d"));
    QCOMPARE(g.RowData(1), qint64(0));
    QCOMPARE(g.ColWidth(0), 500); // column settings stay
    QCOMPARE(g.FixedRows(), 1);

    g.setContents(0, 0, {});
    QCOMPARE(g.FixedRows(), 0);
    QCOMPARE(g.FixedCols(), 0);
}

void TstFlexGrid::bulkUpdateSendsOneResetOnly()
{
    FlexGridModel g;
    QSignalSpy resets(&g, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&g, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&g, &QAbstractItemModel::dataChanged);
    QSignalSpy widths(&g, &FlexGridModel::colGeometryChanged);
    {
        FlexGridModel::BulkUpdate outer(g);
        g.setRows(1);
        {
            FlexGridModel::BulkUpdate inner(g);
            for (int i = 0; i < 50; ++i)
                g.AddItem(QString::number(i));
        }
        QCOMPARE(resets.count(), 0); // the inner one does not end the reset
        g.setTextMatrix(5, 1, "x");
        g.setColWidth(1, 3000);
    }
    QCoreApplication::processEvents();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(widths.count(), 0);
    QCOMPARE(g.Rows(), 51);
    QCOMPARE(g.TextMatrix(50, 0), QStringLiteral("49"));
    QCOMPARE(g.TextMatrix(5, 1), QStringLiteral("x"));
    QCOMPARE(g.ColWidth(1), 3000);
}

void TstFlexGrid::cellChangesAreReportedOncePerTurn()
{
    FlexGridModel g;
    fill(g, 10, 4);
    QCoreApplication::processEvents();
    QSignalSpy changed(&g, &QAbstractItemModel::dataChanged);
    g.setTextMatrix(2, 1, "a");
    g.setTextMatrix(7, 3, "b");
    g.setCellBackColor(4, 0, Qt::yellow);
    g.setTextMatrix(7, 3, "b"); // no change
    QCOMPARE(changed.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
    const QModelIndex tl = changed.at(0).at(0).value<QModelIndex>();
    const QModelIndex br = changed.at(0).at(1).value<QModelIndex>();
    QCOMPARE(QRect(QPoint(tl.column(), tl.row()), QPoint(br.column(), br.row())), QRect(QPoint(0, 2), QPoint(3, 7)));

    // A pending change is reported before rows go away, and never past the new end.
    g.setTextMatrix(9, 1, "late");
    g.setRows(5);
    QCoreApplication::processEvents();
    for (const auto &args : changed) {
        QVERIFY(args.at(1).value<QModelIndex>().row() < 10);
        QVERIFY(args.at(1).value<QModelIndex>().isValid());
    }
}

void TstFlexGrid::fillStyleDecidesWhatTheCellSettersChange()
{
    FlexGridModel g;
    fill(g, 5, 5);
    g.setRow(1);
    g.setCol(1);
    g.setRowSel(3);
    g.setColSel(2);
    g.setCellBackColor(Qt::cyan); // single: the current cell only
    QCOMPARE(g.CellBackColor(1, 1), QColor(Qt::cyan));
    QVERIFY(!g.CellBackColor(3, 2).isValid());

    g.setFillStyle(flexFillRepeat);
    g.setCellFontBold(true);
    g.setText("same");
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c) {
            QVERIFY(g.CellFontBold(r, c));
            QCOMPARE(g.TextMatrix(r, c), QStringLiteral("same"));
        }
    QVERIFY(!g.CellFontBold(4, 2));
    QCOMPARE(g.TextMatrix(1, 3), QStringLiteral("1,3"));

    // Setting a colour back to the default drops the cell's format.
    g.setCellBackColor(1, 1, QColor());
    QVERIFY(!g.CellBackColor(1, 1).isValid());
}

void TstFlexGrid::foreColorOverARange_data()
{
    QTest::addColumn<QRect>("corners"); // x = columns, y = rows; the second corner may come first
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("one cell") << QRect(QPoint(2, 3), QPoint(2, 3)) << QColor(Qt::blue) << true;
    QTest::newRow("a column") << QRect(QPoint(3, 1), QPoint(3, 4)) << QColor(Qt::blue) << true;
    QTest::newRow("corners swapped") << QRect(QPoint(4, 4), QPoint(1, 2)) << QColor(Qt::red) << true;
    QTest::newRow("back to the default") << QRect(QPoint(1, 1), QPoint(4, 4)) << QColor() << true;
    QTest::newRow("past the last row") << QRect(QPoint(1, 1), QPoint(1, 5)) << QColor(Qt::blue) << false;
    QTest::newRow("before the first column") << QRect(QPoint(-1, 1), QPoint(1, 1)) << QColor(Qt::blue) << false;
}

void TstFlexGrid::foreColorOverARange()
{
    QFETCH(QRect, corners);
    QFETCH(QColor, color);
    QFETCH(bool, accepted);
    FlexGridModel g;
    fill(g, 5, 5);
    // A cell with a colour and a bold one beforehand: the range changes the colour only.
    g.setCellForeColor(2, 2, Qt::green);
    g.setCellFontBold(2, 2, true);
    g.setCellForeColor(4, 1, Qt::green);
    auto before = [&](int r, int c) { return (r == 2 && c == 2) || (r == 4 && c == 1) ? QColor(Qt::green) : QColor(); };
    QCoreApplication::processEvents();
    QSignalSpy changed(&g, &QAbstractItemModel::dataChanged);
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setCellForeColor"));
    QCOMPARE(g.setCellForeColor(corners.top(), corners.left(), corners.bottom(), corners.right(), color), accepted);

    const QRect range =
        QRect(QPoint(std::min(corners.left(), corners.right()), std::min(corners.top(), corners.bottom())),
              QPoint(std::max(corners.left(), corners.right()), std::max(corners.top(), corners.bottom())));
    for (int r = 0; r < g.Rows(); ++r)
        for (int c = 0; c < g.Cols(); ++c)
            QCOMPARE(g.CellForeColor(r, c), accepted && range.contains(c, r) ? color : before(r, c));
    QVERIFY(g.CellFontBold(2, 2));
    // One change for the whole range, reported on the next turn of the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(changed.size(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), g.index(range.top(), range.left()));
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), g.index(range.bottom(), range.right()));
    }
}

void TstFlexGrid::currentCellAndSelection()
{
    FlexGridModel g;
    fill(g, 6, 6);
    g.setRow(4);
    g.setCol(3);
    g.setRowSel(1);
    g.setColSel(5);
    QCOMPARE(g.selectionRect(), QRect(QPoint(3, 1), QPoint(5, 4)));
    QCOMPARE(g.Text(), QStringLiteral("4,3"));
    g.setRow(2); // moving the current cell collapses the selection onto it
    QCOMPARE(g.RowSel(), 2);
    QCOMPARE(g.ColSel(), 5);
    g.setCol(0); // fixed cells can be made current from code
    QCOMPARE(g.selectionRect(), QRect(0, 2, 1, 1));
    QVERIFY(!g.setRowSel(6));
}

void TstFlexGrid::cursorFollowsAShrinkingGrid()
{
    FlexGridModel g;
    fill(g, 8, 8);
    g.setRow(7);
    g.setCol(7);
    g.setRows(1); // cut to the heading: the current row becomes the heading
    g.setCols(3);
    QCOMPARE(g.Row(), 0);
    QCOMPARE(g.Col(), 2);
    g.setContents(4, 1, {});
    QCOMPARE(g.Col(), 0);
}

void TstFlexGrid::rowDataKeepsNumbersAndValues()
{
    FlexGridModel g;
    g.setRows(3);
    g.setRowData(1, Q_INT64_C(5000000000));
    g.setRowData(2, QVariant(QStringLiteral("12")));
    QCOMPARE(g.RowData(1), Q_INT64_C(5000000000));
    QCOMPARE(g.RowData(2), qint64(12));
    QCOMPARE(g.RowDataValue(2).toString(), QStringLiteral("12"));
    QCOMPARE(g.RowData(9), qint64(0));
}

void TstFlexGrid::alignmentThatApplies()
{
    FlexGridModel g;
    fill(g, 3, 3);
    g.setColAlignment(2, flexAlignRightCenter);
    g.setFixedAlignment(2, flexAlignCenterCenter);
    QCOMPARE(g.CellAlignment(1, 2), int(flexAlignRightCenter));
    QCOMPARE(g.CellAlignment(0, 2), int(flexAlignCenterCenter)); // a fixed row
    g.setFixedAlignment(0, flexAlignLeftTop);
    QCOMPARE(g.CellAlignment(2, 0), int(flexAlignLeftTop)); // a fixed column
    g.setCellAlignment(1, 2, flexAlignCenterCenter);
    QCOMPARE(g.CellAlignment(1, 2), int(flexAlignCenterCenter));
    QCOMPARE(g.CellAlignment(2, 2), int(flexAlignRightCenter));
    QVERIFY(!g.setColAlignment(2, 10));
    QCOMPARE(g.data(g.index(1, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignHCenter | Qt::AlignVCenter);
}

void TstFlexGrid::mergedRange_data()
{
    // Grid of 6 rows x 3 columns, 1 fixed row; column texts top to bottom given per column.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("col0");
    QTest::addColumn<QStringList>("col1");
    QTest::addColumn<bool>("mergeCols");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QRect>("expected");

    const QStringList abcd{"h", "a", "a", "a", "b", "b"};
    const QStringList other{"h", "x", "x", "y", "y", "y"};
    QTest::newRow("never") << int(flexMergeNever) << abcd << other << true << 2 << 0 << QRect(0, 2, 1, 1);
    QTest::newRow("free run") << int(flexMergeFree) << abcd << other << true << 2 << 0 << QRect(0, 1, 1, 3);
    QTest::newRow("free, column not set")
        << int(flexMergeFree) << abcd << other << false << 2 << 0 << QRect(0, 2, 1, 1);
    QTest::newRow("empty never merges") << int(flexMergeFree) << QStringList{"h", "", "", "", "b", "b"} << other << true
                                        << 2 << 0 << QRect(0, 2, 1, 1);
    QTest::newRow("not into the fixed row") << int(flexMergeFree) << QStringList{"a", "a", "a", "c", "d", "e"} << other
                                            << true << 1 << 0 << QRect(0, 1, 1, 2);
    // Restricted columns: column 1 merges only where column 0 merges too.
    QTest::newRow("restrict columns splits")
        << int(flexMergeRestrictColumns) << abcd << other << true << 3 << 1 << QRect(1, 3, 1, 1);
    QTest::newRow("restrict columns follows")
        << int(flexMergeRestrictColumns) << abcd << other << true << 4 << 1 << QRect(1, 4, 1, 2);
    QTest::newRow("free ignores the left column")
        << int(flexMergeFree) << abcd << other << true << 3 << 1 << QRect(1, 3, 1, 3);
}

void TstFlexGrid::mergedRange()
{
    QFETCH(int, mode);
    QFETCH(QStringList, col0);
    QFETCH(QStringList, col1);
    QFETCH(bool, mergeCols);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QRect, expected);

    FlexGridModel g;
    g.setRows(6);
    g.setCols(3);
    g.setFixedCols(0);
    for (int r = 0; r < 6; ++r) {
        g.setTextMatrix(r, 0, col0.at(r));
        g.setTextMatrix(r, 1, col1.at(r));
    }
    g.setMergeCells(mode);
    g.setMergeCol(0, mergeCols);
    g.setMergeCol(1, mergeCols);
    QCOMPARE(g.mergedRange(row, col, 0, 5, 0, 2), expected);
}

void TstFlexGrid::rowHeights()
{
    FlexGridModel g;
    g.setRows(4);
    const int def = g.defaultRowHeight();
    QVERIFY(def >= 150);
    QCOMPARE(g.RowHeight(2), def);
    g.setRowHeight(2, 600);
    QCOMPARE(g.RowHeight(2), 600);
    g.setRowHeightMin(def + 1000); // a minimum raises the default and the set heights alike
    QCOMPARE(g.RowHeight(1), def + 1000);
    QCOMPARE(g.RowHeight(2), def + 1000);
    g.setRowHeight(2, -1);
    g.setRowHeightMin(0);
    QCOMPARE(g.RowHeight(2), def);

    QFont big = g.Font();
    big.setPointSize(big.pointSize() > 0 ? big.pointSize() * 3 : 30);
    g.setFont(big);
    QVERIFY(g.defaultRowHeight() > def);
}

void TstFlexGrid::generalAlignmentPutsNumbersRight()
{
    QCOMPARE(flexAlignmentToQt(flexAlignGeneral, "12.50"), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(flexAlignmentToQt(flexAlignGeneral, "-3"), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(flexAlignmentToQt(flexAlignGeneral, "12a"), Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(flexAlignmentToQt(flexAlignGeneral, ""), Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(flexAlignmentToQt(flexAlignRightBottom, "x"), Qt::AlignRight | Qt::AlignBottom);
}

// ---------------------------------------------------------------------------------------------------------------
// View

void TstFlexGrid::viewWidthsComeFromTwips()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    g->setCols(4);
    g->setColWidth(1, 1500);
    g->setColWidth(2, 0);
    QCOMPARE(v.columnWidth(1), 100);
    QVERIFY(v.isColumnHidden(2));
    QCOMPARE(v.columnWidth(3), FlexGridModel::kDefaultColWidth / kTwipsPerPixel);
    g->setColWidth(2, 750);
    QVERIFY(!v.isColumnHidden(2));
    QCOMPARE(v.columnWidth(2), 50);

    g->setRowHeight(1, 450);
    QCOMPARE(v.rowHeight(1), 30);
}

void TstFlexGrid::fixedRowsAndColumnsStayOutOfTheBody()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 10, 5);
    g->setFixedRows(2);
    g->setFixedCols(2);
    g->setColWidth(0, 300);
    g->setColWidth(1, 450);
    g->setRowHeight(0, 300);
    g->setRowHeight(1, 450);
    showView(v);
    QVERIFY(v.isRowHidden(0) && v.isRowHidden(1) && !v.isRowHidden(2));
    QVERIFY(v.isColumnHidden(0) && v.isColumnHidden(1) && !v.isColumnHidden(2));
    QCOMPARE(v.horizontalHeader()->height(), 20 + 30);
    QCOMPARE(v.verticalHeader()->width(), 20 + 30);
    QCOMPARE(v.TopRow(), 2);

    g->setFixedRows(1);
    QVERIFY(!v.isRowHidden(1));
    QCOMPARE(v.horizontalHeader()->height(), 20);
    g->setFixedCols(0);
    QVERIFY(!v.isColumnHidden(0));
    QVERIFY(v.verticalHeader()->isHidden());
    g->setFixedRows(0);
    QVERIFY(v.horizontalHeader()->isHidden());
    QCOMPARE(v.TopRow(), 0);
}

void TstFlexGrid::rowsInsertedAboveTheBodyKeepTheFixedRowsHidden()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 3, 2);
    g->AddItem("new heading", 0);
    QVERIFY(v.isRowHidden(0));
    QVERIFY(!v.isRowHidden(1)); // the old heading moved into the body
    g->AddItem("at end");
    QVERIFY(!v.isRowHidden(4));
}

void TstFlexGrid::topRowScrollsAndRefusesFixedAndPastEnd()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 100, 3);
    showView(v);
    QCOMPARE(v.TopRow(), 1);
    QVERIFY(v.setTopRow(10));
    QCOMPARE(v.TopRow(), 10);
    QVERIFY(!v.RowIsVisible(9));
    QVERIFY(v.RowIsVisible(10));
    QVERIFY(!v.setTopRow(0));   // a fixed row
    QVERIFY(!v.setTopRow(100)); // past the end
    QCOMPARE(v.TopRow(), 10);
    // The grid scrolls only until the last row is in view.
    QVERIFY(v.setTopRow(99));
    QVERIFY(v.TopRow() < 99);
    QVERIFY(v.RowIsVisible(99));
    QCOMPARE(v.TopRow(), 1 + v.verticalScrollBar()->maximum());

    // Without fixed columns the row header is hidden; scrolling by top row works the same.
    g->setFixedCols(0);
    QVERIFY(v.verticalHeader()->isHidden());
    QVERIFY(v.setTopRow(20));
    QCOMPARE(v.TopRow(), 20);
    QVERIFY(v.RowIsVisible(20) && !v.RowIsVisible(19));
}

void TstFlexGrid::rowIsVisible()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 50, 2);
    showView(v, 300, 150);
    QVERIFY(v.RowIsVisible(0)); // the fixed row is always shown
    QVERIFY(v.RowIsVisible(1));
    QVERIFY(!v.RowIsVisible(49));
    QVERIFY(!v.RowIsVisible(50));
    // The row cut by the bottom edge counts as visible; the one after it does not.
    const int bottom = v.rowAt(v.viewport()->height() - 1);
    QVERIFY(bottom > 1);
    QVERIFY(v.RowIsVisible(bottom));
    QVERIFY(!v.RowIsVisible(bottom + 1));
}

void TstFlexGrid::clickMovesTheCurrentCell()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 10, 4);
    showView(v);
    QSignalSpy clicks(&v, &FlexGridView::Click);
    QSignalSpy downs(&v, &FlexGridView::MouseDown);
    QSignalSpy ups(&v, &FlexGridView::MouseUp);
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(v, 3, 2));
    QCOMPARE(g->Row(), 3);
    QCOMPARE(g->Col(), 2);
    QCOMPARE(v.MouseRow(), 3);
    QCOMPARE(v.MouseCol(), 2);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(downs.count(), 1);
    QCOMPARE(ups.count(), 1);
    QCOMPARE(ups.at(0).at(0).toInt(), 1);
    QCOMPARE(ups.at(0).at(1).toInt(), 0);
    // Positions are twips from the grid's corner.
    const QPoint inView = v.viewport()->mapTo(&v, cellCentre(v, 3, 2));
    QCOMPARE(ups.at(0).at(2).toDouble(), inView.x() * 15.0);
    QCOMPARE(ups.at(0).at(3).toDouble(), inView.y() * 15.0);
    QVERIFY(v.hasFocus());
}

void TstFlexGrid::shiftClickExtendsTheSelection()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 10, 4);
    showView(v);
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(v, 2, 1));
    QSignalSpy ups(&v, &FlexGridView::MouseUp);
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(v, 5, 3));
    QCOMPARE(g->Row(), 2);
    QCOMPARE(g->RowSel(), 5);
    QCOMPARE(g->ColSel(), 3);
    QCOMPARE(ups.at(0).at(1).toInt(), 1); // Shift
}

void TstFlexGrid::rightClickReportsButLeavesTheCell()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 10, 4);
    showView(v);
    g->setRow(2);
    QSignalSpy clicks(&v, &FlexGridView::Click);
    QSignalSpy ups(&v, &FlexGridView::MouseUp);
    QTest::mouseClick(v.viewport(), Qt::RightButton, Qt::ControlModifier, cellCentre(v, 5, 2));
    QCOMPARE(g->Row(), 2);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(ups.count(), 1);
    QCOMPARE(ups.at(0).at(0).toInt(), 2);
    QCOMPARE(ups.at(0).at(1).toInt(), 2); // Ctrl
}

void TstFlexGrid::clickOnAFixedRowLeavesTheCell()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 10, 4);
    showView(v);
    g->setRow(4);
    g->setCol(2);
    QSignalSpy clicks(&v, &FlexGridView::Click);
    QHeaderView *header = v.horizontalHeader();
    const QPoint inHeader(header->sectionViewportPosition(2) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, inHeader);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(v.MouseRow(), 0);
    QCOMPARE(v.MouseCol(), 2);
    QCOMPARE(g->Row(), 4);
    // The fixed column, row 3.
    QHeaderView *side = v.verticalHeader();
    QTest::mouseClick(side->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, side->sectionViewportPosition(3) + 3));
    QCOMPARE(v.MouseRow(), 3);
    QCOMPARE(v.MouseCol(), 0);
    QCOMPARE(g->Row(), 4);
    QCOMPARE(clicks.count(), 2);
}

void TstFlexGrid::doubleClickIsOneClickAndOneDoubleClick()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 10, 4);
    showView(v);
    QSignalSpy clicks(&v, &FlexGridView::Click);
    QSignalSpy doubles(&v, &FlexGridView::DblClick);
    QSignalSpy ups(&v, &FlexGridView::MouseUp);
    const QPoint p = cellCentre(v, 4, 1);
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(v.viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(ups.count(), 2);
    QCOMPARE(g->Row(), 4);
    // The next single click is a click again.
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(v, 5, 1), 500);
    QCOMPARE(clicks.count(), 2);
}

void TstFlexGrid::keyboardMovesAndSkipsHiddenColumns()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 5, 5);
    g->setColWidth(2, 0);
    showView(v);
    v.setFocus();
    g->setRow(1);
    g->setCol(1);
    QTest::keyClick(&v, Qt::Key_Right);
    QCOMPARE(g->Col(), 3);
    QTest::keyClick(&v, Qt::Key_Left);
    QCOMPARE(g->Col(), 1);
    QTest::keyClick(&v, Qt::Key_Left); // column 0 is fixed
    QCOMPARE(g->Col(), 1);
    QTest::keyClick(&v, Qt::Key_Up); // row 0 is fixed
    QCOMPARE(g->Row(), 1);
    QTest::keyClick(&v, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&v, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(g->Row(), 1);
    QCOMPARE(g->RowSel(), 3);
    QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g->Row(), 4);
    QCOMPARE(g->Col(), 4);
    QCOMPARE(g->RowSel(), 4);
}

void TstFlexGrid::focusSignals()
{
    QWidget window;
    auto *v = new FlexGridView(&window);
    auto *other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    other->move(0, 250);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QSignalSpy got(v, &FlexGridView::GotFocus);
    QSignalSpy lost(v, &FlexGridView::LostFocus);
    v->setFocus();
    QTRY_COMPARE(got.count(), 1);
    other->setFocus();
    QTRY_COMPARE(lost.count(), 1);
}

void TstFlexGrid::viewFontIsTheGridFont()
{
    FlexGridView v;
    QFont f = v.font();
    f.setPointSize(17);
    v.setFont(f);
    QCOMPARE(v.grid()->Font().pointSize(), 17);
    QFont g = f;
    g.setPointSize(11);
    v.grid()->setFont(g);
    QCOMPARE(v.font().pointSize(), 11);

    // A grid shown later in a view gives the view its font.
    FlexGridModel shared;
    QFont s = f;
    s.setPointSize(13);
    shared.setFont(s);
    v.setGridModel(&shared);
    QCOMPARE(v.font().pointSize(), 13);
    v.setGridModel(nullptr);
    QCOMPARE(v.grid()->Font().pointSize(), 11);
}

void TstFlexGrid::cellRectIsTheCurrentCell()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 10, 4);
    showView(v);
    g->setRow(3);
    g->setCol(2);
    const QRect body = v.visualRect(g->index(3, 2));
    QCOMPARE(v.cellRect(), QRect(v.viewport()->mapTo(&v, body.topLeft()), body.size()));
    QCOMPARE(pixelsToTwips(v.cellRect().width()), body.width() * 15);
    g->setRow(0); // the heading
    QCOMPARE(v.cellRect().top(), v.horizontalHeader()->y());
    QCOMPARE(v.cellRect().height(), v.horizontalHeader()->height());
}

void TstFlexGrid::paintsCellColoursAndFixedCells()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 6, 4);
    g->setBackColor(Qt::white);
    g->setBackColorFixed(QColor(0x80, 0x80, 0x80));
    g->setCellBackColor(2, 2, QColor(0xD0, 0xFF, 0xFD));
    g->setMergeCells(flexMergeFree);
    g->setMergeCol(1, true);
    g->setTextMatrix(1, 1, "same");
    g->setTextMatrix(2, 1, "same");
    showView(v);
    QCoreApplication::processEvents();
    const QImage img = v.grab().toImage();
    auto colourAt = [&](QWidget *w, QPoint p) { return QColor(img.pixel(w->mapTo(&v, p))); };
    const QRect tinted = v.visualRect(g->index(2, 2));
    QCOMPARE(colourAt(v.viewport(), tinted.topLeft() + QPoint(2, 2)), QColor(0xD0, 0xFF, 0xFD));
    const QRect plain = v.visualRect(g->index(3, 3));
    QCOMPARE(colourAt(v.viewport(), plain.topLeft() + QPoint(2, 2)), QColor(Qt::white));
    // Fixed cells are drawn grey, in the heading and in the fixed column.
    QCOMPARE(
        colourAt(v.horizontalHeader()->viewport(), QPoint(v.horizontalHeader()->sectionViewportPosition(2) + 2, 2)),
        QColor(0x80, 0x80, 0x80));
    QCOMPARE(colourAt(v.verticalHeader()->viewport(), QPoint(2, v.verticalHeader()->sectionViewportPosition(3) + 2)),
             QColor(0x80, 0x80, 0x80));
    // The merged run has no grid line between its two cells.
    const QRect upper = v.visualRect(g->index(1, 1));
    const QPoint lineBetween(upper.left() + 2, upper.bottom());
    QCOMPARE(colourAt(v.viewport(), lineBetween), QColor(Qt::white));
    const QRect lower = v.visualRect(g->index(2, 1));
    QVERIFY(colourAt(v.viewport(), QPoint(lower.left() + 2, lower.bottom())) != QColor(Qt::white));
}

void TstFlexGrid::largeFillStaysConsistent()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    showView(v);
    const int rows = 20000, cols = 6;
    QList<QString> texts(qsizetype(rows) * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            texts[qsizetype(r) * cols + c] = QString::number(r * 100 + c);
    g->setRows(10);
    g->setRowHeight(5, 600);
    g->setContents(rows, cols, texts);
    QCOMPARE(v.model()->rowCount(), rows);
    QVERIFY(v.isRowHidden(0));
    QVERIFY(!v.isRowHidden(1));
    QCOMPARE(v.rowHeight(5), twipsToPixels(g->defaultRowHeight())); // row heights start afresh
    QCOMPARE(v.TopRow(), 1);
    QVERIFY(v.setTopRow(15000));
    QCOMPARE(v.TopRow(), 15000);
    QCOMPARE(g->TextMatrix(15000, 3), QStringLiteral("1500003"));
}

// The view sets only the heights of the rows that have their own and puts back those it set before; through
// rows removed and added above them, refills, a fixed row given back and a new minimum, every row of the view is
// as high as the model says.
void TstFlexGrid::viewRowHeightsFollowTheModel()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    showView(v);
    fill(*g, 12, 3);
    auto matches = [&]() -> bool {
        for (int r = g->FixedRows(); r < g->Rows(); ++r)
            if (v.rowHeight(r) != twipsToPixels(g->RowHeight(r))) {
                qWarning("row %d: view %d, model %d", r, v.rowHeight(r), twipsToPixels(g->RowHeight(r)));
                return false;
            }
        return true;
    };
    const int tall = g->defaultRowHeight() * 3;
    g->setRowHeight(4, tall);
    g->setRowHeight(8, tall / 2);
    QVERIFY(matches());
    QVERIFY(g->RemoveItem(2)); // the tall rows move up to 3 and 7
    QCOMPARE(g->RowHeight(3), tall);
    QVERIFY(matches());
    QVERIFY(g->AddItem(QStringLiteral("a\tb"), 1));
    QVERIFY(g->AddItem(QStringLiteral("c\td"), 1)); // and down to 5 and 9
    QCOMPARE(g->RowHeight(9), tall / 2);
    QVERIFY(matches());
    {
        FlexGridModel::BulkUpdate bulk(*g); // a refill: the rows start at the default, but the one set in it
        g->setContents(30, 3, QList<QString>(90, QStringLiteral("x")));
        g->setRowHeight(20, tall);
    }
    QVERIFY(matches());
    QCOMPARE(v.rowHeight(9), twipsToPixels(g->defaultRowHeight()));
    g->setRowHeight(6, tall);
    g->setRowHeightMin(g->defaultRowHeight() * 2); // every row as high as the minimum at least
    QVERIFY(matches());
    g->setRowHeight(6, -1);
    g->setRowHeightMin(0);
    QVERIFY(matches());
    g->setFixedRows(3);
    g->setRowHeight(2, -1);
    g->setFixedRows(1); // rows 1 and 2 are shown again, at the model's heights
    QVERIFY(matches());
    g->setContents(30, 3, QList<QString>(90, QStringLiteral("y")));
    QVERIFY(matches());
}

// A grid's tall scroll bar paints in bands; it looks exactly as the style paints it whole, at either end, with a
// part of it pressed or not, smoothed or not, on screens of more pixels too (drawn whole where bands would not
// come out the same). Drawn straight on a painter of the picture: the
// painter stands on a device of that many pixels, as on such a screen (a widget rendered into a picture of twice
// the pixels is painted scaled, and the style draws it whole).
void TstFlexGrid::scrollBarsPaintTheSameInBands_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("at");      // value out of 0..1000
    QTest::addColumn<int>("pressed"); // the part pressed, a QStyle::SubControl
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("smooth"); // the painter antialiased
    const int none = QStyle::SC_None, handle = QStyle::SC_ScrollBarSlider, up = QStyle::SC_ScrollBarSubLine,
              down = QStyle::SC_ScrollBarAddLine;
    QTest::newRow("tall, at the top") << int(Qt::Vertical) << 700 << 0 << none << 1.0 << false;
    QTest::newRow("tall, midway, pressed") << int(Qt::Vertical) << 613 << 457 << handle << 1.0 << false;
    // The handle's outline lies a pixel beyond its place, here in the band above the handle's.
    QTest::newRow("tall, the handle's edge at a band's") << int(Qt::Vertical) << 685 << 355 << none << 1.0 << false;
    QTest::newRow("tall, up arrow pressed") << int(Qt::Vertical) << 685 << 0 << up << 1.0 << false;
    QTest::newRow("tall, at the end, twice the pixels") << int(Qt::Vertical) << 590 << 1000 << none << 2.0 << false;
    QTest::newRow("tall, midway, pressed, twice the pixels")
        << int(Qt::Vertical) << 685 << 457 << handle << 2.0 << false;
    QTest::newRow("tall, down arrow pressed, twice the pixels")
        << int(Qt::Vertical) << 685 << 1000 << down << 2.0 << false;
    QTest::newRow("short") << int(Qt::Vertical) << 60 << 500 << none << 1.0 << false;
    QTest::newRow("wide (drawn whole)") << int(Qt::Horizontal) << 560 << 300 << none << 1.0 << false;
    QTest::newRow("tall, smoothed") << int(Qt::Vertical) << 685 << 457 << none << 1.0 << true;
    QTest::newRow("tall, twice the pixels, smoothed") << int(Qt::Vertical) << 685 << 457 << none << 2.0 << true;
    QTest::newRow("tall, half as many pixels again") << int(Qt::Vertical) << 685 << 457 << handle << 1.5 << false;
    QTest::newRow("tall, a quarter more pixels") << int(Qt::Vertical) << 685 << 457 << none << 1.25 << false;
    QTest::newRow("tall, three times the pixels") << int(Qt::Vertical) << 685 << 457 << none << 3.0 << false;
}

void TstFlexGrid::scrollBarsPaintTheSameInBands()
{
    QFETCH(int, orientation);
    QFETCH(int, length);
    QFETCH(int, at);
    QFETCH(int, pressed);
    QFETCH(qreal, ratio);
    QFETCH(bool, smooth);
    struct Bar : QScrollBar {
        using QScrollBar::initStyleOption;
        using QScrollBar::QScrollBar;
    } bar{static_cast<Qt::Orientation>(orientation)};
    bar.setRange(0, 1000);
    bar.setPageStep(37);
    bar.setValue(at);
    bar.resize(orientation == Qt::Vertical ? QSize(14, length) : QSize(length, 14));
    QStyleOptionSlider opt;
    bar.initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SubControl(pressed);
    if (pressed != QStyle::SC_None)
        opt.state |= QStyle::State_Sunken;
    auto picture = [&] {
        QImage img(bar.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(ratio);
        img.fill(Qt::magenta);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, smooth);
        bar.style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, &bar);
        return img;
    };
    const QImage whole = picture();
    PaintInGridStyle(&bar);
    QVERIFY(bar.style() != QApplication::style());
    const QImage banded = picture();
    QCOMPARE(banded.size(), whole.size());
    QVERIFY(banded == whole);

    FlexGridView v; // the grid's own bar paints in bands
    QCOMPARE(v.verticalScrollBar()->style(), bar.style());
}

// A bar painted as before is put in place from the picture kept of it; it looks exactly as the application's style
// paints it, wide or tall, at either end or midway, pressed or under the mouse, in other colours, on a screen of
// twice the pixels, moved, clipped, and after whatever changed between two paints.
void TstFlexGrid::keptScrollBarsPaintAsTheStyle_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("at");          // value out of 0..1000
    QTest::addColumn<QString>("handle");  // "", "pressed", "hovered"; "up …", "down …": the arrow button's
    QTest::addColumn<QString>("colours"); // "", "other", "translucent"
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("format");
    QTest::addColumn<QPoint>("moved");
    QTest::addColumn<bool>("clipped");
    QTest::addColumn<QString>("change"); // what changes before the second paint
    const int argb = QImage::Format_ARGB32_Premultiplied, rgb = QImage::Format_RGB32;
    const int wide = Qt::Horizontal, tall = Qt::Vertical;
    QTest::newRow("wide, at the start") << wide << 560 << 0 << ""
                                        << "" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("wide, midway") << wide << 560 << 500 << ""
                                  << "" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("wide, at the end") << wide << 560 << 1000 << ""
                                      << "" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("wide, pressed") << wide << 560 << 300 << "pressed"
                                   << "" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("wide, hovered") << wide << 560 << 300 << "hovered"
                                   << "" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("wide, other colours") << wide << 560 << 300 << ""
                                         << "other" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("wide, translucent colours") << wide << 560 << 300 << ""
                                               << "translucent" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("wide, twice the pixels") << wide << 560 << 700 << ""
                                            << "" << 2.0 << argb << QPoint(3, 5) << false << "";
    QTest::newRow("wide, moved, opaque canvas") << wide << 480 << 200 << ""
                                                << "" << 1.0 << rgb << QPoint(17, 9) << false << "";
    QTest::newRow("wide, clipped") << wide << 560 << 400 << ""
                                   << "" << 1.0 << argb << QPoint() << true << "";
    QTest::newRow("wide, range changes") << wide << 560 << 300 << ""
                                         << "" << 1.0 << argb << QPoint() << false << "range";
    QTest::newRow("wide, value changes") << wide << 560 << 300 << ""
                                         << "" << 1.0 << argb << QPoint() << false << "value";
    QTest::newRow("wide, colours change") << wide << 560 << 300 << ""
                                          << "" << 1.0 << argb << QPoint() << false << "colours";
    QTest::newRow("wide, pressed then") << wide << 560 << 300 << ""
                                        << "" << 1.0 << argb << QPoint() << false << "pressed";
    QTest::newRow("wide, hovered then") << wide << 560 << 300 << ""
                                        << "" << 1.0 << argb << QPoint() << false << "hovered";
    QTest::newRow("wide, widened") << wide << 560 << 300 << ""
                                   << "" << 1.0 << argb << QPoint() << false << "size";
    QTest::newRow("tall, at the top") << tall << 700 << 0 << ""
                                      << "" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("tall, at the end, pressed") << tall << 613 << 1000 << "pressed"
                                               << "" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("tall, pressed then") << tall << 613 << 457 << ""
                                        << "" << 1.0 << argb << QPoint() << false << "pressed";
    QTest::newRow("tall, hovered, other colours") << tall << 613 << 457 << "hovered"
                                                  << "other" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("tall, up arrow pressed") << tall << 685 << 457 << "up pressed"
                                            << "" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("tall, down arrow pressed") << tall << 685 << 457 << "down pressed"
                                              << "" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("tall, up arrow hovered") << tall << 685 << 457 << "up hovered"
                                            << "" << 1.0 << argb << QPoint() << false << "";
    QTest::newRow("tall, down arrow hovered, twice the pixels") << tall << 685 << 1000 << "down hovered"
                                                                << "" << 2.0 << argb << QPoint() << false << "";
    QTest::newRow("tall, twice the pixels, moved") << tall << 590 << 1000 << ""
                                                   << "" << 2.0 << rgb << QPoint(7, 2) << false << "";
    QTest::newRow("tall, range changes") << tall << 700 << 500 << ""
                                         << "" << 1.0 << argb << QPoint() << false << "range";
    QTest::newRow("tall, clipped") << tall << 700 << 500 << ""
                                   << "" << 1.0 << argb << QPoint() << true << "";
    QTest::newRow("short") << tall << 60 << 500 << ""
                           << "" << 1.0 << argb << QPoint() << false << "value";
}

void TstFlexGrid::keptScrollBarsPaintAsTheStyle()
{
    QFETCH(int, orientation);
    QFETCH(int, length);
    QFETCH(int, at);
    QFETCH(QString, handle);
    QFETCH(QString, colours);
    QFETCH(qreal, ratio);
    QFETCH(int, format);
    QFETCH(QPoint, moved);
    QFETCH(bool, clipped);
    QFETCH(QString, change);
    // Two bars alike, one in the application's style and one in the grids'; each change is made to both.
    QScrollBar plainBar{static_cast<Qt::Orientation>(orientation)}, keptBar{static_cast<Qt::Orientation>(orientation)};
    PaintInGridStyle(&keptBar);
    QVERIFY(keptBar.style() != QApplication::style());
    auto both = [&](const std::function<void(QScrollBar &)> &f) {
        f(plainBar);
        f(keptBar);
    };
    both([&](QScrollBar &bar) {
        bar.setAttribute(Qt::WA_Hover);
        bar.setRange(0, 1000);
        bar.setPageStep(37);
        bar.setValue(at);
        bar.resize(orientation == Qt::Vertical ? QSize(14, length) : QSize(length, 14));
    });
    auto recolour = [&](const QString &how) {
        both([&](QScrollBar &bar) {
            QPalette pal = bar.palette();
            const int alpha = how == QLatin1String("translucent") ? 120 : 255;
            pal.setColor(QPalette::Window, QColor(0x30, 0x60, 0x90, alpha));
            pal.setColor(QPalette::Button, QColor(0xE0, 0xA0, 0x40, alpha));
            pal.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20, alpha));
            pal.setColor(QPalette::Highlight, QColor(0x10, 0xC0, 0x30, alpha));
            bar.setPalette(pal);
        });
    };
    if (!colours.isEmpty())
        recolour(colours);
    auto handleState = [&](const QString &how) {
        both([&](QScrollBar &bar) {
            QStyleOptionSlider opt;
            opt.initFrom(&bar);
            opt.orientation = bar.orientation();
            opt.minimum = bar.minimum();
            opt.maximum = bar.maximum();
            opt.sliderPosition = opt.sliderValue = bar.value();
            opt.pageStep = bar.pageStep();
            opt.singleStep = bar.singleStep();
            const QStyle::SubControl part = how.startsWith(QLatin1String("up "))     ? QStyle::SC_ScrollBarSubLine
                                            : how.startsWith(QLatin1String("down ")) ? QStyle::SC_ScrollBarAddLine
                                                                                     : QStyle::SC_ScrollBarSlider;
            const QPoint on = bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, &bar).center();
            if (how.endsWith(QLatin1String("pressed"))) {
                QTest::mousePress(&bar, Qt::LeftButton, {}, on);
            } else if (how.endsWith(QLatin1String("hovered"))) {
                // The mouse over the handle, as the bar tracks it.
                bar.setAttribute(Qt::WA_UnderMouse);
                QHoverEvent enter(QEvent::HoverEnter, on, bar.mapToGlobal(on), QPoint(-1, -1));
                QCoreApplication::sendEvent(&bar, &enter);
                QHoverEvent move(QEvent::HoverMove, on, bar.mapToGlobal(on), on);
                QCoreApplication::sendEvent(&bar, &move);
            }
        });
    };
    handleState(handle);
    // The bar painted by its paint event into a canvas of another colour, moved; all of it or its top-left quarter.
    auto picture = [&](QScrollBar &bar) {
        QImage img((bar.size() + QSize(2 * moved.x(), 2 * moved.y())) * ratio, QImage::Format(format));
        img.setDevicePixelRatio(ratio);
        img.fill(Qt::magenta);
        bar.render(&img, moved, clipped ? QRegion(QRect(QPoint(0, 0), bar.size() / 2)) : QRegion(bar.rect()));
        return img;
    };
    const QImage plain = picture(plainBar);
    QVERIFY(picture(keptBar) == plain); // drawn and kept
    QVERIFY(picture(keptBar) == plain); // put in place from the picture kept
    if (change.isEmpty())
        return;
    if (change == QLatin1String("range"))
        both([](QScrollBar &bar) { bar.setRange(0, 3000); });
    else if (change == QLatin1String("value"))
        both([&](QScrollBar &bar) { bar.setValue(at < 500 ? 900 : 100); });
    else if (change == QLatin1String("colours"))
        recolour(QStringLiteral("other"));
    else if (change == QLatin1String("pressed") || change == QLatin1String("hovered"))
        handleState(change);
    else if (change == QLatin1String("size"))
        both([](QScrollBar &bar) { bar.resize(bar.size() + QSize(40, 0)); });
    const QImage plainAfter = picture(plainBar);
    QVERIFY(plainAfter != plain); // the change shows
    QVERIFY(picture(keptBar) == plainAfter);
    QVERIFY(picture(keptBar) == plainAfter);
}

// The grid in its own style looks exactly as in the application's: plain, bold and italic cells in the grid's font
// and in another, colours, a merged run, the current cell with focus, a highlighted selection.
void TstFlexGrid::gridPaintsTheSameInItsStyle()
{
    FlexGridView v;
    FlexGridModel *g = v.grid();
    fill(*g, 300, 6);
    g->setFixedCols(1);
    g->setCellBackColor(3, 2, QColor(0xD0, 0xFF, 0xFD));
    g->setCellForeColor(4, 3, Qt::blue);
    g->setCellFontBold(5, 1, true);
    g->setCellFontItalic(6, 2, true);
    g->setMergeCells(flexMergeFree);
    g->setMergeCol(1, true);
    g->setTextMatrix(7, 1, "same");
    g->setTextMatrix(8, 1, "same");
    g->setRow(2);
    g->setCol(2);
    g->setRowSel(4);
    g->setColSel(3);
    showView(v, 420, 300);
    v.setFocus();
    QCoreApplication::processEvents();
    auto picture = [&] {
        QImage img(v.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::magenta);
        v.render(&img);
        return img;
    };
    for (const bool otherFont : {false, true}) {
        if (otherFont) {
            QFont f = g->Font();
            f.setPointSize(f.pointSize() + 3);
            f.setBold(true);
            g->setFont(f);
        }
        QVERIFY(v.style() != QApplication::style());
        const QImage own = picture();
        v.setStyle(nullptr);
        v.verticalScrollBar()->setStyle(nullptr);
        v.horizontalScrollBar()->setStyle(nullptr);
        QCOMPARE(v.style(), QApplication::style());
        const QImage plain = picture();
        QVERIFY2(own == plain, otherFont ? "another font" : "the grid's font");
        PaintInGridStyle(&v);
        PaintInGridStyle(v.verticalScrollBar());
        PaintInGridStyle(v.horizontalScrollBar());
    }
}

// Cells put in place from the pictures kept of them look exactly as cells laid out and drawn afresh: in fonts of
// other families, sizes and styles, in every alignment, with texts wider or taller than their cells (still cut at
// the cell), Chinese, accented and right-to-left texts, wrapped, bold and italic cells, coloured and half
// transparent backgrounds, merged runs, the selection and the focused current cell, the fixed rows and columns,
// moved, on canvases of either 32-bit format and on a pixmap; the first time and from the pictures kept.
void TstFlexGrid::cellPicturesPaintAsTheCellsDo_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("merged");
    QTest::addColumn<int>("rowTwips");   // 0: the default height
    QTest::addColumn<QString>("canvas"); // "argb", "rgb", "pixmap"
    QTest::addColumn<QPoint>("moved");
    QTest::newRow("grid's font") << QString() << 0 << false << false << false << false << 0 << "argb" << QPoint();
    QTest::newRow("serif, large") << "DejaVu Serif" << 14 << false << false << false << false << 0 << "argb"
                                  << QPoint();
    QTest::newRow("bold") << QString() << 0 << true << false << false << false << 0 << "rgb" << QPoint();
    QTest::newRow("italic, moved") << QString() << 11 << false << true << false << false << 0 << "argb"
                                   << QPoint(13, 7);
    QTest::newRow("Chinese font, on a pixmap")
        << "Noto Sans CJK SC" << 10 << false << false << false << false << 0 << "pixmap" << QPoint();
    QTest::newRow("mono, small") << "DejaVu Sans Mono" << 7 << false << false << false << false << 0 << "argb"
                                 << QPoint();
    QTest::newRow("wrapped, tall rows") << QString() << 0 << false << false << true << false << 700 << "argb"
                                        << QPoint();
    QTest::newRow("rows lower than the text")
        << "DejaVu Serif" << 16 << false << false << false << false << 180 << "argb" << QPoint();
    QTest::newRow("merged runs") << QString() << 0 << false << false << false << true << 0 << "argb" << QPoint();
    QTest::newRow("merged runs, serif, moved")
        << "DejaVu Serif" << 12 << false << true << false << true << 0 << "rgb" << QPoint(5, 3);
}

void TstFlexGrid::cellPicturesPaintAsTheCellsDo()
{
    QFETCH(QString, family);
    QFETCH(int, points);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, wrap);
    QFETCH(bool, merged);
    QFETCH(int, rowTwips);
    QFETCH(QString, canvas);
    QFETCH(QPoint, moved);
    const QStringList texts = {QStringLiteral("PJ01-00000001"),
                               QStringLiteral("1234.50"),
                               QStringLiteral("通用收款收据"),
                               QStringLiteral("a text far wider than its cell, 远远超过单元格宽度的文字"),
                               QString(),
                               QStringLiteral("ÄÉÖ jgpq ÅÇ"),
                               QStringLiteral("مرحبا بالعالم"),
                               QStringLiteral("50")};
    FlexGridView v;
    FlexGridModel *g = v.grid();
    const int cols = 11; // the fixed column, then one for each alignment
    g->setCols(cols);
    g->setRows(1 + 3 * int(texts.size()));
    g->setFixedCols(1);
    for (int c = 1; c < cols; ++c) {
        g->setColAlignment(c, c - 1);
        g->setColWidth(c, c % 3 == 0 ? 600 : 1300);
        g->setTextMatrix(0, c, QStringLiteral("列 %1").arg(c));
    }
    for (int r = 1; r < g->Rows(); ++r) {
        g->setTextMatrix(r, 0, QString::number(r));
        for (int c = 1; c < cols; ++c)
            g->setTextMatrix(r, c, texts.at((r + c) % texts.size()));
        if (rowTwips > 0)
            g->setRowHeight(r, rowTwips);
    }
    g->setWordWrap(wrap);
    if (!family.isEmpty() || points > 0 || bold || italic) {
        QFont f = g->Font();
        if (!family.isEmpty())
            f.setFamily(family);
        if (points > 0)
            f.setPointSize(points);
        f.setBold(bold);
        f.setItalic(italic);
        g->setFont(f);
    }
    g->setCellFontBold(2, 3, true);
    g->setCellFontItalic(3, 2, true);
    g->setCellFontBold(4, 4, true);
    g->setCellFontItalic(4, 4, true);
    g->setCellBackColor(2, 2, QColor(0xD0, 0xFF, 0xFD));
    g->setCellBackColor(5, 3, QColor(0x40, 0x80, 0xFF, 100)); // half transparent: drawn afresh
    g->setCellForeColor(3, 4, Qt::red);
    g->setCellForeColor(6, 5, QColor(0, 0, 255, 120));
    if (merged) {
        g->setMergeCells(flexMergeFree);
        g->setMergeCol(2, true);
        g->setMergeRow(4, true);
        for (int r = 2; r <= 5; ++r)
            g->setTextMatrix(r, 2, QStringLiteral("合并的文字 merged"));
        for (int c = 3; c <= 6; ++c)
            g->setTextMatrix(4, c, QStringLiteral("a run across the row 跨列"));
    }
    g->setRow(3);
    g->setCol(3);
    g->setRowSel(6);
    g->setColSel(5);
    g->setHighLight(flexHighlightAlways);
    showView(v, 700, 420);
    v.setFocus();
    QCoreApplication::processEvents();
    auto picture = [&] {
        const QSize size = v.size() + QSize(2 * moved.x(), 2 * moved.y());
        QImage img;
        if (canvas == QLatin1String("pixmap")) {
            QPixmap pm(size);
            pm.fill(Qt::magenta);
            v.render(&pm, moved);
            img = pm.toImage();
        } else {
            img = QImage(size,
                         canvas == QLatin1String("rgb") ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::magenta);
            v.render(&img, moved);
        }
        return img.convertToFormat(QImage::Format_ARGB32);
    };
    QVERIFY(v.keepsCellPictures());
    v.setKeepsCellPictures(false);
    const QImage drawn = picture();
    v.setKeepsCellPictures(true);
    QVERIFY(picture() == drawn); // painted, each cell noted
    QVERIFY(picture() == drawn); // painted again, and kept
    QVERIFY(picture() == drawn); // from the pictures kept
    // Scrolled down and across: other cells, some of their pictures kept already.
    v.setTopRow(9);
    v.horizontalScrollBar()->setValue(v.horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    v.setKeepsCellPictures(false);
    const QImage scrolled = picture();
    QVERIFY(scrolled != drawn);
    v.setKeepsCellPictures(true);
    QVERIFY(picture() == scrolled);
    QVERIFY(picture() == scrolled);
    QVERIFY(picture() == scrolled);
}

// A list painted for the first time (no pictures kept) looks exactly as painted the plain way, cell by cell with the
// painter saved and restored around each, and so does every paint after it: a report's columns of repeated texts
// (dates, names, amounts, whose pictures are kept at their first paint from the pixels just painted), each way of
// merging, colours, bold and italic cells, every alignment, a selection and the focused current cell, grid lines
// in an opaque and in a half transparent colour, wrapped texts, a view scrolled down and across with a part of a row
// and a column at its edges, fixed rows and columns; on canvases of either 32-bit format, a pixmap, moved, and
// painted in part.
void TstFlexGrid::firstPaintOfAFreshListIsThePlainPaint_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("canvas"); // "argb", "rgb", "pixmap", "moved", "part"
    const QStringList grids = {"report",         "report scrolled",   "merged freely",
                               "merged by rows", "merged by columns", "merged both ways",
                               "formats",        "wrapped",           "lines half transparent"};
    for (const QString &grid : grids)
        for (const char *canvas : {"argb", "rgb", "pixmap", "moved", "part"})
            QTest::newRow(qPrintable(grid + QLatin1String(", ") + QLatin1String(canvas))) << grid << canvas;
}

void TstFlexGrid::firstPaintOfAFreshListIsThePlainPaint()
{
    QFETCH(QString, grid);
    QFETCH(QString, canvas);
    FlexGridView v;
    FlexGridModel *g = v.grid();
    const QStringList names = {QStringLiteral("严轩勇"), QStringLiteral("何欣凤"), QStringLiteral("何然军")};
    const QStringList items = {QStringLiteral("水费"), QStringLiteral("物业管理费")};
    const int rows = 60, cols = 9;
    g->setCols(cols);
    g->setRows(rows);
    g->setFixedRows(grid == QLatin1String("formats") ? 2 : 1);
    g->setFixedCols(1);
    for (int c = 0; c < cols; ++c)
        g->setTextMatrix(0, c, QStringLiteral("列 %1").arg(c));
    for (int r = 1; r < rows; ++r) {
        g->setTextMatrix(r, 0, QString::number(r));
        g->setTextMatrix(r, 1, names.at(r / 2 % names.size()));                            // pairs
        g->setTextMatrix(r, 2, QStringLiteral("阳光花园%1栋1单元%2室").arg(r / 2).arg(r)); // unique
        g->setTextMatrix(r, 3, items.at(r % 2));
        g->setTextMatrix(r, 4, QString::number(20 + (r % 4) * 7.5, 'f', 2)); // a few amounts, again and again
        g->setTextMatrix(r, 5, r % 5 ? QString() : QStringLiteral("备注"));
        g->setTextMatrix(r, 6, QStringLiteral("2024-11-20"));
        g->setTextMatrix(r, 7, QStringLiteral("a text far wider than its cell, 远远超过单元格宽度的文字"));
        g->setTextMatrix(r, 8, r % 3 ? QStringLiteral("线上支付") : QStringLiteral("ÄÉÖ jgpq"));
    }
    g->setColAlignment(4, flexAlignRightCenter);
    g->setColAlignment(7, flexAlignRightCenter);
    g->setColAlignment(6, flexAlignCenterCenter);
    g->setColWidth(7, 900);
    QSize size(640, 397);
    if (grid == QLatin1String("report scrolled")) {
        size = QSize(450, 263);
    } else if (grid.startsWith(QLatin1String("merged"))) {
        g->setMergeCells(grid.endsWith(QLatin1String("freely"))       ? flexMergeFree
                         : grid.endsWith(QLatin1String("by rows"))    ? flexMergeRestrictRows
                         : grid.endsWith(QLatin1String("by columns")) ? flexMergeRestrictColumns
                                                                      : flexMergeRestrictAll);
        for (int c = 0; c < cols; ++c)
            g->setMergeCol(c, true);
        for (int r = 0; r < rows; ++r)
            g->setMergeRow(r, r % 3 == 0);
        for (int c = 4; c <= 6; ++c)
            g->setTextMatrix(9, c, QStringLiteral("跨列 across"));
    } else if (grid == QLatin1String("formats")) {
        for (int c = 1; c < cols; ++c)
            g->setColAlignment(c, (c * 4) % 9);
        g->setFixedAlignment(1, flexAlignRightBottom);
        g->setCellBackColor(3, 1, QColor(0xD0, 0xFF, 0xFD));
        g->setCellBackColor(5, 1, QColor(0x40, 0x80, 0xFF, 100)); // half transparent: drawn afresh
        g->setCellForeColor(4, 3, Qt::red);
        g->setCellFontBold(6, 6, true);
        g->setCellFontItalic(7, 6, true);
        g->setCellFontBold(8, 6, true);
        g->setCellFontItalic(8, 6, true);
        g->setCellBackColor(2, 0, Qt::green);
        g->setBackColorFixed(QColor(0xE0, 0xE0, 0xF0));
        g->setForeColorFixed(Qt::darkBlue);
        g->setGridColor(QColor(0x80, 0x20, 0x20));
        g->setRow(4);
        g->setCol(3);
        g->setRowSel(9);
        g->setColSel(6);
        g->setHighLight(flexHighlightAlways);
    } else if (grid == QLatin1String("wrapped")) {
        g->setWordWrap(true);
        for (int r = 1; r < rows; ++r)
            g->setRowHeight(r, r % 3 ? 600 : 200);
    } else if (grid == QLatin1String("lines half transparent")) {
        g->setGridColor(QColor(0, 0, 255, 120));
    }
    showView(v, size.width(), size.height());
    v.setFocus();
    if (grid == QLatin1String("report scrolled")) {
        v.setTopRow(23);
        v.horizontalScrollBar()->setValue(v.horizontalScrollBar()->maximum() / 2 + 7);
    }
    QCoreApplication::processEvents();
    auto picture = [&] {
        const QPoint moved = canvas == QLatin1String("moved") ? QPoint(11, 6) : QPoint();
        const QSize size = v.size() + QSize(2 * moved.x(), 2 * moved.y());
        QImage img;
        if (canvas == QLatin1String("pixmap")) {
            QPixmap pm(size);
            pm.fill(Qt::magenta);
            v.render(&pm);
            img = pm.toImage();
        } else {
            img = QImage(size,
                         canvas == QLatin1String("rgb") ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::magenta);
            if (canvas == QLatin1String("part")) // a part of the body that cuts rows and columns
                v.render(&img, QPoint(), QRegion(v.viewport()->geometry().adjusted(37, 29, -61, -45)));
            else
                v.render(&img, moved);
        }
        return img.convertToFormat(QImage::Format_ARGB32);
    };
    v.setKeepsCellPictures(false);
    const QImage plain = picture();
    v.setKeepsCellPictures(true);
    FlexGridView::forgetKeptPictures();
    QVERIFY(picture() == plain); // the first paint
    QVERIFY(picture() == plain); // painted again: pictures kept
    QVERIFY(picture() == plain); // from the pictures kept
}

// A grid line, filled or drawn, has exactly the pixels the pen gives: down, across, either way round, moved, on a
// screen of twice the pixels, half transparent, antialiased.
void TstFlexGrid::gridLinesAreTheLinesThePenDraws_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPoint>("moved");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("antialiased");
    const QColor grey(0xC0, 0xC0, 0xC0);
    QTest::newRow("down") << QPoint(10, 3) << QPoint(10, 40) << QPoint() << 1.0 << grey << false;
    QTest::newRow("across") << QPoint(2, 17) << QPoint(55, 17) << QPoint() << 1.0 << grey << false;
    QTest::newRow("upwards") << QPoint(7, 40) << QPoint(7, 0) << QPoint() << 1.0 << grey << false;
    QTest::newRow("one pixel") << QPoint(5, 5) << QPoint(5, 5) << QPoint() << 1.0 << grey << false;
    QTest::newRow("moved") << QPoint(0, 9) << QPoint(30, 9) << QPoint(13, -4) << 1.0 << grey << false;
    QTest::newRow("twice the pixels") << QPoint(10, 3) << QPoint(10, 30) << QPoint(1, 1) << 2.0 << grey << false;
    QTest::newRow("half transparent") << QPoint(3, 3) << QPoint(3, 30) << QPoint() << 1.0 << QColor(0, 0, 255, 128)
                                      << false;
    QTest::newRow("antialiased") << QPoint(3, 12) << QPoint(40, 12) << QPoint() << 1.0 << grey << true;
    QTest::newRow("slanting") << QPoint(3, 3) << QPoint(40, 30) << QPoint() << 1.0 << grey << false;
}

void TstFlexGrid::gridLinesAreTheLinesThePenDraws()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QPoint, moved);
    QFETCH(qreal, ratio);
    QFETCH(QColor, color);
    QFETCH(bool, antialiased);
    auto picture = [&](bool byPen) {
        QImage img(QSize(64, 48) * ratio, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(ratio);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, antialiased);
        p.translate(moved);
        if (byPen) {
            p.setPen(color);
            p.drawLine(from, to);
        } else {
            DrawGridLine(&p, from, to, color);
        }
        return img;
    };
    const QImage byPen = picture(true);
    QVERIFY(byPen != QImage(byPen.size(), byPen.format())); // something is drawn
    QVERIFY(picture(false) == byPen);
}

QTEST_MAIN(TstFlexGrid)
#include "tst_flexgrid.moc"

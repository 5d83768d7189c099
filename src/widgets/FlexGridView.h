#pragma once
// FlexGridView shows a FlexGridModel: fixed rows and columns stay in place like headers, merged runs are drawn as
// one cell, and mouse and keyboard move the model's current cell.

#include "FlexGrid.h"

#include <QTableView>

// What the mouse-wheel scrolling needs of a grid; the grid view implements it, tests use a fake.
class GridScrollTarget {
public:
    virtual ~GridScrollTarget() = default;
    virtual int TopRow() const = 0;
    // Makes row the first row shown below the fixed rows, as far as the grid can scroll. Refused (false) for a
    // fixed row or a row past the end.
    virtual bool setTopRow(int row) = 0;
    virtual int Rows() const = 0;
    virtual bool RowIsVisible(int row) const = 0;
};

class FlexGridDelegate;
class FlexFixedRowsHeader;
class FlexFixedColsHeader;
class FlexFixedCorner;

class FlexGridView : public QTableView, public GridScrollTarget {
    Q_OBJECT
public:
    explicit FlexGridView(QWidget *parent = nullptr);
    ~FlexGridView() override;

    // The grid shown; the view creates its own. setGridModel shows another one (not owned; nullptr returns to
    // the view's own).
    FlexGridModel *grid() const { return m_grid; }
    void setGridModel(FlexGridModel *model);

    // GridScrollTarget. A row is visible when any part of it is inside the view; fixed rows always are.
    int TopRow() const override;
    bool setTopRow(int row) override;
    int Rows() const override { return m_grid->Rows(); }
    bool RowIsVisible(int row) const override;

    // The current cell, as in the model.
    int Row() const { return m_grid->Row(); }
    int Col() const { return m_grid->Col(); }
    bool setRow(int row) { return m_grid->setRow(row); }
    bool setCol(int col) { return m_grid->setCol(col); }

    // The cell under the mouse at the last mouse event, -1 outside every cell.
    int MouseRow() const { return m_mouseRow; }
    int MouseCol() const { return m_mouseCol; }

    // The current cell's rectangle in this widget's pixels.
    QRect cellRect() const;

    // Painting on or off, for changes of many cells.
    void setRedraw(bool redraw);

    // Free text that windows hand to each other through the grid.
    QString Tag() const { return m_tag; }
    void setTag(const QString &tag) { m_tag = tag; }

    // Mouse position in twips relative to the grid's top-left corner.
    QPointF twipsAt(const QPoint &widgetPos) const;

    // Cells put their background and text in place from pictures kept of cells painted before (the default), or
    // lay out and draw their text each time; the pixels are the same.
    bool keepsCellPictures() const { return m_keepsCellPictures; }
    void setKeepsCellPictures(bool keep);
    // Lets go of every picture the grids keep of their cells and bars: the next paint draws them all afresh, as it
    // would a list never shown before.
    static void forgetKeptPictures();

signals:
    // A left press on a cell below the fixed rows and right of the fixed columns makes it the current cell (with
    // Shift it extends the selection to it; dragging extends it too); presses elsewhere and with other buttons
    // leave the current cell. Every press reports MouseDown and MouseUp, a left one then Click; a double click
    // reports DblClick and no second Click. button: 1 left, 2 right, 4 middle; shift: 1 Shift, 2 Ctrl, 4 Alt;
    // x, y in twips.
    void MouseDown(int button, int shift, double x, double y);
    void MouseUp(int button, int shift, double x, double y);
    void Click();
    void DblClick();
    void GotFocus();
    void LostFocus();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    friend class FlexGridDelegate;
    template <typename>
    friend class FlexFixedArea;
    friend class FlexFixedHeader;
    friend class FlexFixedRowsHeader;
    friend class FlexFixedColsHeader;
    friend class FlexFixedCorner;

    void attach(FlexGridModel *model);
    void syncAll();
    void syncColumn(int col);
    void syncColumns();
    void syncRows(int row);
    // Gives the row's header section the model's height for it, and notes whether that is other than the default.
    void setSectionHeight(int row);
    void shiftSizedRows(int first, int count);
    void syncFixed();
    void repaintAll();
    void scrollToCurrent();
    // Mouse handling shared by the body and the fixed areas; row/col are -1 outside cells.
    void cellMousePress(QMouseEvent *event, int row, int col, QWidget *source);
    void cellMouseMove(QMouseEvent *event, int row, int col);
    void cellMouseRelease(QMouseEvent *event, int row, int col, QWidget *source);
    void cellMouseDoubleClick(QMouseEvent *event, int row, int col, QWidget *source);
    int fixedRowsHeight() const; // pixels
    int fixedColsWidth() const;  // pixels
    int fixedRowAt(int y) const; // y from the top of the fixed-row area, -1 outside
    int fixedColAt(int x) const;
    int fixedRowTop(int row) const;
    int fixedColLeft(int col) const;
    int bodyRowAt(int y) const;
    int bodyColAt(int x) const;
    bool highlightOn() const;

    FlexGridModel *m_own = nullptr;
    FlexGridModel *m_grid = nullptr;
    QList<QMetaObject::Connection> m_connections;
    FlexGridDelegate *m_delegate = nullptr;
    FlexFixedRowsHeader *m_rowsHeader = nullptr;
    FlexFixedColsHeader *m_colsHeader = nullptr;
    FlexFixedCorner *m_corner = nullptr;
    int m_mouseRow = -1;
    int m_mouseCol = -1;
    bool m_dragging = false;
    bool m_afterDoubleClick = false;
    bool m_redraw = true;
    bool m_syncingFont = false;
    bool m_keepsCellPictures = true;
    QString m_tag;
    // The body rows whose header sections this view gave a size other than the default.
    QList<int> m_sizedRows;
    // Visible part of the body during one paint, for merged runs.
    int m_paintRowLo = 0, m_paintRowHi = -1, m_paintColLo = 0, m_paintColHi = -1;
};

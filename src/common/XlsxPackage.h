#pragma once
// The user's workbook file as the Excel export writes it.
//
// XlsxTargetFile: the file behind the name the user gave (a symbolic link is followed), checked before anything
// is written (not read-only, not locked by another program, its folder writable); a new file is written beside
// it and renamed over it, keeping its mode, so that a failure never leaves it half-written.
//
// XlsxWorkbookPackage: an existing .xlsx (or .xlsm) package read with libzip and pugixml, every size checked
// against XlsxLimits before anything is allocated. Writing it again puts one sheet into the package and changes
// only what that needs ([Content_Types].xml, the workbook part and its relationships, the styles, the sheet
// list of docProps/app.xml, and the sheet's own part); every other member is copied as it is, compressed bytes
// and all, without being inflated.

#include "CheckedFileWrite.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// Upper bounds on what is read from a workbook file; settings of group "Excel" with generous defaults.
struct XlsxLimits {
    qint64 fileBytes = 0;     // Excel/MaxFileMegabytes: the whole file
    qint64 partBytes = 0;     // Excel/MaxPartMegabytes: one inflated part that is read
    qint64 inflatedBytes = 0; // Excel/MaxInflatedMegabytes: all parts read together
    qint64 members = 0;       // Excel/MaxMembers: members of the archive

    static XlsxLimits fromSettings();
};

class XlsxTargetFile {
public:
    XlsxTargetFile();
    ~XlsxTargetFile();
    // Resolves and checks the file; false with the message when it may not be written.
    bool prepare(const QString &path, QString *error);
    bool exists() const { return m_exists; }
    // The file that is written: the target of a symbolic link, else the given file.
    QString realPath() const { return m_real; }
    // A new, empty file of our own beside the real one (a CheckedFileWrite begun); empty with the message on
    // failure. Each is removed when this object goes, unless it was committed.
    QString newTempFile(QString *error);
    // Commits the written file through its CheckedFileWrite: the real file's mode (a new file the one the umask
    // gives), synced, renamed over the real file. On failure the written file is removed and the real file is as
    // it was.
    bool commit(const QString &written, QString *error);

private:
    QString m_given;
    QString m_real;
    bool m_exists = false;
    FileTarget m_checked;
    std::vector<std::unique_ptr<CheckedFileWrite>> m_writes;
};

// What a workbook is when it is no .xlsx package: the binary format of older Excel versions (also used for
// encrypted workbooks) starts with the signature of a compound file.
bool XlsxIsCompoundFile(const QString &path);

// One row of the export's sheet as it goes into the sheet part: the whole row element with its cells.
struct XlsxSheetRow {
    struct Cell {
        int col;            // 0-based
        qsizetype from, to; // the cell's element within bytes
    };
    int row = -1;                                              // 0-based
    std::vector<std::pair<QByteArray, QByteArray>> attributes; // of the row element besides its position
    QByteArray bytes;
    std::vector<Cell> cells; // in column order
};

// The rows of the export's sheet when it is written over an existing sheet: made one at a time as they are put
// into the sheet, so that the rows are never held together.
class XlsxSheetRows {
public:
    virtual ~XlsxSheetRows() = default;
    // Starts again at the first row; the elements are written with this prefix ("" or "x:").
    virtual void restart(const QByteArray &prefix) = 0;
    // The next row that has cells or a format of its own, in ascending order; false after the last one.
    virtual bool next(XlsxSheetRow *row) = 0;
};

class XlsxWorkbookPackage {
public:
    XlsxWorkbookPackage();
    ~XlsxWorkbookPackage();

    // Reads the package's directory and its workbook parts; false with one message naming displayName for a
    // file that is damaged, over a limit, or not a workbook.
    bool open(const QString &path, const QString &displayName, const XlsxLimits &limits, QString *error);

    // All sheets in their order (worksheets, chart sheets, ...).
    QStringList sheetNames() const;
    // The worksheet with exactly this name, or -1.
    int worksheetIndex(const QString &name) const;
    // What the cell formats of a sheet written for this workbook must be moved by: a format with index i in the
    // export's own workbook (i > 0) gets index i + shift here.
    int styleShift() const;

    // Writes the package into outPath, which then holds the workbook with the first worksheet of the workbook
    // at exportBook put in as sheetName: a new sheet after the last one, or, for an existing worksheet of that
    // name, the rectangle from A1 as large as its used range cleared and the export written over it. Over an
    // existing worksheet the export's rows come from rows, and only the columns and merged ranges of the sheet
    // at exportBook are taken.
    bool writeWithSheet(const QString &sheetName, const QString &exportBook, XlsxSheetRows *rows,
                        const QString &outPath, QString *error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

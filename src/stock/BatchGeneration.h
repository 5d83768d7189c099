#pragma once
// Batch generation of bill books: many books of one bill type for one manager group in one run, each with one
// blank bill per number. The window's inputs as typed, the checks that refuse a run before anything is
// written, the book and bill numbers of a run, and the run itself in one transaction.

#include "BillBooks.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

namespace BatchGeneration {

// How the books of a run are numbered (the option pair 票据本编号规则).
enum class Rule {
    None = -1,           // neither option chosen
    Serial = 0,          // 按流水号生成: prefix + a serial formatted with the typed mask
    FirstBillNumber = 1, // 按每本首张票据编号为编号: prefix + the book's first bill number
};

// The window's inputs, texts as typed.
struct Input {
    qint64 managerGroupId = 0;            // 管理人ID
    std::optional<CombinedBillType> type; // Combo1: the chosen type, none when nothing is chosen
    QString machine;                      // Combo2: the machine's 税控机编号; empty for "[无]" or nothing
    QString prefix;                       // Text6: 票据本编号字
    Rule rule = Rule::None;               // Option1
    QString firstSerial;                  // Text1(0): 票据本起始编号 (rule Serial)
    // Text1(1): 格式 (rule Serial)
    QString serialMask = QStringLiteral("00000000");
    QString billsPerBook;    // Text2: 每本份数
    QString firstBillNumber; // Text4: 票据起始号码
    QString bookCount;       // Text5: 本数
    QString lastBillNumber;  // Text3: 票据终止号码 (only required to be filled)
    QDate stockInDate;       // dtDate: 入库时间
};

// The input a refusal sends the focus to.
enum class Focus { Unchanged, Combo1, Combo2, Text2, Text4, Text3, Text5 };

// Why a run must not start, or why it failed: the message and how it is shown.
struct Refusal {
    QString message;
    bool information = false; // information box titled with the program's file name; else a plain OK box
    Focus focus = Focus::Unchanged;
};

// Upper bounds of one run, checked before any number of the run is built.
constexpr qint64 MaxBooksPerRun = 100000;
constexpr qint64 MaxBillsPerRun = 10000000;

// One book of a run.
struct Book {
    QString number;    // 入库单编号
    QString firstBill; // 起始编号
    QString lastBill;  // 终止编号
};

// The checks of 票据编号核对, in order; the first that fails is returned. Beside the window's eleven checks a
// run is refused when a count is zero or below or too large, when the first bill number or the first serial
// holds anything but digits, and when two books of the run would get the same number. The book numbers of the
// run are looked up in the database (check 11) with bound values.
std::optional<Refusal> Check(const QSqlDatabase &db, const Input &in);

// Progress of a run: called before book `book` (1 … count) is written.
using Progress = std::function<void(int book, int count)>;

// Runs the checks again and writes every book of the run with its bills in one transaction: all or nothing.
// Returns the refusal or the failure (nothing written), or nothing when every book was written.
std::optional<Refusal> Generate(const QSqlDatabase &db, const Input &in, const Progress &progress = {});

// --- the pieces the window shows ---

// num(x): the whole number with which a text begins (blanks skipped), as digits without leading zeros; "0" when
// the text does not begin with a digit. A sign or a decimal part is not read.
QString LeadingNumber(const QString &text);
// The serial proposed for rule Serial when a type is chosen: the number with which the greatest book number
// (in text order) begins, plus one; "1" when there is no book.
QString ProposedFirstSerial(const QSqlDatabase &db);
// 票据终止号码 as the window shows it when 本数 changes: 本数 × 每本份数 + 票据起始号码 - 1, zero-padded to the
// width of 票据起始号码 (at most 77 places). Empty when 票据起始号码 is empty after trimming.
QString LastBillNumber(const QString &billsPerBook, const QString &firstBillNumber, const QString &bookCount);
// A whole number (digits, no leading zeros) formatted with a mask of digit places: "0" shows a digit or a zero,
// "#" a digit or nothing, digits beyond the places go in front of the first place, any other character stands
// for itself. An empty mask gives the number as it is.
QString FormatWithMask(const QString &digits, const QString &mask);

// The texts of the progress label.
QString ProgressText(const QString &bookCountText, int book);

} // namespace BatchGeneration

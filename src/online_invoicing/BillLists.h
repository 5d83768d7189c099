#pragma once
// The bill choice of the online invoicing window's invoice panel: the bill types and custom formats, the books
// that the login department (and every department that shares its books with it) holds of a type, and the
// numbers of a book not yet used.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What a bill-type item stands for.
enum class OnlineBillKind {
    NumberedType = 1,   // a bill type whose bills carry numbers
    DialogNumbered = 2, // a custom format of the login department numbered by the custom bill dialog
    PreNumbered = 3,    // a custom format kept as pre-numbered stock in books
    UnnumberedType = 4, // a bill type whose bills carry no number
};

struct OnlineBillTypeItem {
    QString text; // code, a blank, name
    OnlineBillKind kind = OnlineBillKind::NumberedType;
};

// The bill types with 定额 = 0 by code, then the pre-numbered custom formats, then the login department's custom
// formats numbered by the dialog.
QList<OnlineBillTypeItem> LoadOnlineBillTypes(const QSqlDatabase &db, const QString &loginDepartmentCode);

// The words of an item split at every blank (two blanks in a row give an empty word, as the lists have always
// been read); word(item, 0) is the code.
QString ItemWord(const QString &item, int index);

// The items "book number, a blank, the type name's first word" of the open issue lines of books of the type that
// went to the login department, then those of every department the login department shares books with (blanks
// trimmed), in the order the sharing rows come. typeItem is the chosen bill-type item.
QStringList LoadOnlineHeldBillBooks(const QSqlDatabase &db, const QString &loginDepartmentCode,
                                    const QString &typeItem);

struct BillNumberItem {
    QString number; // 票据编号
    qint64 id = 0;  // 票据.ID
};
// The numbers of the book not yet issued nor voided, by number. bookItem is the chosen book item.
QList<BillNumberItem> LoadOnlineBillNumbers(const QSqlDatabase &db, const QString &bookItem);

#pragma once
// The exchange with the tax-control invoicing software, which prints paper VAT invoices: an XML import document
// written into a directory the software watches, and the result file it writes back. Also the small settings
// files of the VAT dialog (the interface configuration "<type name>.Cfg", the remembered type "ZPDYPJLX.INI" and
// the goods-code version "商品编码版本号.BBH"), the document numbering kept in 设置管理处, and the wait for the
// result, which polls on a timer so the window stays alive.
//
// Files: the settings files live in a folder the program may write (VatExchangeSettings::folder). The
// directories named in a ".Cfg" are Windows paths; a setting maps drive letters to local folders. File names are
// matched without regard to letter case. Text files are GBK with CR LF line ends. Every file is written whole
// or not at all, each write and the sync to the disk checked. The exchange directories are shared with the tax
// software: a symbolic link found there under the name of an exchange file is never followed.

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace VatTexts {
inline const QString ChooseType = QStringLiteral("请选择票据类型");
QString ConfigMissing(const QString &path);
inline const QString NoManualDirectory = QStringLiteral("您未设置手动导入目录，暂时无法进行手动导入票据信息");
inline const QString NoNumberingRule = QStringLiteral("未设置导出文件编号规则，请先设置规则。暂时无法导出文件");
QString NoGoodsCode(const QString &itemName);
inline const QString NoResponse = QStringLiteral("税控盘软件无反应，请确定开票软件是否正常\r\n\r\n是否要继续打印？");
inline const QString SwitchToManual = QStringLiteral("是否要转成手动导出模式？");
inline const QString ExportFailed = QStringLiteral("批量导出失败");
inline const QString EnterNumber = QStringLiteral("请输入票据编号");
inline const QString RetryPrint = QStringLiteral("是否继续尝试打印？");
inline const QString EnterVersion = QStringLiteral("请输入商品编码版本号");
// A document the software took but answered too late (or not at all): it may have printed.
QString MayHavePrinted(const QString &documentNumber);
// A symbolic link found under an exchange file's name: never written through or read.
QString LinkRefused(const QString &path);
// A result file that stayed empty, or whose first line never got its line end.
QString EmptyResult(const QString &path, const QString &documentNumber);
QString IncompleteResult(const QString &path, const QString &documentNumber);
// A result file whose bytes are not all GBK characters.
QString DamagedResult(const QString &path, const QString &documentNumber);
} // namespace VatTexts

// Settings of the exchange (user settings, group "VatExchange"):
//   Folder             the folder of the ".Cfg", INI and BBH files; default: the user's data folder
//   Drives             Windows drive letters mapped to local folders, "D:=/mnt/share;E:=/srv/tax"
//   ResultWaitSeconds  how long the automatic export waits for the result file (90)
struct VatExchangeSettings {
    QString folder;
    QMap<QString, QString> drives; // "D:" (upper case) -> local folder
    int resultWaitSeconds = 90;
    int pollMs = 250;

    static VatExchangeSettings load();
    static QString defaultFolder();
    // "D:=/a;e:=/b" -> {"D:": "/a", "E:": "/b"}; entries without a drive letter are skipped.
    static QMap<QString, QString> parseDrives(const QString &text);
};

// The file `name` in `dir`, whatever the letter case of its name: the exact name when it exists, else the
// first entry of the listing that matches without regard to case; empty when there is none.
QString FindFileNoCase(const QString &dir, const QString &name);

// The file `name` in a directory shared with the tax-control software, in any letter case of its Latin letters
// (the names this system exchanges have three: "TXT", "XML"): each spelling is looked up by its name, without
// following a link, so the directory, which may hold many thousands of files, is never listed. The path of the
// first spelling under which something stands (the exact name first; a link too, which the readers refuse);
// empty when there is none.
QString LookUpExchangeFile(const QString &dir, const QString &name);

// A Windows directory ("D:\税控\导入", "d:/x") as a local folder through the drive map. Nothing (with the
// message in *error) when the path names no drive or an unmapped one, or holds a part ".." or one beginning
// with ":". Folders below the drive are matched without regard to case where they exist.
std::optional<QString> MapWindowsDirectory(const QString &windowsPath, const QMap<QString, QString> &drives,
                                           QString *error);

// The fields of a ".Cfg" (or INI, BBH) text: read in GBK; a field ends at a comma or at the end of a line,
// leading blanks are skipped, a field in double quotes is taken without them. At most `maxFields`.
QStringList ReadVatFields(const QByteArray &bytes, int maxFields);
// The same from a file (capped at 64 KiB); nothing when it cannot be read.
std::optional<QStringList> ReadVatFieldsFile(const QString &path, int maxFields);

// Writes one line (GBK, CR LF) as the whole file, through a temporary file and a rename, or leaves the file as
// it was. The error text names the file and the reason (a full disk); a text GBK cannot hold is refused.
bool WriteVatLineFile(const QString &path, const QString &line, QString *error);

// The ".Cfg" file name of a bill-type name; nothing when the name is empty, holds "/", "\" or "..", or
// begins with ":".
std::optional<QString> VatConfigFileName(const QString &billTypeName);

// The directories of an interface configuration, as the ".Cfg" names them.
struct VatInterfaceConfig {
    QString importDir; // field 1: automatic import
    QString resultDir; // field 2: the software's results
    QString unused;    // field 3
    QString manualDir; // field 4: manual import
    int fieldCount = 0;
};
VatInterfaceConfig ParseVatInterfaceConfig(const QStringList &fields);

// The document number: the prefix as a whole number and the counter with at least eight digits.
QString VatDocumentNumber(qint32 prefix, qint32 counter);

// A document number taken for one showing of the dialog: the counter's value is read for the document and the
// row advanced by one, in one transaction, so two workstations never send the same number.
struct VatDocumentReservation {
    qint32 prefix = 0;
    qint32 counter = 0;
    QString number;
};
// Nothing, with the message in *error, when the row is missing, its prefix is Null or no whole number, its
// counter is Null, or the counter would pass 2,147,483,647. Database failures are given as messages too.
std::optional<VatDocumentReservation> ReserveVatDocumentNumber(const QSqlDatabase &db, const QString &billTypeCode,
                                                               QString *error);

// What the import document carries.
struct VatDocumentItem {
    QString name;     // Spmc
    QString model;    // Ggxh
    QString unit;     // Jldw
    QString quantity; // Sl, unchanged
    QString price;    // Dj, "0.000000"
    QString amount;   // Je, "0.00"
    QString rate;     // Slv, unchanged
    QString tax;      // (shown, not sent)
    QString code;     // Spbm
};
struct VatDocumentInput {
    QString number;       // Djh
    QStringList buyer;    // name, taxpayer number, address and telephone, bank and account, remark
    QString issuer;       // Fhr and Skr
    QString goodsVersion; // Spbmbbh
    QList<VatDocumentItem> items;
};
// The document as GBK bytes with CR LF line ends: 19 lines, 16 per item, 5 closing lines. Values are
// XML-escaped ("&", "<", ">"). Nothing, with a message naming the field, when a value holds CR, LF or another
// control character or a character GBK cannot hold.
std::optional<QByteArray> BuildVatImportDocument(const VatDocumentInput &input, QString *error);
// A decimal text rounded half away from zero to `decimals` places ("12.5" -> "12.500000"); any other text is
// returned as it stands.
QString FormatDecimalText(const QString &text, int decimals);

// Writes the document as `<number>.XML` into `dir`, under a temporary name first and then renamed, so the
// software never sees half a document. A symbolic link under that name is refused (and one put there meanwhile
// is replaced by the rename, never written through). Returns the path, or nothing with the message, naming the
// file, in *error; nothing is left under the name when a write fails.
std::optional<QString> WriteVatImportDocument(const QString &dir, const QString &number, const QByteArray &content,
                                              QString *error);

// Removes from `dir` the earlier import documents of this system (digits and ".XML", any case); other files stay.
void RemoveEarlierVatDocuments(const QString &dir);

// The result file of a document: "<number>_开票结果.txt".
QString VatResultFileName(const QString &documentNumber);

// The first line of a result file: pieces at "：", the third piece's items at "，"; item 1 the result code (a
// number; 0 is failure), item 3 the invoice number (trimmed).
struct VatResult {
    bool success = false;
    QString invoiceNumber;
};
std::optional<VatResult> ParseVatResultLine(const QString &line);
// The first line of result bytes (GBK), CR LF and trailing blanks dropped, taken only when the whole file decodes
// as GBK without a replacement. Nothing while the file is still being written (the first line has no line end
// yet, or the bytes end inside a double-byte character), and nothing with *damaged set when the bytes hold a
// sequence that is no GBK character anywhere in the file.
std::optional<QString> FirstLineOfVatResult(const QByteArray &bytes, bool *damaged = nullptr);

// The wait for the result file of one document. Polls on a timer (never blocking the thread) until the file is
// there, complete (the same at two polls, its first line with its line end) and its first line parses, or until
// the time is up on a monotonic clock. The document's file is looked up by its name (LookUpExchangeFile), the
// directory never listed. An empty file, a link, a file that is not all GBK, one that is not complete when the
// time is up or whose line does not parse is Unreadable, with the message. finished() comes once.
class VatResultWait : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Result, TimedOut, Unreadable };

    VatResultWait(QString resultDir, QString documentNumber, int waitSeconds, int pollMs, QObject *parent = nullptr);
    void start();
    bool isRunning() const { return m_timer.isActive(); }

    Outcome outcome() const { return m_outcome; }
    VatResult result() const { return m_result; }
    QString message() const { return m_message; }
    QString resultPath() const { return m_path; }

signals:
    void finished();

private:
    void poll();
    void finish(Outcome outcome);

    QString m_dir;
    QString m_number;
    qint64 m_limitMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_seen = false;
    QByteArray m_last; // the file as read at the last poll
    QString m_path;
    Outcome m_outcome = Outcome::TimedOut;
    VatResult m_result;
    QString m_message;
};

// A stand-in for the tax-control invoicing software, for trying paper VAT invoices on the demo database and for
// the tests: it watches the import directory for documents of this program ("<number>.XML"), takes each one
// (removes it) and writes "<number>_开票结果.txt" into the result directory, in GBK with CR LF, with a first line
// as the real software writes it: "开票结果：<number>：<code>，<text>，<invoice number>".
//
//   vat_standin --import DIR --result DIR [--first N] [--state FILE] [--mode MODE] [--delay MS]
//
// The invoice numbers rise from --first (or from the number kept in the --state file). MODE plays the answers
// the program must cope with: success (default), code0 and code00 (refused), silent (never takes a document),
// taken (takes it and never answers), stray (another ".txt" first), half (the result written in two parts,
// the second --delay ms after the first, 60 by default), empty (an empty result file, never filled), upper (the
// result file named in upper case), late (answers after --delay ms), crlf (trailing blanks and a second line).
//
// For the demo it also prepares the program's side: --map-drive "T:=DIR" maps that drive in the user settings
// when it is not mapped yet, and --install-config FILE copies an interface configuration into the program's
// settings folder when no file of that name is there.

#include "Base64Gbk.h"
#include "StandInCounter.h"
#include "VatExchange.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace {

struct Options {
    QString importDir;
    QString resultDir;
    QString state;
    QString mode = QStringLiteral("success");
    int delayMs = 0;
    qint64 next = 12345611;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray gbk(const QString &text)
{
    return StringToGbkBytes(text).value_or(text.toLatin1());
}

class StandIn : public QObject {
public:
    explicit StandIn(Options o) : m_o(std::move(o))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(100);
    }

private:
    void poll()
    {
        if (m_o.mode == QLatin1String("silent"))
            return;
        static const QRegularExpression ours(QStringLiteral("^(-?\\d+)\\.xml$"),
                                             QRegularExpression::CaseInsensitiveOption);
        const QStringList entries = QDir(m_o.importDir).entryList(QDir::Files, QDir::Name);
        for (const QString &e : entries) {
            const QRegularExpressionMatch m = ours.match(e);
            if (!m.hasMatch())
                continue;
            const QString number = m.captured(1);
            if (!QFile::remove(QDir(m_o.importDir).filePath(e)))
                continue;
            std::printf("vat_standin: took document %s\n", qPrintable(number));
            std::fflush(stdout);
            if (m_o.mode == QLatin1String("taken"))
                continue;
            QTimer::singleShot(m_o.mode == QLatin1String("late") ? m_o.delayMs : 0, this,
                               [this, number] { answer(number); });
        }
    }

    void answer(const QString &number)
    {
        const QString &mode = m_o.mode;
        QString name = number + QStringLiteral("_开票结果.txt");
        if (mode == QLatin1String("upper"))
            name = name.toUpper();
        const QString path = QDir(m_o.resultDir).filePath(name);
        QString line;
        if (mode == QLatin1String("code0") || mode == QLatin1String("code00")) {
            line = QStringLiteral("开票结果：%1：%2，开票失败，").arg(number, mode.mid(4));
        } else {
            const QString invoice = QStringLiteral("%1").arg(m_o.next, 8, 10, QLatin1Char('0'));
            ++m_o.next;
            WriteStandInNextNumber(m_o.state, m_o.next);
            line = QStringLiteral("开票结果：%1：1，开票成功，%2").arg(number, invoice);
            std::printf("vat_standin: document %s printed as invoice %s\n", qPrintable(number), qPrintable(invoice));
            std::fflush(stdout);
        }
        QByteArray bytes = gbk(line);
        if (mode == QLatin1String("crlf"))
            bytes += gbk(QStringLiteral("   \r\n第二行：其他内容\r\n"));
        else
            bytes += "\r\n";
        if (mode == QLatin1String("empty")) {
            writeFile(path, QByteArray());
        } else if (mode == QLatin1String("stray")) {
            writeFile(QDir(m_o.resultDir).filePath(QStringLiteral("其他单据_开票结果.txt")),
                      gbk(QStringLiteral("无关")));
            QTimer::singleShot(600, this, [path, bytes] { writeFile(path, bytes); });
        } else if (mode == QLatin1String("half")) {
            // The first part ends inside the invoice number: read at that moment it would give a wrong number.
            const qsizetype cut = bytes.size() - 5;
            writeFile(path, bytes.left(cut));
            QTimer::singleShot(m_o.delayMs > 0 ? m_o.delayMs : 60, this, [path, bytes, cut] {
                QFile f(path);
                if (f.open(QIODevice::Append))
                    f.write(bytes.mid(cut));
            });
        } else {
            writeFile(path, bytes);
        }
    }

    Options m_o;
    QTimer m_timer;
};

// The program's side of the demo exchange: its drive mapping and its interface configuration.
void prepareDemo(const QString &driveMapping, const QString &configFile)
{
    if (!driveMapping.isEmpty()) {
        const QMap<QString, QString> wanted = VatExchangeSettings::parseDrives(driveMapping);
        QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        const QString current = s.value(QStringLiteral("VatExchange/Drives")).toString();
        QMap<QString, QString> drives = VatExchangeSettings::parseDrives(current);
        QString text = current;
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            if (drives.contains(it.key()))
                continue;
            text += (text.isEmpty() ? QString() : QStringLiteral(";")) + it.key() + QLatin1Char('=') + it.value();
            std::printf("vat_standin: drive %s mapped to %s\n", qPrintable(it.key()), qPrintable(it.value()));
        }
        s.setValue(QStringLiteral("VatExchange/Drives"), text);
    }
    if (!configFile.isEmpty()) {
        const QString folder = VatExchangeSettings::load().folder;
        const QString name = QFileInfo(configFile).fileName();
        QDir().mkpath(folder);
        if (FindFileNoCase(folder, name).isEmpty() && QFile::copy(configFile, QDir(folder).filePath(name)))
            std::printf("vat_standin: %s installed in %s\n", qPrintable(name), qPrintable(folder));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program's names, so that its settings and data folder are found.
    QCoreApplication::setOrganizationName(QStringLiteral("TessoraMIS2011"));
    QCoreApplication::setApplicationName(QStringLiteral("TessoraMIS2011"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in tax-control invoicing program for the demo."));
    parser.addHelpOption();
    const QCommandLineOption importOption(QStringLiteral("import"), QStringLiteral("Watched import directory."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption resultOption(QStringLiteral("result"), QStringLiteral("Result directory."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption firstOption(QStringLiteral("first"), QStringLiteral("First invoice number."),
                                         QStringLiteral("N"), QStringLiteral("12345611"));
    const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("File that keeps the next number."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("How to answer."),
                                        QStringLiteral("MODE"), QStringLiteral("success"));
    const QCommandLineOption delayOption(QStringLiteral("delay"), QStringLiteral("Delay of a late answer (ms)."),
                                         QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption mapOption(QStringLiteral("map-drive"), QStringLiteral("Drive mapping to set up."),
                                       QStringLiteral("X:=DIR"));
    const QCommandLineOption configOption(QStringLiteral("install-config"),
                                          QStringLiteral("Interface configuration to install."),
                                          QStringLiteral("FILE"));
    parser.addOptions(
        {importOption, resultOption, firstOption, stateOption, modeOption, delayOption, mapOption, configOption});
    parser.process(app);

    Options o;
    o.importDir = parser.value(importOption);
    o.resultDir = parser.value(resultOption);
    o.state = parser.value(stateOption);
    o.mode = parser.value(modeOption);
    o.delayMs = parser.value(delayOption).toInt();
    o.next = ReadStandInNextNumber(o.state, parser.value(firstOption).toLongLong());
    if (o.importDir.isEmpty() || o.resultDir.isEmpty()) {
        std::fprintf(stderr, "vat_standin: --import and --result are needed\n");
        return 2;
    }
    prepareDemo(parser.value(mapOption), parser.value(configOption));
    QDir().mkpath(o.importDir);
    QDir().mkpath(o.resultDir);
    StandIn standIn(o);
    std::printf("vat_standin: watching %s\n", qPrintable(o.importDir));
    std::fflush(stdout);
    return app.exec();
}

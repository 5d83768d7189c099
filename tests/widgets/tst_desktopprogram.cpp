// The program the desktop opens a kind of file with, named as its menu entry names it (xdg-mime's answer read from
// the user's mimeapps.list in a home of the test's own).

#include "DesktopOpener.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestDesktopProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void programName_data();
    void programName();
    void spreadsheetWithoutProgramIsSaidInWords();

private:
    QTemporaryDir m_home;
    void write(const QString &path, const QByteArray &text)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(text);
    }
};

void TestDesktopProgram::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        QSKIP("xdg-mime is not installed (scripts/install-deps.sh installs xdg-utils)");
    QVERIFY(m_home.isValid());
    const QByteArray home = QFile::encodeName(m_home.path());
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CONFIG_DIRS", home + "/etc-xdg");
    qputenv("XDG_DATA_DIRS", home + "/usr-share");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    const QString apps = m_home.path() + QStringLiteral("/.local/share/applications/");
    write(apps + QStringLiteral("calc-zh.desktop"),
          "[Desktop Entry]\nType=Application\nName=Sheets\nName[zh_CN]=电子表格\nExec=true %f\n"
          "[Desktop Action new]\nName[zh_CN]=新建\n");
    write(apps + QStringLiteral("calc-en.desktop"), "[Desktop Entry]\nType=Application\nName=Sheets\nExec=true %f\n");
    write(m_home.path() + QStringLiteral("/.config/mimeapps.list"),
          "[Default Applications]\napplication/x-bills-test-zh=calc-zh.desktop\n"
          "application/x-bills-test-en=calc-en.desktop\napplication/x-bills-test-gone=missing.desktop\n");
}

void TestDesktopProgram::programName_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("name");
    QTest::newRow("Chinese name of the entry")
        << QStringLiteral("application/x-bills-test-zh") << QStringLiteral("电子表格");
    QTest::newRow("entry without a Chinese name")
        << QStringLiteral("application/x-bills-test-en") << QStringLiteral("Sheets");
    QTest::newRow("entry that is not installed") << QStringLiteral("application/x-bills-test-gone") << QString();
    QTest::newRow("no program for the type") << QStringLiteral("application/x-bills-test-none") << QString();
}

void TestDesktopProgram::programName()
{
    QFETCH(QString, mimeType);
    QFETCH(QString, name);
    QCOMPARE(DesktopProgramNameFor(mimeType), name);
}

void TestDesktopProgram::spreadsheetWithoutProgramIsSaidInWords()
{
    // This home names no program for workbooks.
    QCOMPARE(SpreadsheetProgramName(), QStringLiteral("表格程序"));
}

QTEST_MAIN(TestDesktopProgram)
#include "tst_desktopprogram.moc"

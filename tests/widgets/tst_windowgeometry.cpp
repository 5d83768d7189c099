// The window geometry check the window tests rely on: a laid-out window passes; a control outside its window,
// two siblings on top of each other and a control squeezed below its minimum size are each reported by name.

#include "WindowGeometry.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

class TstWindowGeometry : public QObject {
    Q_OBJECT

private slots:
    void laidOutWindowHasNoProblems();
    void controlOutsideItsWindowIsReported();
    void overlappingSiblingsAreReported();
    void squeezedControlIsReported();
    void hiddenControlsAreNotChecked();
    void pictureIsSavedUnderTheBuildFolder();
};

void TstWindowGeometry::laidOutWindowHasNoProblems()
{
    QWidget window;
    window.setObjectName(QStringLiteral("frmGood"));
    auto layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("票据编号")));
    layout->addWidget(new QLineEdit);
    auto combo = new QComboBox;
    combo->addItems({QStringLiteral("已使用未获取凭证"), QStringLiteral("未使用")});
    layout->addWidget(combo);
    layout->addWidget(new QPushButton(QStringLiteral("确定")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(windowGeometryProblems(&window), QStringList());
}

void TstWindowGeometry::controlOutsideItsWindowIsReported()
{
    QWidget window;
    window.setObjectName(QStringLiteral("frmOut"));
    window.resize(200, 100);
    auto button = new QPushButton(QStringLiteral("确定"), &window);
    button->setObjectName(QStringLiteral("Command1"));
    button->setGeometry(150, 10, 100, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList problems = windowGeometryProblems(&window);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().contains(QLatin1String("frmOut/Command1")), qPrintable(problems.first()));
    QVERIFY2(problems.first().contains(QLatin1String("outside")), qPrintable(problems.first()));
}

void TstWindowGeometry::overlappingSiblingsAreReported()
{
    QWidget window;
    window.setObjectName(QStringLiteral("frmOver"));
    window.resize(300, 200);
    auto frame = new QWidget(&window);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(0, 0, 300, 200);
    auto lower = new QWidget(frame);
    lower->setObjectName(QStringLiteral("Frame2"));
    lower->setGeometry(10, 100, 280, 90);
    auto panel = new QWidget(frame);
    panel->setObjectName(QStringLiteral("picLookup"));
    panel->setGeometry(10, 80, 200, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList problems = windowGeometryProblems(&window);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().contains(QLatin1String("frmOver/Frame1/Frame2")), qPrintable(problems.first()));
    QVERIFY2(problems.first().contains(QLatin1String("overlaps frmOver/Frame1/picLookup")),
             qPrintable(problems.first()));
}

void TstWindowGeometry::squeezedControlIsReported()
{
    QWidget window;
    window.setObjectName(QStringLiteral("frmSmall"));
    window.resize(300, 100);
    auto label = new QLabel(QStringLiteral("已使用未获取凭证"), &window);
    label->setGeometry(5, 5, 20, 20);
    auto button = new QPushButton(QStringLiteral("不打印票据"), &window);
    button->setObjectName(QStringLiteral("Command2"));
    button->setGeometry(5, 40, 30, 8);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList problems = windowGeometryProblems(&window);
    QCOMPARE(problems.size(), 2);
    QVERIFY2(problems.at(0).contains(QStringLiteral("QLabel\"已使用未获取凭证\"")), qPrintable(problems.at(0)));
    QVERIFY2(problems.at(1).contains(QLatin1String("frmSmall/Command2 is 30x8")), qPrintable(problems.at(1)));
}

void TstWindowGeometry::hiddenControlsAreNotChecked()
{
    QWidget window;
    window.resize(200, 100);
    auto a = new QPushButton(QStringLiteral("A"), &window);
    a->setGeometry(10, 10, 80, 30);
    auto b = new QPushButton(QStringLiteral("B"), &window);
    b->setGeometry(20, 20, 80, 30);
    b->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(windowGeometryProblems(&window), QStringList());
}

void TstWindowGeometry::pictureIsSavedUnderTheBuildFolder()
{
    QWidget window;
    window.resize(120, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString path = saveWindowPicture(&window, QStringLiteral("geometry/check"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("geometry_check.png"));
    QCOMPARE(QFileInfo(path).dir().dirName(), QStringLiteral("pictures"));
    QCOMPARE(QImage(path).size(), window.size() * window.devicePixelRatio());
}

QTEST_MAIN(TstWindowGeometry)
#include "tst_windowgeometry.moc"

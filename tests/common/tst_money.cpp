#include "Money.h"

#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(Money)

namespace {

Money m(const char *text)
{
    const auto v = Money::parse(QString::fromLatin1(text));
    if (!v)
        qFatal("bad test amount %s", text);
    return *v;
}

} // namespace

class TestMoney : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void fromVariant_data();
    void fromVariant();
    void formatTrimmed_data();
    void formatTrimmed();
    void format_data();
    void format();
    void rounded_data();
    void rounded();
    void times_data();
    void times();
    void dividedBy_data();
    void dividedBy();
    void val_data();
    void val();
    void valText_data();
    void valText();
};

void TestMoney::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("units");

    QTest::newRow("whole") << "1234" << true << qint64(12340000);
    QTest::newRow("decimals") << "1234.5" << true << qint64(12345000);
    QTest::newRow("negative") << "-1234.56" << true << qint64(-12345600);
    QTest::newRow("plus sign") << "+0.5" << true << qint64(5000);
    QTest::newRow("no integer part") << ".25" << true << qint64(2500);
    QTest::newRow("trailing point") << "5." << true << qint64(50000);
    QTest::newRow("surrounding blanks") << "  12.34\t" << true << qint64(123400);
    QTest::newRow("four decimals exact") << "0.0001" << true << qint64(1);
    QTest::newRow("fifth decimal 5 rounds up") << "1.00005" << true << qint64(10001);
    QTest::newRow("negative rounds away from zero") << "-1.00005" << true << qint64(-10001);
    QTest::newRow("only the fifth decimal counts") << "1.00004999" << true << qint64(10000);
    QTest::newRow("rounding carries") << "0.99995" << true << qint64(10000);
    QTest::newRow("many digits, exact") << "123456789012.3456" << true << qint64(1234567890123456);
    QTest::newRow("largest") << "922337203685477.5807" << true << std::numeric_limits<qint64>::max();

    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("letters") << "abc" << false << qint64(0);
    QTest::newRow("trailing letters") << "12abc" << false << qint64(0);
    QTest::newRow("grouping comma") << "1,234" << false << qint64(0);
    QTest::newRow("two points") << "1.2.3" << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("sign only") << "-" << false << qint64(0);
    QTest::newRow("point only") << "." << false << qint64(0);
    QTest::newRow("too large") << "922337203685477.5808" << false << qint64(0);
    QTest::newRow("far too large") << "123456789012345678901234567890123" << false << qint64(0);
}

void TestMoney::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, units);
    const std::optional<Money> v = Money::parse(text);
    QCOMPARE(v.has_value(), valid);
    if (valid)
        QCOMPARE(v->units(), units);
}

void TestMoney::fromVariant_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<qint64>("units");

    QTest::newRow("int") << QVariant(12) << qint64(120000);
    QTest::newRow("negative long long") << QVariant(qlonglong(-3000000000LL)) << qint64(-30000000000000LL);
    QTest::newRow("double") << QVariant(12.345) << qint64(123450);
    QTest::newRow("double off by binary error") << QVariant(0.1 + 0.2) << qint64(3000);
    QTest::newRow("negative double") << QVariant(-2.5) << qint64(-25000);
    QTest::newRow("double beyond four decimals") << QVariant(1.23456) << qint64(12346);
    QTest::newRow("decimal text") << QVariant(QStringLiteral("12.50")) << qint64(125000);
    QTest::newRow("text rounded exactly") << QVariant(QStringLiteral("0.00015")) << qint64(2);
    QTest::newRow("text with trailing letters") << QVariant(QStringLiteral("  12.5abc")) << qint64(125000);
    // Through a double 0.00015 comes out as 0.0001.
    QTest::newRow("leading number rounded exactly") << QVariant(QStringLiteral("0.00015元")) << qint64(2);
    QTest::newRow("text with exponent") << QVariant(QStringLiteral("1e3")) << qint64(10000000);
    QTest::newRow("text without a number") << QVariant(QStringLiteral("abc")) << qint64(0);
    QTest::newRow("empty text") << QVariant(QString()) << qint64(0);
    QTest::newRow("invalid") << QVariant() << qint64(0);
    QTest::newRow("null double") << QVariant(QMetaType::fromType<double>()) << qint64(0);
    QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>()) << qint64(0);
}

void TestMoney::fromVariant()
{
    QFETCH(QVariant, value);
    QFETCH(qint64, units);
    QCOMPARE(Money::fromVariant(value).units(), units);
}

void TestMoney::formatTrimmed_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    QTest::newRow("share in cents") << qint64(333300) << 2 << "33.33";
    QTest::newRow("whole") << qint64(100000) << 2 << "10";
    QTest::newRow("one decimal") << qint64(25000) << 4 << "2.5";
    QTest::newRow("rounds before trimming") << qint64(99999) << 2 << "10";
    QTest::newRow("tiny negative rounds to zero") << qint64(-1) << 2 << "0";
    QTest::newRow("zero") << qint64(0) << 4 << "0";
    QTest::newRow("no decimals asked") << qint64(125000) << 0 << "13";
}

void TestMoney::formatTrimmed()
{
    QFETCH(qint64, units);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(Money::fromUnits(units).formatTrimmed(decimals), expected);
}

void TestMoney::format_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");

    QTest::newRow("2: zero") << qint64(0) << 2 << "0.00";
    QTest::newRow("2: whole") << qint64(12340000) << 2 << "1234.00";
    QTest::newRow("2: no grouping") << qint64(1234567890123400) << 2 << "123456789012.34";
    QTest::newRow("2: below half") << qint64(12349) << 2 << "1.23";
    QTest::newRow("2: half rounds up") << qint64(12350) << 2 << "1.24";
    QTest::newRow("2: negative half away from zero") << qint64(-12350) << 2 << "-1.24";
    QTest::newRow("2: negative below half") << qint64(-12349) << 2 << "-1.23";
    QTest::newRow("2: half a cent") << qint64(50) << 2 << "0.01";
    QTest::newRow("2: minus half a cent") << qint64(-50) << 2 << "-0.01";
    QTest::newRow("2: tiny negative has no sign") << qint64(-49) << 2 << "0.00";
    QTest::newRow("2: carry into whole") << qint64(99950) << 2 << "10.00";
    QTest::newRow("4: exact") << qint64(12345) << 4 << "1.2345";
    QTest::newRow("4: leading decimal zeros") << qint64(5) << 4 << "0.0005";
    QTest::newRow("4: negative below one") << qint64(-1) << 4 << "-0.0001";
    QTest::newRow("0: half up") << qint64(25000) << 0 << "3";
    QTest::newRow("0: negative half") << qint64(-25000) << 0 << "-3";
    QTest::newRow("6: padded") << qint64(15000) << 6 << "1.500000";
    QTest::newRow("2: largest") << std::numeric_limits<qint64>::max() << 2 << "922337203685477.58";
    QTest::newRow("2: smallest") << std::numeric_limits<qint64>::min() << 2 << "-922337203685477.58";
}

void TestMoney::format()
{
    QFETCH(qint64, units);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    const Money v = Money::fromUnits(units);
    QCOMPARE(v.format(decimals), expected);
    if (decimals == 4)
        QCOMPARE(v.toDb(), QVariant(expected));
}

void TestMoney::rounded_data()
{
    QTest::addColumn<Money>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<Money>("expected");

    QTest::newRow("to cents, half up") << m("1.005") << 2 << m("1.01");
    QTest::newRow("to cents, negative half") << m("-1.005") << 2 << m("-1.01");
    QTest::newRow("to cents, below half") << m("1.0049") << 2 << m("1.00");
    QTest::newRow("to whole") << m("2.5") << 0 << m("3");
    QTest::newRow("four decimals unchanged") << m("1.2345") << 4 << m("1.2345");
}

void TestMoney::rounded()
{
    QFETCH(Money, value);
    QFETCH(int, decimals);
    QFETCH(Money, expected);
    QCOMPARE(value.rounded(decimals).units(), expected.units());
}

void TestMoney::times_data()
{
    QTest::addColumn<Money>("a");
    QTest::addColumn<Money>("b");
    QTest::addColumn<Money>("expected");

    QTest::newRow("by quantity") << m("12.5") << m("3") << m("37.5");
    QTest::newRow("by rate") << m("100") << m("0.13") << m("13");
    QTest::newRow("exact four decimals") << m("0.3333") << m("3") << m("0.9999");
    QTest::newRow("half rounds up") << m("1.2345") << m("0.5") << m("0.6173");
    QTest::newRow("negative half away from zero") << m("-1.2345") << m("0.5") << m("-0.6173");
    QTest::newRow("below half") << m("1.2343") << m("0.5") << m("0.6172");
    QTest::newRow("negative factor") << m("10") << m("-0.06") << m("-0.6");
    QTest::newRow("product beyond 64 bits") << m("100000000000") << m("1.5") << m("150000000000");
}

void TestMoney::times()
{
    QFETCH(Money, a);
    QFETCH(Money, b);
    QFETCH(Money, expected);
    QCOMPARE(a.times(b).units(), expected.units());
}

void TestMoney::dividedBy_data()
{
    QTest::addColumn<Money>("a");
    QTest::addColumn<Money>("b");
    QTest::addColumn<Money>("expected");

    QTest::newRow("exact") << m("37.5") << m("3") << m("12.5");
    QTest::newRow("rounds down") << m("10") << m("3") << m("3.3333");
    QTest::newRow("rounds up") << m("20") << m("3") << m("6.6667");
    QTest::newRow("negative dividend") << m("-20") << m("3") << m("-6.6667");
    QTest::newRow("negative divisor") << m("2") << m("-3") << m("-0.6667");
    QTest::newRow("both negative") << m("-2") << m("-3") << m("0.6667");
    QTest::newRow("half away from zero") << m("0.0001") << m("2") << m("0.0001");
    QTest::newRow("negative half away from zero") << m("-0.0001") << m("2") << m("-0.0001");
    QTest::newRow("by a fraction") << m("1") << m("0.0002") << m("5000");
    QTest::newRow("intermediate beyond 64 bits") << m("100000000000") << m("0.5") << m("200000000000");
    QTest::newRow("by zero gives zero") << m("1") << m("0") << m("0");
}

void TestMoney::dividedBy()
{
    QFETCH(Money, a);
    QFETCH(Money, b);
    QFETCH(Money, expected);
    QCOMPARE(a.dividedBy(b).units(), expected.units());
}

void TestMoney::val_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("trailing letters") << "  12.5abc" << 12.5;
    QTest::newRow("no integer part, negative") << "-.5" << -0.5;
    QTest::newRow("stops at comma") << "1,234" << 1.0;
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("sign only") << "+" << 0.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("negative exponent") << "1.5E-2" << 0.015;
    // Scaling 0.14 by 100 afterwards would give 14.000000000000002.
    QTest::newRow("exponent read in one step") << "0.14e2" << 14.0;
    QTest::newRow("exponent without digits") << "12e x" << 12.0;
    QTest::newRow("blank inside") << "1 2" << 12.0;
    QTest::newRow("blank after sign") << "- 5" << -5.0;
    QTest::newRow("tab and line feed") << "\t\n7" << 7.0;
    QTest::newRow("second point ends") << "1.2.3" << 1.2;
}

void TestMoney::val()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    const double v = Val(text);
    if (v != expected)
        QFAIL(qPrintable(
            QStringLiteral("Val(\"%1\") = %2, expected %3").arg(text).arg(v, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

void TestMoney::valText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("digits as written") << "  -12.50abc"
                                       << "-12.50";
    QTest::newRow("no integer part") << "-.5"
                                     << "-0.5";
    QTest::newRow("trailing point") << "5.x"
                                    << "5";
    QTest::newRow("stops at comma") << "1,234"
                                    << "1";
    QTest::newRow("no number") << "abc"
                               << "0";
    QTest::newRow("blank inside") << "1 2"
                                  << "12";
    QTest::newRow("blanks around sign and point") << " - 1 . 5"
                                                  << "-1.5";
    QTest::newRow("digits beyond a double") << "123456789012345678.123456789"
                                            << "123456789012345678.123456789";
    QTest::newRow("exponent") << "1e3"
                              << "1000";
    QTest::newRow("exponent moves the point") << "1.25e1"
                                              << "12.5";
    QTest::newRow("negative exponent") << "5e-3"
                                       << "0.005";
    QTest::newRow("exponent drops leading zeros") << "0.05e2"
                                                  << "5";
    QTest::newRow("negative exponent inside") << "-123.456e-1"
                                              << "-12.3456";
}

void TestMoney::valText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ValText(text), expected);
}

QTEST_MAIN(TestMoney)
#include "tst_money.moc"

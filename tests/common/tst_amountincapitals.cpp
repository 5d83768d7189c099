#include "AmountInCapitals.h"

#include <QtTest>

class TestAmountInCapitals : public QObject {
    Q_OBJECT

private slots:
    void capitals_data();
    void capitals();
    void beyondTheUnitTable_data();
    void beyondTheUnitTable();
};

void TestAmountInCapitals::capitals_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("expected");

    // Zero and texts without a number.
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("zero with decimals") << "0.00"
                                        << "";
    QTest::newRow("empty text") << ""
                                << "";
    QTest::newRow("not a number") << "abc"
                                  << "";
    QTest::newRow("minus zero") << "-0.00"
                                << "";

    // Whole amounts: zeros inside a group give one 零, a zero group unit gives none.
    QTest::newRow("1") << "1"
                       << "壹圆整";
    QTest::newRow("10") << "10"
                        << "壹拾圆整";
    QTest::newRow("200") << "200"
                         << "贰佰圆整";
    QTest::newRow("101") << "101"
                         << "壹佰零壹圆整";
    QTest::newRow("1001") << "1001"
                          << "壹仟零壹圆整";
    QTest::newRow("10000") << "10000"
                           << "壹万圆整";
    QTest::newRow("100000") << "100000"
                            << "壹拾万圆整";
    QTest::newRow("10000000") << "10000000"
                              << "壹仟万圆整";
    QTest::newRow("100000000") << "100000000"
                               << "壹亿圆整";
    QTest::newRow("100010000") << "100010000"
                               << "壹亿零壹万圆整";
    QTest::newRow("1000000001") << "1000000001"
                                << "壹拾亿零壹圆整";
    QTest::newRow("1000000000000") << "1000000000000"
                                   << "壹万亿圆整";
    QTest::newRow("largest covered") << "999999999999999.99"
                                     << "玖佰玖拾玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖圆玖角玖分";

    // Decimals: 整 only without decimals, trailing zero decimals write nothing.
    QTest::newRow("1.5") << "1.5"
                         << "壹圆伍角";
    QTest::newRow("20.10") << "20.10"
                           << "贰拾圆壹角";
    QTest::newRow("1000.5") << "1000.5"
                            << "壹仟圆伍角";
    QTest::newRow("10.05") << "10.05"
                           << "壹拾圆零伍分";
    QTest::newRow("1.00 keeps 整") << "1.00"
                                   << "壹圆整";
    QTest::newRow("0.5") << "0.5"
                         << "伍角";
    QTest::newRow("0.05") << "0.05"
                          << "伍分";
    QTest::newRow("0.0001") << "0.0001"
                            << "壹毫";
    QTest::newRow("0.1001") << "0.1001"
                            << "壹角零壹毫";
    QTest::newRow("1234.56") << "1234.56"
                             << "壹仟贰佰叁拾肆圆伍角陆分";
    QTest::newRow("123456789012.34") << "123456789012.34"
                                     << "壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰圆叁角肆分";

    // Reading the leading number.
    QTest::newRow("negative") << "-12.5"
                              << "壹拾贰圆伍角";
    QTest::newRow("stops at the comma") << "1,234.00"
                                        << "壹圆整";
    QTest::newRow("leading blanks and plus") << "  +7"
                                             << "柒圆整";
    QTest::newRow("trailing text") << "12.50元"
                                   << "壹拾贰圆伍角";
    QTest::newRow("leading zeros") << "007.30"
                                   << "柒圆叁角";
    QTest::newRow("no integer part") << ".25"
                                     << "贰角伍分";
    QTest::newRow("exponent") << "1.5e3"
                              << "壹仟伍佰圆整";

    // Rounding to four decimals at the fifth, exactly and half away from zero.
    QTest::newRow("0.00005 rounds up") << "0.00005"
                                       << "壹毫";
    QTest::newRow("0.00004 rounds to zero") << "0.00004"
                                            << "";
    QTest::newRow("1.99995 carries to the units") << "1.99995"
                                                  << "贰圆整";
    QTest::newRow("1.99994999 stays") << "1.99994999"
                                      << "壹圆玖角玖分玖厘玖毫";
    QTest::newRow("negative rounds away from zero") << "-0.00015"
                                                    << "贰毫";
    QTest::newRow("carry across a group") << "99999.99995"
                                          << "壹拾万圆整";
    QTest::newRow("2.00005 not through a double") << "2.00005"
                                                  << "贰圆零壹毫";
}

void TestAmountInCapitals::capitals()
{
    QFETCH(QString, amount);
    QFETCH(QString, expected);
    QCOMPARE(AmountInCapitals(amount), expected);
}

void TestAmountInCapitals::beyondTheUnitTable_data()
{
    QTest::addColumn<QString>("amount");

    QTest::newRow("10^15") << "1000000000000000";
    QTest::newRow("rounds up to 10^15") << "999999999999999.99995";
    QTest::newRow("negative 10^15") << "-1000000000000000.00";
    QTest::newRow("huge exponent") << "1e999999";
    QTest::newRow("many digits") << QString(400, QLatin1Char('9'));
}

void TestAmountInCapitals::beyondTheUnitTable()
{
    QFETCH(QString, amount);
    QCOMPARE(AmountInCapitals(amount), QString());
}

QTEST_MAIN(TestAmountInCapitals)
#include "tst_amountincapitals.moc"

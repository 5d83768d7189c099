// Finite-field arithmetic and Reed-Solomon check words.
//
// Known values come from published codes: the QR code (GF(256), polynomial 0x11D, a = 2, b = 0), PDF417
// (GF(929), a = 3, b = 1) and the AES field (polynomial 0x11B).

#include "FiniteField.h"
#include "ReedSolomon.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int Poly14 = 16427; // x^14 + x^5 + x^3 + x + 1, primitive

// Builds a field on the heap and stops the whole run with qFatal when InitField refuses, so every
// test that calls it can rely on a working field. A generator of 0 lets the field choose its own;
// the expected tables below show it picks 3 for GF(7) and 2 for GF(11).
std::unique_ptr<clsFiniteField> makeField(int q, int polynomial, int generator = 0)
{
    auto field = std::make_unique<clsFiniteField>();
    if (!field->InitField(q, polynomial, generator))
        qFatal("test field GF(%d) polynomial %d generator %d could not be set up", q, polynomial, generator);
    return field;
}

// C(x) at the point x, highest power first (Horner) with the field's own operations.
int evaluate(const clsFiniteField &f, const std::vector<std::int32_t> &c, int count, int x)
{
    // Horner's rule with c[count-1] as the highest coefficient, so c[i] belongs to x^i. In GF(7)
    // with c = {1, 2}, count 2 and x = 3: value = 0*3 + 2 = 2, then 2*3 + 1 = 7, which is 0.
    // Passing count separately lets callers leave trailing words, such as the sentinels in encode,
    // out of the sum.
    int value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = f.FieldAdd(f.FieldMultiply(value, x), c[std::size_t(i)]);
    return value;
}

// Runs one named operation of the field on (a, b).
int apply(const clsFiniteField &f, const QString &op, int a, int b)
{
    // Maps the operation names used in the data tables onto field calls. The unary operations
    // (negate, inverse, inverseEuclid, log, exp) ignore b, and an unknown name ends the run
    // through qFatal.
    if (op == "add")
        return f.FieldAdd(a, b);
    if (op == "negate")
        return f.FieldNegate(a);
    if (op == "subtract")
        return f.FieldSubtract(a, b);
    if (op == "multiply")
        return f.FieldMultiply(a, b);
    if (op == "multiplyDirect")
        return f.FieldMultiplyDirect(a, b);
    if (op == "inverse")
        return f.FieldInverse(a);
    if (op == "inverseEuclid")
        return f.FieldInverseEuclid(a);
    if (op == "divide")
        return f.FieldDivide(a, b);
    if (op == "divideEuclid")
        return f.FieldDivideEuclid(a, b);
    if (op == "log")
        return f.FieldLog(a);
    if (op == "exp")
        return f.FieldExp(a);
    qFatal("unknown operation %s", qPrintable(op));
}

} // namespace

// Each slot named x_data fills a table that QtTest runs through the slot x once per row. Slots
// without a _data partner run once.
class TstReedSolomon : public QObject {
    Q_OBJECT

private slots:
    // The slots up to smallerFieldHidesOldTables cover clsFiniteField alone. The later ones build
    // a clsReedSolomon on top of such a field.
    void initField_data();
    void initField();
    void findPrimitiveElement_data();
    void findPrimitiveElement();
    void expTableGF16_data();
    void expTableGF16();
    void fieldLaws_data();
    void fieldLaws();
    void knownValues_data();
    void knownValues();
    void fieldExpReducesExponent_data();
    void fieldExpReducesExponent();
    void nonElementsThrow_data();
    void nonElementsThrow();
    void unsetFieldThrows();
    void smallerFieldHidesOldTables();

    void initReedSolomonRejects_data();
    void initReedSolomonRejects();
    void initReedSolomonAcceptsLongestCode();
    void initReedSolomonNeedsAField();
    void initReedSolomonKeepsFieldOnBadGenerator();
    void generatorChoice();
    void generatorCoefficients_data();
    void generatorCoefficients();
    void reinitClearsHigherCoefficients();
    void coefficientIndexOutOfRange();
    void encode_data();
    void encode();
    void encodeRejectsShortMessage();
    void encodeRejectsNonElementData();
    void encodeWithoutFieldThrows();
    void encodeAfterFieldShrankThrows();
    void encodeBeforeSetUpDoesNothing();
};

// ---------------------------------------------------------------------------------------------- field set-up

void TstReedSolomon::initField_data()
{
    // Columns for expectedPolynomial and expectedGenerator hold what the getters report after an
    // accepted call. Rows that expect a refusal carry zeros there that are never read.
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("polynomial");
    QTest::addColumn<int>("generator");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("expectedPolynomial");
    QTest::addColumn<int>("expectedGenerator");

    // q below 2 is refused, whatever the other arguments are.
    QTest::newRow("q = 1") << 1 << 0 << 0 << false << 0 << 0;
    QTest::newRow("q = 0") << 0 << 0 << 0 << false << 0 << 0;
    QTest::newRow("negative q") << -8 << 11 << 0 << false << 0 << 0;
    // One past 2^14 is refused. 16384 is the largest size any row accepts.
    QTest::newRow("q = 16385") << 16385 << Poly14 << 0 << false << 0 << 0;
    QTest::newRow("q = 16384, primitive degree 14") << 16384 << Poly14 << 0 << true << Poly14 << 2;
    // The x^14 bit may be left out: 16427 - 16384 = 43 is accepted and reported back exactly as
    // given, with generator 2 as for the full polynomial.
    QTest::newRow("q = 16384, polynomial without x^14")
        << 16384 << (Poly14 - 16384) << 0 << true << (Poly14 - 16384) << 2;
    // For a power of two a reduction polynomial is required, so 0 is refused.
    QTest::newRow("power of two without polynomial") << 256 << 0 << 0 << false << 0 << 0;
    // GF(2) reports polynomial 2 and generator 1 regardless of the 99 and 7 passed in.
    QTest::newRow("q = 2 ignores its arguments") << 2 << 99 << 7 << true << 2 << 1;
    QTest::newRow("q = 3") << 3 << 0 << 0 << true << 3 << 2;
    // For a prime q the reported polynomial is q itself; the 285 passed in is dropped.
    QTest::newRow("prime ignores the polynomial") << 7 << 285 << 0 << true << 7 << 3;
    QTest::newRow("prime, given primitive generator") << 7 << 0 << 5 << true << 7 << 5;
    QTest::newRow("GF(256) QR polynomial") << 256 << 285 << 0 << true << 285 << 2;
    QTest::newRow("GF(256) AES polynomial, generator 3") << 256 << 283 << 3 << true << 283 << 3;
    // The polynomial x^4+x^3+x^2+x+1 divides x^5 - 1, so x (the element 2) has order 5, not 15.
    // The generator search therefore settles on 3.
    QTest::newRow("irreducible non-primitive polynomial") << 16 << 31 << 0 << true << 31 << 3;
    // Not fields, or not a primitive generator: refused instead of building inconsistent tables.
    QTest::newRow("composite q") << 10 << 0 << 0 << false << 0 << 0;
    QTest::newRow("composite q with a generator") << 15 << 0 << 2 << false << 0 << 0;
    QTest::newRow("odd prime power") << 9 << 0 << 0 << false << 0 << 0;
    // 21 is x^4+x^2+1, which equals (x^2+x+1)^2, so it cannot build a field.
    QTest::newRow("reducible polynomial") << 16 << 21 << 0 << false << 0 << 0;
    // In GF(7), 2^3 = 8 = 1, so 2 has order 3 and cannot generate all six nonzero elements.
    QTest::newRow("non-primitive generator, prime") << 7 << 0 << 2 << false << 0 << 0;
    // 2 is not primitive under polynomial 283, which is why the accepted AES row above passes 3.
    QTest::newRow("non-primitive generator, AES field") << 256 << 283 << 2 << false << 0 << 0;
    QTest::newRow("generator 1") << 7 << 0 << 1 << false << 0 << 0;
    QTest::newRow("generator outside the field") << 7 << 0 << 10 << false << 0 << 0;
    QTest::newRow("negative generator") << 7 << 0 << -3 << false << 0 << 0;
}

void TstReedSolomon::initField()
{
    QFETCH(int, q);
    QFETCH(int, polynomial);
    QFETCH(int, generator);
    QFETCH(bool, ok);
    QFETCH(int, expectedPolynomial);
    QFETCH(int, expectedGenerator);

    // Start from a working GF(11) so that a refusal can be seen to leave it alone.
    auto f = makeField(11, 0);
    QCOMPARE(f->InitField(q, polynomial, generator), ok);

    if (!ok) {
        QCOMPARE(f->FieldSizeGet(), 11);
        QCOMPARE(f->FieldPolynomialGet(), 11);
        QCOMPARE(f->FieldGeneratorGet(), 2);
        QCOMPARE(f->FieldMultiply(3, 4), 1);
        QCOMPARE(f->FieldExp(3), 8);
        return;
    }
    QCOMPARE(f->FieldSizeGet(), q);
    QCOMPARE(f->FieldPolynomialGet(), expectedPolynomial);
    QCOMPARE(f->FieldGeneratorGet(), expectedGenerator);
    // Exp(q-1) wraps back to 1. Log gives 0 for both 0 and 1, so a log of 0 cannot be told apart
    // from the log of 1.
    QCOMPARE(f->FieldExp(0), 1);
    QCOMPARE(f->FieldExp(1), expectedGenerator);
    QCOMPARE(f->FieldExp(q - 1), 1);
    QCOMPARE(f->FieldLog(0), 0);
    QCOMPARE(f->FieldLog(1), 0);
    // Checks that the exp table hits each nonzero element once, by round-tripping exponents 1 ..
    // q-2. For GF(16384) that is 16382 checks, and QFAIL reports only the first exponent that does
    // not come back.
    for (int i = 1; i <= q - 2; ++i) {
        if (f->FieldLog(f->FieldExp(i)) != i)
            QFAIL(qPrintable(QStringLiteral("Log(Exp(%1)) = %2").arg(i).arg(f->FieldLog(f->FieldExp(i)))));
    }
}

void TstReedSolomon::findPrimitiveElement_data()
{
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("polynomial");
    QTest::addColumn<int>("expected");

    // Each expected value is the smallest primitive element of its field. In GF(7), 2 is skipped
    // because 2^3 = 1.
    QTest::newRow("GF(7)") << 7 << 0 << 3;
    QTest::newRow("GF(11)") << 11 << 0 << 2;
    QTest::newRow("GF(929)") << 929 << 0 << 3;
    QTest::newRow("GF(256) 285") << 256 << 285 << 2;
    QTest::newRow("GF(256) 283") << 256 << 283 << 3;
    QTest::newRow("GF(16) 19") << 16 << 19 << 2;
    QTest::newRow("GF(3)") << 3 << 0 << 2;
    QTest::newRow("GF(16384)") << 16384 << Poly14 << 2;
    QTest::newRow("GF(2) has none") << 2 << 0 << 0;
}

void TstReedSolomon::findPrimitiveElement()
{
    QFETCH(int, q);
    QFETCH(int, polynomial);
    QFETCH(int, expected);

    auto f = makeField(q, polynomial);
    QCOMPARE(f->FindPrimitiveElement(), expected);
    // GF(2) is left out because its reported generator is 1 (see initField), while
    // FindPrimitiveElement returns 0 there.
    if (q > 2)
        QCOMPARE(f->FieldGeneratorGet(), expected);
}

void TstReedSolomon::expTableGF16_data()
{
    QTest::addColumn<int>("polynomial");
    QTest::newRow("polynomial 19") << 19;
    // 3 is 19 without its x^4 bit, and it is expected to yield the same table as 19.
    QTest::newRow("polynomial 3, no x^4 bit") << 3;
}

void TstReedSolomon::expTableGF16()
{
    QFETCH(int, polynomial);
    auto f = makeField(16, polynomial);
    QCOMPARE(f->FieldGeneratorGet(), 2);

    // Successive powers of x modulo x^4+x+1. After 8 the next power is 8*2 = 16, and XOR with 19
    // reduces it to 3; 3*2 = 6 follows.
    const QList<int> expected{1, 2, 4, 8, 3, 6, 12, 11, 5, 10};
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(f->FieldExp(i), expected[i]);
        if (i > 0)
            QCOMPARE(f->FieldLog(expected[i]), i);
    }
    QCOMPARE(f->FieldExp(15), 1);
    QCOMPARE(f->FieldMultiply(8, 2), 3); // x^4 = x + 1
    QCOMPARE(f->FieldMultiplyDirect(8, 2), 3);
}

// ---------------------------------------------------------------------------------------------- arithmetic

void TstReedSolomon::fieldLaws_data()
{
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("polynomial");
    QTest::addColumn<int>("generator");
    // The existing stride comment applies only to GF(16384). Every other row walks all q*q pairs.
    QTest::addColumn<int>("stride"); // pairs are sampled every stride elements in large fields

    QTest::newRow("GF(2)") << 2 << 0 << 0 << 1;
    QTest::newRow("GF(3)") << 3 << 0 << 0 << 1;
    QTest::newRow("GF(7)") << 7 << 0 << 0 << 1;
    QTest::newRow("GF(929)") << 929 << 0 << 0 << 1;
    QTest::newRow("GF(16) 19") << 16 << 19 << 0 << 1;
    QTest::newRow("GF(256) 285") << 256 << 285 << 0 << 1;
    QTest::newRow("GF(256) 283, generator 3") << 256 << 283 << 3 << 1;
    QTest::newRow("GF(16384)") << 16384 << Poly14 << 0 << 61;
}

void TstReedSolomon::fieldLaws()
{
    QFETCH(int, q);
    QFETCH(int, polynomial);
    QFETCH(int, generator);
    QFETCH(int, stride);

    auto f = makeField(q, polynomial, generator);
    // Reports through QTest::qFail with this lambda's own file and line, so the text names the law
    // that failed. Each check returns right after calling it, ending the test at the first
    // failure.
    auto fail = [](const char *what, int a, int b, int got, int want) {
        QTest::qFail(qPrintable(QStringLiteral("%1 (a=%2, b=%3): got %4, expected %5")
                                    .arg(QLatin1String(what))
                                    .arg(a)
                                    .arg(b)
                                    .arg(got)
                                    .arg(want)),
                     __FILE__, __LINE__);
    };

    // Single-element laws are checked over every element: the additive inverse, the exp/log round
    // trip, and the table inverse against the Euclidean one.
    for (int a = 0; a < q; ++a) {
        if (f->FieldAdd(a, f->FieldNegate(a)) != 0)
            return fail("a + (-a)", a, 0, f->FieldAdd(a, f->FieldNegate(a)), 0);
        // 0 has no logarithm or inverse, so only the additive law is checked for it.
        if (a == 0)
            continue;
        if (f->FieldExp(f->FieldLog(a)) != a)
            return fail("Exp(Log(a))", a, 0, f->FieldExp(f->FieldLog(a)), a);
        if (f->FieldMultiply(a, f->FieldInverse(a)) != 1)
            return fail("a * 1/a", a, 0, f->FieldMultiply(a, f->FieldInverse(a)), 1);
        if (f->FieldInverseEuclid(a) != f->FieldInverse(a))
            return fail("InverseEuclid", a, 0, f->FieldInverseEuclid(a), f->FieldInverse(a));
    }

    // For GF(16384), a runs in steps of 61 and b in steps of 67, about 269 * 245 = 65,905 pairs
    // instead of 268 million. The differing steps keep the two operands from always landing on the
    // same residues.
    const int step = stride == 1 ? 1 : stride + 6;
    for (int a = 0; a < q; a += stride) {
        for (int b = 0; b < q; b += step) {
            const int product = f->FieldMultiply(a, b);
            if (product != f->FieldMultiplyDirect(a, b))
                return fail("Multiply vs MultiplyDirect", a, b, product, f->FieldMultiplyDirect(a, b));
            if (product != f->FieldMultiply(b, a))
                return fail("Multiply commutes", a, b, product, f->FieldMultiply(b, a));
            if (f->FieldSubtract(f->FieldAdd(a, b), b) != a)
                return fail("(a + b) - b", a, b, f->FieldSubtract(f->FieldAdd(a, b), b), a);
            // b = 0 is skipped here because division by 0 returns 0 (see knownValues). The
            // Euclidean comparison on the next check still covers b = 0, where both sides return
            // 0.
            if (b != 0 && f->FieldDivide(product, b) != a)
                return fail("(a * b) / b", a, b, f->FieldDivide(product, b), a);
            if (f->FieldDivideEuclid(a, b) != f->FieldDivide(a, b))
                return fail("DivideEuclid", a, b, f->FieldDivideEuclid(a, b), f->FieldDivide(a, b));
        }
    }
}

void TstReedSolomon::knownValues_data()
{
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("polynomial");
    QTest::addColumn<int>("generator");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("expected");

    // Hex rows for the AES field use generator 3, which initField shows is needed there.
    QTest::newRow("AES 57 * 83") << 256 << 283 << 3 << "multiply" << 0x57 << 0x83 << 0xC1;
    QTest::newRow("AES 57 * 83 direct") << 256 << 283 << 3 << "multiplyDirect" << 0x57 << 0x83 << 0xC1;
    QTest::newRow("AES 1/53") << 256 << 283 << 3 << "inverse" << 0x53 << 0 << 0xCA;
    QTest::newRow("AES 1/53 Euclid") << 256 << 283 << 3 << "inverseEuclid" << 0x53 << 0 << 0xCA;
    QTest::newRow("AES C1 / 83 Euclid") << 256 << 283 << 3 << "divideEuclid" << 0xC1 << 0x83 << 0x57;
    // 9 is x^3+1, and x*(x^3+1) = x^4+x = (x+1)+x = 1 modulo x^4+x+1.
    QTest::newRow("GF(16) 1/2 Euclid") << 16 << 19 << 0 << "inverseEuclid" << 2 << 0 << 9;
    QTest::newRow("GF(16) 5 + 3 is XOR") << 16 << 19 << 0 << "add" << 5 << 3 << 6;
    QTest::newRow("GF(16) 5 - 3 is XOR") << 16 << 19 << 0 << "subtract" << 5 << 3 << 6;
    // In a field of size 2^m every element is its own negative.
    QTest::newRow("GF(16) -7") << 16 << 19 << 0 << "negate" << 7 << 0 << 7;
    QTest::newRow("GF(7) 5 + 4") << 7 << 0 << 0 << "add" << 5 << 4 << 2;
    // 2 - 5 = -3, which is 4 mod 7.
    QTest::newRow("GF(7) 2 - 5") << 7 << 0 << 0 << "subtract" << 2 << 5 << 4;
    QTest::newRow("GF(7) -3") << 7 << 0 << 0 << "negate" << 3 << 0 << 4;
    QTest::newRow("GF(7) -0") << 7 << 0 << 0 << "negate" << 0 << 0 << 0;
    QTest::newRow("GF(7) 3 * 5") << 7 << 0 << 0 << "multiply" << 3 << 5 << 1;
    QTest::newRow("GF(7) log 3") << 7 << 0 << 0 << "log" << 3 << 0 << 1;
    // 3^3 = 27 = 6 mod 7, so log 6 is 3.
    QTest::newRow("GF(7) log 6") << 7 << 0 << 0 << "log" << 6 << 0 << 3;
    // 1000 - 929 = 71.
    QTest::newRow("GF(929) 900 + 100") << 929 << 0 << 0 << "add" << 900 << 100 << 71;
    // 928 is -1 mod 929, and (-1)^2 = 1.
    QTest::newRow("GF(929) 928 * 928") << 929 << 0 << 0 << "multiply" << 928 << 928 << 1;
    // 3 * 310 = 930, which is 1 mod 929.
    QTest::newRow("GF(929) 1/3") << 929 << 0 << 0 << "inverse" << 3 << 0 << 310;
    QTest::newRow("GF(929) 1/3 Euclid") << 929 << 0 << 0 << "inverseEuclid" << 3 << 0 << 310;
    QTest::newRow("GF(929) 6 / 3 Euclid") << 929 << 0 << 0 << "divideEuclid" << 6 << 3 << 2;
    QTest::newRow("GF(2) 1 * 1 direct") << 2 << 0 << 0 << "multiplyDirect" << 1 << 1 << 1;
    QTest::newRow("GF(2) 1 + 1") << 2 << 0 << 0 << "add" << 1 << 1 << 0;
    QTest::newRow("GF(2) 1/1 Euclid") << 2 << 0 << 0 << "inverseEuclid" << 1 << 0 << 1;
    QTest::newRow("GF(2) 1 / 1 Euclid") << 2 << 0 << 0 << "divideEuclid" << 1 << 1 << 1;
    // Zero: no inverse, and division by zero gives 0.
    QTest::newRow("divide 5 by 0") << 16 << 19 << 0 << "divide" << 5 << 0 << 0;
    QTest::newRow("divide 0 by 5") << 16 << 19 << 0 << "divide" << 0 << 5 << 0;
    QTest::newRow("inverse of 0") << 16 << 19 << 0 << "inverse" << 0 << 0 << 0;
    QTest::newRow("Euclid inverse of 0, binary") << 16 << 19 << 0 << "inverseEuclid" << 0 << 0 << 0;
    QTest::newRow("Euclid inverse of 0, prime") << 7 << 0 << 0 << "inverseEuclid" << 0 << 0 << 0;
    QTest::newRow("Euclid divide 5 by 0") << 7 << 0 << 0 << "divideEuclid" << 5 << 0 << 0;
    QTest::newRow("Euclid divide 0 by 5") << 16 << 19 << 0 << "divideEuclid" << 0 << 5 << 0;
    // 0 has no logarithm, so these rows reach whatever handles a zero operand in the table
    // multiply and in the direct one.
    QTest::newRow("multiply by 0") << 929 << 0 << 0 << "multiply" << 0 << 5 << 0;
    QTest::newRow("multiply direct by 0") << 929 << 0 << 0 << "multiplyDirect" << 5 << 0 << 0;
}

void TstReedSolomon::knownValues()
{
    QFETCH(int, q);
    QFETCH(int, polynomial);
    QFETCH(int, generator);
    QFETCH(QString, op);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, expected);

    auto f = makeField(q, polynomial, generator);
    QCOMPARE(apply(*f, op, a, b), expected);
}

// Exponents of every size and sign reduce mod q-1 into 0 .. q-2. For example, -13 = -18 + 5 gives
// 3^5 = 5 in GF(7).
void TstReedSolomon::fieldExpReducesExponent_data()
{
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("e");
    QTest::addColumn<int>("expected");

    // GF(7) with generator 3: 3^0..3^5 = 1 3 2 6 4 5.
    QTest::newRow("q - 1") << 7 << 6 << 1;
    QTest::newRow("q") << 7 << 7 << 3;
    QTest::newRow("-1 is the inverse of the generator") << 7 << -1 << 5;
    QTest::newRow("-6") << 7 << -6 << 1;
    QTest::newRow("-13") << 7 << -13 << 5;
    QTest::newRow("INT_MAX") << 7 << INT_MAX << 3; // INT_MAX = 1 mod 6
    QTest::newRow("INT_MIN") << 7 << INT_MIN << 4; // INT_MIN = 4 mod 6
    // With q = 2, q-1 is 1, so every exponent reduces to 0 and Exp gives 1.
    QTest::newRow("GF(2), any exponent") << 2 << 12345 << 1;
    QTest::newRow("GF(2), negative exponent") << 2 << -7 << 1;
}

void TstReedSolomon::fieldExpReducesExponent()
{
    QFETCH(int, q);
    QFETCH(int, e);
    QFETCH(int, expected);
    // Polynomial 0 suits the prime rows; makeField leaves the generator to the field, which gives
    // 3 for GF(7).
    auto f = makeField(q, 0);
    QCOMPARE(f->FieldExp(e), expected);
}

// Elements are 0 .. q-1; any other operand throws std::out_of_range.
void TstReedSolomon::nonElementsThrow_data()
{
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("polynomial");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");

    QTest::newRow("log 16 in GF(16)") << 16 << 19 << "log" << 16 << 0;
    QTest::newRow("log -1") << 16 << 19 << "log" << -1 << 0;
    QTest::newRow("log 16384 in GF(16384)") << 16384 << Poly14 << "log" << 16384 << 0;
    QTest::newRow("multiply, first outside") << 16 << 19 << "multiply" << 16 << 1;
    QTest::newRow("multiply, second negative") << 16 << 19 << "multiply" << 1 << -1;
    // 40000 must be refused even though the other operand is 0, so a zero shortcut does not skip
    // the range check.
    QTest::newRow("multiply by 0, other outside") << 16 << 19 << "multiply" << 0 << 40000;
    QTest::newRow("multiply direct") << 16 << 19 << "multiplyDirect" << 16 << 2;
    QTest::newRow("inverse") << 16 << 19 << "inverse" << 16 << 0;
    QTest::newRow("inverse Euclid") << 929 << 0 << "inverseEuclid" << 929 << 0;
    QTest::newRow("divide") << 16 << 19 << "divide" << 1 << 16;
    QTest::newRow("divide Euclid") << 929 << 0 << "divideEuclid" << 1000 << 3;
    QTest::newRow("add, prime") << 7 << 0 << "add" << 7 << 0;
    // 17 is outside GF(16) and throws, instead of being XORed into 3.
    QTest::newRow("add, binary") << 16 << 19 << "add" << 3 << 17;
    QTest::newRow("subtract") << 7 << 0 << "subtract" << 0 << -2;
    QTest::newRow("negate") << 7 << 0 << "negate" << 20 << 0;
    QTest::newRow("multiply, prime") << 7 << 0 << "multiply" << 3 << 7;
}

void TstReedSolomon::nonElementsThrow()
{
    QFETCH(int, q);
    QFETCH(int, polynomial);
    QFETCH(QString, op);
    QFETCH(int, a);
    QFETCH(int, b);
    auto f = makeField(q, polynomial);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, apply(*f, op, a, b));
}

void TstReedSolomon::unsetFieldThrows()
{
    // A default-constructed field reports size 0, generator 0 and no primitive element. Since no
    // value is an element of it, every arithmetic call throws.
    clsFiniteField f;
    QCOMPARE(f.FieldSizeGet(), 0);
    QCOMPARE(f.FieldGeneratorGet(), 0);
    QCOMPARE(f.FindPrimitiveElement(), 0);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f.FieldMultiply(0, 0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f.FieldMultiplyDirect(1, 1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f.FieldAdd(0, 0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f.FieldExp(0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f.FieldLog(0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f.FieldInverseEuclid(1));
}

void TstReedSolomon::smallerFieldHidesOldTables()
{
    // The tables above q still hold GF(256) values; they must not be read as GF(16) ones.
    auto f = makeField(256, 285);
    QVERIFY(f->InitField(16, 19, 0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f->FieldLog(100));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f->FieldMultiply(100, 2));
    QCOMPARE(f->FieldMultiply(8, 2), 3);
    // The exponent is reduced with the new size: 20 mod 15 = 5.
    QCOMPARE(f->FieldExp(20), f->FieldExp(5));
}

// ---------------------------------------------------------------------------------------------- Reed-Solomon

void TstReedSolomon::initReedSolomonRejects_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("b");

    // 1000 + 25 = 1025 words, one more than the 1024 that initReedSolomonAcceptsLongestCode
    // accepts.
    QTest::newRow("1025 words") << 1000 << 25 << 0;
    QTest::newRow("no check words") << 4 << 0 << 0;
    QTest::newRow("no data words") << 0 << 2 << 0;
    QTest::newRow("negative data count") << -1 << 3 << 0;
    QTest::newRow("negative check count") << 4 << -2 << 0;
    QTest::newRow("negative first exponent") << 4 << 2 << -1;
    // The sum of these counts overflows int, and the call still has to be refused.
    QTest::newRow("counts that overflow") << INT_MAX << INT_MAX << 0;
}

void TstReedSolomon::initReedSolomonRejects()
{
    QFETCH(int, k);
    QFETCH(int, n);
    QFETCH(int, b);

    auto gf929 = makeField(929, 0);
    auto gf16 = makeField(16, 19);
    clsReedSolomon rs;
    // A valid GF(929) code is set up first, so the refused call can be seen to leave all of its
    // state in place.
    QVERIFY(rs.InitReedSolomon(3, 2, gf929.get(), 3, 1));

    QVERIFY(!rs.InitReedSolomon(k, n, gf16.get(), 0, b));
    // Nothing changed, not even the field.
    QCOMPARE(rs.RsFieldGet(), gf929.get());
    QCOMPARE(rs.RsDataCountGet(), 3);
    QCOMPARE(rs.RsEccCountGet(), 2);
    QCOMPARE(rs.RsGeneratorGet(), 3);
    QCOMPARE(rs.RsFirstExponentGet(), 1);
    // Generator 3 with first exponent 1 gives roots 3 and 9: (x-3)(x-9) = x^2 - 12x + 27, and -12
    // mod 929 = 917.
    QCOMPARE(rs.RsGeneratorCoefficient(0), 27);
    QCOMPARE(rs.RsGeneratorCoefficient(1), 917);
    QCOMPARE(rs.RsGeneratorCoefficient(2), 1);
}

void TstReedSolomon::initReedSolomonAcceptsLongestCode()
{
    auto f = makeField(16384, Poly14);
    clsReedSolomon rs;
    // 1000 + 24 is exactly 1024 words, the longest code accepted.
    QVERIFY(rs.InitReedSolomon(1000, 24, f.get(), 0, 0));
    QCOMPARE(rs.RsDataCountGet(), 1000);
    QCOMPARE(rs.RsEccCountGet(), 24);
    QCOMPARE(rs.RsGeneratorCoefficient(24), 1);

    // Slots 0..23 take the check words and 24..1023 hold data. The fixed seed 1108 keeps the data
    // the same on every run.
    std::vector<std::int32_t> message(1024, 0);
    QRandomGenerator random(1108);
    for (int i = 24; i < 1024; ++i)
        message[std::size_t(i)] = int(random.bounded(16384u));
    rs.EncodeReedSolomon(message);
    // With generator argument 0 the code uses the field's generator 2, and first exponent 0 gives
    // roots 2^0 .. 2^23, which are exactly FieldExp(i).
    for (int i = 0; i < 24; ++i)
        QCOMPARE(evaluate(*f, message, 1024, f->FieldExp(i)), 0);
}

void TstReedSolomon::initReedSolomonNeedsAField()
{
    clsReedSolomon rs;
    // With neither an argument nor a stored field, the call is refused and the object stays empty.
    QVERIFY(!rs.InitReedSolomon(4, 2, nullptr, 2, 0));
    QCOMPARE(rs.RsFieldGet(), nullptr);
    QCOMPARE(rs.RsEccCountGet(), 0);

    // A stored field serves when none is given.
    auto f = makeField(256, 285);
    rs.RsFieldSet(f.get());
    QVERIFY(rs.InitReedSolomon(4, 2, nullptr, 0, 0));
    QCOMPARE(rs.RsFieldGet(), f.get());
    // Roots 1 and 2 in GF(256): (x+1)(x+2) = x^2 + 3x + 2, since minus is XOR there.
    QCOMPARE(rs.RsGeneratorCoefficient(1), 3);

    // A field object that was never set up has no elements to work with.
    clsFiniteField empty;
    clsReedSolomon other;
    // A size-0 field is refused with the generator left open and also with an explicit 2. Unlike a
    // refusal over counts (initReedSolomonRejects), the field pointer is still stored, while the
    // counts stay 0.
    QVERIFY(!other.InitReedSolomon(4, 2, &empty, 0, 0));
    QVERIFY(!other.InitReedSolomon(4, 2, &empty, 2, 0));
    QCOMPARE(other.RsFieldGet(), &empty);
    QCOMPARE(other.RsEccCountGet(), 0);
}

void TstReedSolomon::initReedSolomonKeepsFieldOnBadGenerator()
{
    auto f = makeField(16, 19);
    // Each generator lies outside 0..15. The field is kept, but no code is built.
    for (int generator : {16, -2, 1000}) {
        clsReedSolomon rs;
        QVERIFY(!rs.InitReedSolomon(4, 2, f.get(), generator, 0));
        QCOMPARE(rs.RsFieldGet(), f.get());
        QCOMPARE(rs.RsEccCountGet(), 0);
        QCOMPARE(rs.RsDataCountGet(), 0);
    }
}

// The generator is chosen in this order: the argument, then one stored by RsGeneratorLet, then the
// field's own.
void TstReedSolomon::generatorChoice()
{
    auto f = makeField(7, 0); // generator 3
    clsReedSolomon rs;

    // Nothing stored: the field's generator. g(x) = x - 3^2 = x - 2.
    QVERIFY(rs.InitReedSolomon(2, 1, f.get(), 0, 2));
    QCOMPARE(rs.RsGeneratorGet(), 3);
    // -2 mod 7 = 5.
    QCOMPARE(rs.RsGeneratorCoefficient(0), 5);

    // A stored generator wins over the field's: x - 5^2 = x - 4.
    rs.RsGeneratorLet(5);
    QCOMPARE(rs.RsGeneratorGet(), 5);
    QCOMPARE(rs.RsGeneratorCoefficient(0), 5); // letting it does not rebuild the code
    QVERIFY(rs.InitReedSolomon(2, 1, f.get(), 0, 2));
    QCOMPARE(rs.RsGeneratorGet(), 5);
    // 5^2 = 25 = 4, and -4 mod 7 = 3.
    QCOMPARE(rs.RsGeneratorCoefficient(0), 3);

    // An argument wins over both: x - 6^2 = x - 1.
    QVERIFY(rs.InitReedSolomon(2, 1, f.get(), 6, 2));
    QCOMPARE(rs.RsGeneratorGet(), 6);
    // 6^2 = 36 = 1, and -1 mod 7 = 6.
    QCOMPARE(rs.RsGeneratorCoefficient(0), 6);
    QCOMPARE(rs.RsGeneratorCoefficient(1), 1);
}

void TstReedSolomon::generatorCoefficients_data()
{
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("polynomial");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QList<int>>("expected"); // g(0) .. g(n)

    // Roots 2^0 = 1 and 2^1 = 2: (x+1)(x+2) = x^2 + 3x + 2 in GF(256).
    QTest::newRow("GF(256) n=2") << 256 << 285 << 2 << 0 << QList<int>{2, 3, 1};
    QTest::newRow("GF(929) n=2") << 929 << 0 << 3 << 1 << QList<int>{27, 917, 1};
    QTest::newRow("PDF417 level 1") << 929 << 0 << 3 << 1 << QList<int>{522, 568, 723, 809, 1};
    QTest::newRow("QR 10 check words") << 256 << 285 << 2 << 0
                                       << QList<int>{193, 157, 113, 95, 94, 199, 111, 159, 194, 216, 1};
    QTest::newRow("GF(7) n=1") << 7 << 0 << 3 << 2 << QList<int>{5, 1};
    // Exponents are taken mod 255, so b = 255 gives the same roots as b = 0.
    QTest::newRow("b = q - 1 wraps to b = 0") << 256 << 285 << 2 << 255 << QList<int>{2, 3, 1};
    // 2^8 = 256 = 1 mod 255, so INT_MAX = 2^31 - 1 reduces to 128 - 1 = 127. The roots are 2^127
    // and 2^128; their product 2^255 = 1 is coefficient 0, and their sum is 73.
    QTest::newRow("b = INT_MAX") << 256 << 285 << 2 << INT_MAX << QList<int>{1, 73, 1};
}

void TstReedSolomon::generatorCoefficients()
{
    QFETCH(int, q);
    QFETCH(int, polynomial);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QList<int>, expected);

    auto f = makeField(q, polynomial);
    // The data count stays at 5; the number of check words follows from the length of the expected
    // list.
    const int n = int(expected.size()) - 1;
    clsReedSolomon rs;
    QVERIFY(rs.InitReedSolomon(5, n, f.get(), a, b));
    QCOMPARE(rs.RsDataCountGet(), 5);
    QCOMPARE(rs.RsEccCountGet(), n);
    QCOMPARE(rs.RsGeneratorGet(), a);
    QCOMPARE(rs.RsFirstExponentGet(), b);
    for (int i = 0; i <= n; ++i)
        QCOMPARE(rs.RsGeneratorCoefficient(i), expected[i]);
    // Every coefficient above degree n, up to MaxWords - 1, reads back as 0.
    for (int i = n + 1; i < clsReedSolomon::MaxWords; ++i)
        QCOMPARE(rs.RsGeneratorCoefficient(i), 0);
}

void TstReedSolomon::reinitClearsHigherCoefficients()
{
    auto f = makeField(256, 285);
    clsReedSolomon rs;
    QVERIFY(rs.InitReedSolomon(16, 10, f.get(), 2, 0));
    // The second, shorter code must zero degrees 3..10 left from the first. The loop below checks
    // that.
    QVERIFY(rs.InitReedSolomon(4, 2, f.get(), 2, 0));
    QCOMPARE(rs.RsGeneratorCoefficient(0), 2);
    QCOMPARE(rs.RsGeneratorCoefficient(1), 3);
    QCOMPARE(rs.RsGeneratorCoefficient(2), 1);
    for (int i = 3; i <= 10; ++i)
        QCOMPARE(rs.RsGeneratorCoefficient(i), 0);
}

void TstReedSolomon::coefficientIndexOutOfRange()
{
    clsReedSolomon rs;
    // A fresh object returns 0 for the last valid index, 1023. Index 1024 and negative indexes
    // throw.
    QCOMPARE(rs.RsGeneratorCoefficient(1023), 0);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, rs.RsGeneratorCoefficient(1024));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, rs.RsGeneratorCoefficient(-1));
}

void TstReedSolomon::encode_data()
{
    QTest::addColumn<int>("q");
    QTest::addColumn<int>("polynomial");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("n");
    // Words are stored lowest power first: check words at 0..n-1, then data, with the
    // highest-index word as the highest power.
    QTest::addColumn<QList<int>>("data");     // message indexes n .. n+k-1
    QTest::addColumn<QList<int>>("expected"); // message indexes 0 .. n-1; empty: only the roots are checked

    QTest::newRow("GF(256) 1 2 3 4") << 256 << 285 << 2 << 0 << 2 << QList<int>{1, 2, 3, 4} << QList<int>{100, 96};
    QTest::newRow("GF(929) 1 2 3") << 929 << 0 << 3 << 1 << 2 << QList<int>{1, 2, 3} << QList<int>{862, 230};

    // QR version 1-M "HELLO WORLD": codewords are sent highest power first, so both lists run backwards here.
    QList<int> qrData{32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17};
    QList<int> qrCheck{196, 35, 39, 119, 235, 215, 231, 226, 93, 23};
    std::reverse(qrData.begin(), qrData.end());
    std::reverse(qrCheck.begin(), qrCheck.end());
    QTest::newRow("QR HELLO WORLD") << 256 << 285 << 2 << 0 << 10 << qrData << qrCheck;

    // All-zero data leaves remainder 0, so every check word is 0.
    QTest::newRow("all-zero data") << 929 << 0 << 3 << 1 << 4 << QList<int>{0, 0, 0} << QList<int>{0, 0, 0, 0};

    // The fixed seed 929 makes the random rows the same on every run.
    QRandomGenerator random(929);
    QList<int> prime, binary;
    for (int i = 0; i < 40; ++i) {
        prime << int(random.bounded(929u));
        binary << int(random.bounded(16u));
    }
    QTest::newRow("GF(929) 8 check words") << 929 << 0 << 3 << 1 << 8 << prime << QList<int>{};
    // 40 data words plus 6 check words give 46 words, though GF(16) has only 15 nonzero elements.
    // InitReedSolomon still accepts the length, and only the root property is checked.
    QTest::newRow("GF(16) b=3, longer than the field") << 16 << 19 << 2 << 3 << 6 << binary << QList<int>{};
    // 5 has order 6 in GF(7), so it serves as a generator as well as 3.
    QTest::newRow("GF(7) generator 5") << 7 << 0 << 5 << 0 << 3 << QList<int>{6, 0, 1, 4} << QList<int>{};
}

void TstReedSolomon::encode()
{
    QFETCH(int, q);
    QFETCH(int, polynomial);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, n);
    QFETCH(QList<int>, data);
    QFETCH(QList<int>, expected);

    auto f = makeField(q, polynomial);
    const int k = int(data.size());
    clsReedSolomon rs;
    QVERIFY(rs.InitReedSolomon(k, n, f.get(), a, b));

    // Two words past the code that must stay as they are; the check slots start with rubbish.
    constexpr std::int32_t Sentinel = -77;
    // -77 is no element of any field here. Encoding succeeds although the check slots start with
    // it, so their old values are not read. The two words past n+k show that only the first n+k
    // words are written.
    std::vector<std::int32_t> message(std::size_t(n + k + 2), Sentinel);
    for (int i = 0; i < k; ++i)
        message[std::size_t(n + i)] = data[i];
    rs.EncodeReedSolomon(message);

    for (int j = 0; j < int(expected.size()); ++j)
        QCOMPARE(message[std::size_t(j)], expected[j]);
    for (int i = 0; i < k; ++i)
        QCOMPARE(message[std::size_t(n + i)], data[i]);
    QCOMPARE(message[std::size_t(n + k)], Sentinel);
    QCOMPARE(message[std::size_t(n + k + 1)], Sentinel);

    // The whole message is a multiple of g(x): zero at every root a^b .. a^(b+n-1).
    int root = 1;
    for (int i = 0; i < b; ++i)
        root = f->FieldMultiply(root, a);
    for (int i = 0; i < n; ++i) {
        QCOMPARE(evaluate(*f, message, n + k, root), 0);
        root = f->FieldMultiply(root, a);
    }
}

void TstReedSolomon::encodeRejectsShortMessage()
{
    auto f = makeField(929, 0);
    clsReedSolomon rs;
    QVERIFY(rs.InitReedSolomon(3, 2, f.get(), 3, 1));

    // Four words are fewer than n + k = 5. The throw has to leave the vector unchanged.
    std::vector<std::int32_t> shortMessage{0, 0, 1, 2};
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, rs.EncodeReedSolomon(shortMessage));
    QCOMPARE(shortMessage, (std::vector<std::int32_t>{0, 0, 1, 2}));

    std::vector<std::int32_t> empty;
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, rs.EncodeReedSolomon(empty));
}

void TstReedSolomon::encodeRejectsNonElementData()
{
    auto f = makeField(929, 0);
    clsReedSolomon rs;
    QVERIFY(rs.InitReedSolomon(3, 2, f.get(), 3, 1));

    // Index 3 is a data slot (n = 2). Every bad value must throw before any check word is written.
    for (int bad : {929, -1, 20000}) {
        std::vector<std::int32_t> message{11, 12, 1, bad, 3};
        const auto before = message;
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, rs.EncodeReedSolomon(message));
        QCOMPARE(message, before);
    }
}

void TstReedSolomon::encodeWithoutFieldThrows()
{
    auto f = makeField(929, 0);
    clsReedSolomon rs;
    QVERIFY(rs.InitReedSolomon(3, 2, f.get(), 3, 1));
    rs.RsFieldSet(nullptr);

    std::vector<std::int32_t> message{0, 0, 1, 2, 3};
    bool thrown = false;
    // std::out_of_range derives from std::logic_error, so its handler must come first. Otherwise
    // an out_of_range would be caught as the expected logic_error.
    try {
        rs.EncodeReedSolomon(message);
    } catch (const std::out_of_range &) {
        QFAIL("a missing field is not an index fault");
    } catch (const std::logic_error &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(message, (std::vector<std::int32_t>{0, 0, 1, 2, 3}));
}

void TstReedSolomon::encodeAfterFieldShrankThrows()
{
    // The code's coefficients belong to GF(929); after the field turns into GF(7) they are no elements of it.
    auto f = makeField(929, 0);
    clsReedSolomon rs;
    QVERIFY(rs.InitReedSolomon(3, 2, f.get(), 3, 1));
    // The same field object is shrunk in place, so the code's GF(929) coefficients 27 and 917 are
    // now outside it.
    QVERIFY(f->InitField(7, 0, 0));

    std::vector<std::int32_t> message{0, 0, 1, 2, 3};
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, rs.EncodeReedSolomon(message));
    QCOMPARE(message, (std::vector<std::int32_t>{0, 0, 1, 2, 3}));
}

void TstReedSolomon::encodeBeforeSetUpDoesNothing()
{
    clsReedSolomon rs;
    std::vector<std::int32_t> message{9, 9, 1, 2, 3};
    // A code that was never set up leaves the message untouched and does not throw.
    rs.EncodeReedSolomon(message);
    QCOMPARE(message, (std::vector<std::int32_t>{9, 9, 1, 2, 3}));
}

QTEST_MAIN(TstReedSolomon)
#include "tst_reedsolomon.moc"

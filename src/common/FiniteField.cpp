/*
 * Arithmetic in GF(q), where q is a prime or a power of two. InitField first checks that the given
 * or found generator's powers, computed with multiplyDirect, visit every non-zero element once. It
 * then fills m_log and m_exp, which the table operations (FieldMultiply, FieldDivide,
 * FieldInverse, FieldLog, FieldExp) index directly. The Direct and Euclid variants compute the
 * same results from m_size and m_polynomial without the tables. Each element operation checks its
 * arguments through requireElement, and throws until one InitField call has succeeded.
 */
#include "FiniteField.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Carry-less product of two polynomials over GF(2), not reduced. Degrees stay below 16, so 32 bits hold it.
std::uint32_t carrylessMultiply(std::uint32_t a, std::uint32_t b)
{
    // Each set bit of b XORs a copy of a shifted to that bit's place into c. For example a = 0b11,
    // b = 0b11 gives 0b11 ^ 0b110 = 0b101, which is (x+1)^2 = x^2+1 over GF(2).
    std::uint32_t c = 0;
    while (b != 0) {
        if (b & 1u)
            c ^= a;
        b >>= 1;
        a <<= 1;
    }
    return c;
}

// Index of the highest set bit, or -1 for 0. For example degree(0b1011) = 3.
int degree(std::uint32_t p)
{
    int d = -1;
    while (p != 0) {
        ++d;
        p >>= 1;
    }
    return d;
}

} // namespace

clsFiniteField::clsFiniteField() = default;

// For a prime q the product is taken in 64 bits and then reduced. For q = 2 two non-zero elements
// are both 1. For q = 8 with polynomial 0b011 (x^3+x+1 without its top bit), a = 4 and b = 2: the
// first pass only shifts a to 8, which reaches bit q, so a becomes (8 ^ 3) & 7 = 3. The second
// pass XORs 3 into c, so x^2 * x = x + 1.
int clsFiniteField::multiplyDirect(int q, int polynomial, int a, int b)
{
    if (a == 0 || b == 0)
        return 0;
    if (q == 2)
        return 1;
    if (!isPowerOfTwo(q))
        return static_cast<int>(static_cast<std::int64_t>(a) * b % q);

    // Shift-and-add, reducing a by the polynomial whenever it reaches degree m. Only the bits below m of the
    // polynomial are used, so it may be given with or without its x^m bit.
    int c = 0;
    while (b != 0) {
        if (b & 1)
            c ^= a;
        b >>= 1;
        a <<= 1;
        if (a & q)
            a = (a ^ polynomial) & (q - 1);
    }
    return c;
}

int clsFiniteField::findPrimitiveElement(int q, int polynomial)
{
    // GF(2)'s only non-zero element is 1, and the search below starts at 2.
    if (q < 3)
        return 0;

    // The exponents (q - 1) / p for every distinct prime p dividing q - 1.
    const int order = q - 1;
    std::vector<int> exponents;
    // Trial division of q - 1 collects one exponent per distinct prime. For q = 16, 15 is odd, the
    // limit is round(sqrt(15) + 2) = 6, 3 divides and leaves w = 5 with the limit now 4, and the
    // leftover 5 gives 15 / 5. The exponents are {5, 3}.
    int w = order;
    if (w % 2 == 0) {
        exponents.push_back(order / 2);
        while (w % 2 == 0)
            w /= 2;
    }
    // The +2 keeps rounding from stopping the search below a factor. The limit is recomputed as w
    // shrinks.
    auto bound = [](int value) { return static_cast<int>(std::lround(std::sqrt(double(value)) + 2.0)); };
    int limit = bound(w);
    for (int j = 3; j <= limit; j += 2) {
        if (w % j == 0) {
            while (w % j == 0)
                w /= j;
            exponents.push_back(order / j);
            limit = bound(w);
        }
    }
    if (w > 1)
        exponents.push_back(order / w);

    // d is primitive when no d^((q-1)/p) is 1. Powers by square-and-multiply over the squares d^(2^k);
    // 14 squares cover every exponent below 16384.
    constexpr int SquareCount = 14;
    // For q = 7 the exponents are {3, 2}. d = 2 fails because 2^3 = 8 ≡ 1. d = 3 passes because
    // 3^3 ≡ 6 and 3^2 ≡ 2, so 3 is returned.
    for (int d = 2; d <= q - 1; ++d) {
        int squares[SquareCount];
        squares[0] = d;
        for (int k = 1; k < SquareCount; ++k)
            squares[k] = multiplyDirect(q, polynomial, squares[k - 1], squares[k - 1]);

        bool primitive = true;
        for (int e : exponents) {
            int power = 1;
            // The loop stops once no higher bits of e are left. e is at most (q - 1) / 2 ≤ 8191,
            // which fits in 13 bits.
            for (int k = 0; k < SquareCount && (e >> k) != 0; ++k) {
                if ((e >> k) & 1)
                    power = multiplyDirect(q, polynomial, power, squares[k]);
            }
            if (power == 1) {
                primitive = false;
                break;
            }
        }
        if (primitive)
            return d;
    }
    // No element passed, which is what happens when q - 1 is not the order of the non-zero
    // elements, as for a composite q.
    return 0;
}

// On a field never set up m_size is 0, so this gives 0.
int clsFiniteField::FindPrimitiveElement() const
{
    return findPrimitiveElement(m_size, m_polynomial);
}

bool clsFiniteField::InitField(int q, int polynomial, int generator)
{
    if (q <= 1 || q > TableSize)
        return false;

    // GF(2) is stored directly: log 0 for both elements and exp 1 at both indexes.
    if (q == 2) {
        m_size = 2;
        m_polynomial = 2;
        m_generator = 1;
        m_log[0] = m_log[1] = 0;
        m_exp[0] = m_exp[1] = 1;
        return true;
    }

    const bool binary = isPowerOfTwo(q);
    // A power of two cannot be reduced without a polynomial, so 0 is refused.
    if (binary && polynomial == 0)
        return false;
    // For a prime q, q itself takes the polynomial's place, so multiplyDirect reduces modulo q and
    // FieldPolynomialGet reports q.
    const int fieldPolynomial = binary ? polynomial : q;

    if (generator == 0)
        generator = findPrimitiveElement(q, fieldPolynomial);
    // Only 2 .. q-1 can be a generator; this also refuses a search that found none.
    if (generator <= 1 || generator >= q)
        return false;

    // Build the tables aside and keep them only when the generator's powers run through every non-zero
    // element exactly once. That holds only for a primitive generator of a true field, so this also turns
    // away a composite q and a reducible polynomial.
    std::vector<std::int16_t> log(q, 0), exp(q, 0);
    std::vector<bool> seen(q, false);
    // log[0] is 0 by convention, which FieldLog(0) returns. exp[q-1] is 1 as well as exp[0], so
    // FieldInverse(1) can read index q - 1 - 0.
    log[0] = 0;
    log[1] = 0;
    log[generator] = 1;
    exp[0] = 1;
    exp[q - 1] = 1;
    exp[1] = static_cast<std::int16_t>(generator);
    seen[generator] = true;

    int x = generator;
    // Worked example for q = 5, g = 2: exp becomes 1, 2, 4, 3, 1 and log[2]=1, log[4]=2, log[3]=3.
    // A repeat, or reaching 1 early, means g's order is below q - 1.
    for (int i = 2; i <= q - 2; ++i) {
        x = multiplyDirect(q, fieldPolynomial, x, generator);
        if (x <= 1 || seen[x])
            return false;
        seen[x] = true;
        log[x] = static_cast<std::int16_t>(i);
        exp[i] = static_cast<std::int16_t>(x);
    }
    // g^(q-1) must close the cycle at 1.
    if (multiplyDirect(q, fieldPolynomial, x, generator) != 1)
        return false;

    // Members change only here, after every check, so a refused call leaves the previous field in
    // place.
    m_size = q;
    m_polynomial = fieldPolynomial;
    m_generator = generator;
    std::copy(log.begin(), log.end(), m_log.begin());
    std::copy(exp.begin(), exp.end(), m_exp.begin());
    return true;
}

void clsFiniteField::requireField() const
{
    // m_size below 2 means no InitField call has succeeded yet.
    if (m_size < 2)
        throw std::out_of_range("the finite field is not set up");
}

void clsFiniteField::requireElement(int a) const
{
    requireField();
    if (a < 0 || a >= m_size)
        throw std::out_of_range(std::to_string(a) + " is not an element of GF(" + std::to_string(m_size) + ")");
}

int clsFiniteField::FieldAdd(int a, int b) const
{
    requireElement(a);
    requireElement(b);
    if (isPowerOfTwo(m_size))
        return a ^ b;
    // a + b is below 2q, so one subtraction brings it back into 0 .. q-1.
    const int s = a + b;
    return s >= m_size ? s - m_size : s;
}

int clsFiniteField::FieldNegate(int a) const
{
    requireElement(a);
    // In characteristic 2 each element is its own negative.
    if (isPowerOfTwo(m_size))
        return a;
    return a == 0 ? 0 : m_size - a;
}

int clsFiniteField::FieldSubtract(int a, int b) const
{
    requireElement(a);
    requireElement(b);
    if (isPowerOfTwo(m_size))
        return a ^ b;
    const int d = a - b;
    return d < 0 ? d + m_size : d;
}

int clsFiniteField::FieldMultiply(int a, int b) const
{
    requireElement(a);
    requireElement(b);
    if (a == 0 || b == 0)
        return 0;
    // The sum of the logs lies in 0 .. 2(q-2), so one subtraction of q - 1 reduces it. For q = 5,
    // 3 * 4 gives logs 3 + 2 = 5, reduced to 1, and exp[1] = 2, which is 12 mod 5.
    int s = m_log[a] + m_log[b];
    if (s >= m_size - 1)
        s -= m_size - 1;
    return m_exp[s];
}

int clsFiniteField::FieldMultiplyDirect(int a, int b) const
{
    requireElement(a);
    requireElement(b);
    return multiplyDirect(m_size, m_polynomial, a, b);
}

int clsFiniteField::FieldInverse(int a) const
{
    requireElement(a);
    if (a == 0)
        return 0;
    // a^-1 = g^(q-1-log a). For q = 5 and a = 3 this gives exp[4 - 3] = 2, and 3 * 2 = 6 ≡ 1.
    return m_exp[m_size - 1 - m_log[a]];
}

int clsFiniteField::FieldInverseEuclid(int a) const
{
    requireElement(a);
    if (a == 0)
        return 0;
    if (m_size == 2)
        return 1;

    if (isPowerOfTwo(m_size)) {
        // Extended Euclid on polynomials over GF(2): s1 * a = r1 modulo the field polynomial throughout.
        std::uint32_t r0 = static_cast<std::uint32_t>((m_polynomial & (m_size - 1)) | m_size);
        std::uint32_t r1 = static_cast<std::uint32_t>(a);
        std::uint32_t s0 = 0, s1 = 1;
        while (r1 != 0) {
            std::uint32_t quotient = 0;
            std::uint32_t remainder = r0;
            const int d1 = degree(r1);
            // Polynomial long division of the remainder by r1; each step clears the remainder's
            // top bit.
            for (int d = degree(remainder); d >= d1; d = degree(remainder)) {
                quotient |= 1u << (d - d1);
                remainder ^= r1 << (d - d1);
            }
            r0 = r1;
            r1 = remainder;
            const std::uint32_t s = s0 ^ carrylessMultiply(quotient, s1);
            s0 = s1;
            s1 = s;
        }
        // When r1 reaches 0, r0 is the gcd, which is 1 for the irreducible polynomial InitField
        // accepted. s0 is then the inverse.
        return static_cast<int>(s0);
    }

    // Integer extended Euclid. For q = 7 and a = 3 the steps give s0 = -2, and -2 mod 7 folds to
    // 5; 3 * 5 = 15 ≡ 1.
    std::int64_t r0 = m_size, r1 = a, s0 = 0, s1 = 1;
    while (r1 != 0) {
        const std::int64_t t = r0 / r1;
        const std::int64_t r = r0 - t * r1;
        r0 = r1;
        r1 = r;
        const std::int64_t s = s0 - t * s1;
        s0 = s1;
        s1 = s;
    }
    std::int64_t result = s0 % m_size;
    if (result < 0)
        result += m_size;
    return static_cast<int>(result);
}

int clsFiniteField::FieldDivide(int a, int b) const
{
    requireElement(a);
    requireElement(b);
    if (a == 0 || b == 0)
        return 0;
    // The difference of the logs lies in -(q-2) .. q-2, so one addition of q - 1 suffices.
    int s = m_log[a] - m_log[b];
    if (s < 0)
        s += m_size - 1;
    return m_exp[s];
}

int clsFiniteField::FieldDivideEuclid(int a, int b) const
{
    requireElement(a);
    requireElement(b);
    if (a == 0 || b == 0)
        return 0;
    // In GF(2) both non-zero arguments are 1.
    if (m_size == 2)
        return 1;
    return multiplyDirect(m_size, m_polynomial, a, FieldInverseEuclid(b));
}

int clsFiniteField::FieldLog(int a) const
{
    requireElement(a);
    return m_log[a];
}

int clsFiniteField::FieldExp(int e) const
{
    requireField();
    // C++ % keeps the sign of e, so a negative remainder is folded. For q = 5, e = -1 gives 3, and
    // exp[3] = 3 is the inverse of 2.
    int r = e % (m_size - 1);
    if (r < 0)
        r += m_size - 1;
    return m_exp[r];
}

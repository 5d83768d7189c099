#include "ReedSolomon.h"

#include "FiniteField.h"

#include <stdexcept>
#include <string>

clsReedSolomon::clsReedSolomon() = default;

int clsReedSolomon::RsGeneratorCoefficient(int i) const
{
    if (i < 0 || i >= MaxWords)
        throw std::out_of_range("coefficient index " + std::to_string(i) + " is outside 0 .. 1023");
    return m_coefficients[static_cast<std::size_t>(i)];
}

bool clsReedSolomon::InitReedSolomon(int k, int n, clsFiniteField *field, int generator, int b)
{
    if (k <= 0 || n <= 0 || b < 0 || static_cast<std::int64_t>(k) + n > MaxWords)
        return false;

    if (field)
        m_field = field;
    if (!m_field)
        return false;
    const clsFiniteField &f = *m_field;

    int a = generator;
    if (a == 0)
        a = m_generator;
    if (a == 0)
        a = f.FieldGeneratorGet();
    // The tables must be built and a must be one of their non-zero elements.
    if (f.FieldSizeGet() < 2 || a <= 0 || a >= f.FieldSizeGet())
        return false;

    m_dataCount = k;
    m_eccCount = n;
    m_generator = a;
    m_firstExponent = b;

    // a^b by square-and-multiply over the bits of b, lowest first.
    int power = a;
    int root = (b & 1) ? a : 1;
    for (int bits = b >> 1; bits != 0; bits >>= 1) {
        power = f.FieldMultiply(power, power);
        if (bits & 1)
            root = f.FieldMultiply(root, power);
    }

    // Multiply out g(x) one root at a time, t being minus the root just added.
    int t = f.FieldNegate(root);
    m_coefficients.fill(0);
    m_coefficients[0] = t;
    m_coefficients[1] = 1;
    for (int i = 2; i <= n; ++i) {
        t = f.FieldMultiply(t, a);
        m_coefficients[i] = 1;
        for (int j = i - 1; j >= 1; --j)
            m_coefficients[j] = f.FieldAdd(m_coefficients[j - 1], f.FieldMultiply(m_coefficients[j], t));
        m_coefficients[0] = f.FieldMultiply(m_coefficients[0], t);
    }
    return true;
}

void clsReedSolomon::EncodeReedSolomon(std::span<std::int32_t> message) const
{
    const int n = m_eccCount;
    const int k = m_dataCount;
    if (message.size() < static_cast<std::size_t>(n + k))
        throw std::out_of_range("the message holds " + std::to_string(message.size()) + " words, the code needs "
                                + std::to_string(n + k));
    if (n == 0)
        return; // no code set up: nothing to write
    if (!m_field)
        throw std::logic_error("the Reed-Solomon code has no field");
    const clsFiniteField &f = *m_field;

    // Divide D(x) * x^n by g(x), highest power first; the remainder is left in work[0 .. n-1].
    std::array<std::int32_t, MaxWords> work{};
    for (int i = n; i < n + k; ++i)
        work[i] = message[i];
    for (int i = k - 1; i >= 0; --i) {
        const int c = work[n + i];
        for (int j = 0; j < n; ++j)
            work[i + j] = f.FieldSubtract(work[i + j], f.FieldMultiply(c, m_coefficients[j]));
    }

    for (int j = 0; j < n; ++j)
        message[j] = f.FieldNegate(work[j]);
}

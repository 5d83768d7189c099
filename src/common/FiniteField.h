#pragma once
// Arithmetic of a finite field GF(q), q a prime or a power of two up to 16384.
//
// Elements are the integers 0 .. q-1. For a prime q they are residues modulo q; for q = 2^m they are
// polynomials over GF(2) of degree below m (bit k = coefficient of x^k), reduced by the field polynomial.
// Multiplication and division go through discrete logarithm tables built on a primitive element.
//
// Every element argument must be an element of the current field (0 .. q-1); anything else, and every
// element operation on a field that was never set up, throws std::out_of_range. InitField refuses (returns
// false and keeps the previous field) whatever does not make a field: a size that is neither a prime nor a
// power of two, a reducible polynomial, or a generator that is not a primitive element.

#include <array>
#include <cstdint>

class clsFiniteField {
public:
    static constexpr int TableSize = 16384; // largest q; size of the Log and Exp tables

    clsFiniteField();

    int FieldSizeGet() const { return m_size; }
    // For q = 2^m the reduction polynomial as given; q for a prime q; 2 for q = 2.
    int FieldPolynomialGet() const { return m_polynomial; }
    int FieldGeneratorGet() const { return m_generator; }

    // The smallest primitive element of the current field, or 0 when there is none below q (also for q = 2
    // and for a field that was never set up).
    int FindPrimitiveElement() const;

    // Sets up GF(q). For q = 2^m the polynomial is the reduction polynomial as a bit mask, with or without its
    // x^m bit; for a prime q it is ignored. A generator of 0 picks the smallest primitive element.
    bool InitField(int q, int polynomial, int generator);

    int FieldAdd(int a, int b) const;
    int FieldNegate(int a) const;
    int FieldSubtract(int a, int b) const;
    int FieldMultiply(int a, int b) const;       // by the tables
    int FieldMultiplyDirect(int a, int b) const; // without the tables
    int FieldInverse(int a) const;               // 0 for a = 0
    int FieldInverseEuclid(int a) const;         // extended Euclid; 0 for a = 0
    int FieldDivide(int a, int b) const;         // 0 when a or b is 0
    int FieldDivideEuclid(int a, int b) const;   // extended Euclid; 0 when a or b is 0
    int FieldLog(int a) const;                   // Log(0) reads 0
    int FieldExp(int e) const;                   // any exponent, reduced modulo q - 1

private:
    static bool isPowerOfTwo(int q) { return (q & (q - 1)) == 0; }
    static int multiplyDirect(int q, int polynomial, int a, int b);
    static int findPrimitiveElement(int q, int polynomial);
    void requireElement(int a) const;
    void requireField() const;

    std::int32_t m_size = 0;
    std::int32_t m_polynomial = 0;
    std::int32_t m_generator = 0;
    std::array<std::int16_t, TableSize> m_log{};
    std::array<std::int16_t, TableSize> m_exp{};
};

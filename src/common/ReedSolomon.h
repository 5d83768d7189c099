#pragma once
// Check words of a Reed-Solomon code over a clsFiniteField.
//
// The code has k data words and n check words. Its generator polynomial is
//     g(x) = (x - a^b)(x - a^(b+1)) ... (x - a^(b+n-1))
// for the element a (the generator) and the first exponent b. A message is an array of words whose index is
// the power of x: the check words take indexes 0 .. n-1 and the data words n .. n+k-1, so the last data word
// is the highest coefficient. Encoding fills the check words so that the whole message is a multiple of g(x).
//
// The field is not owned: the caller sets it up and keeps it alive while the code uses it.

#include <array>
#include <cstdint>
#include <span>

class clsFiniteField;

class clsReedSolomon {
public:
    static constexpr int MaxWords = 1024; // k + n at most; also the number of coefficient slots

    clsReedSolomon();

    clsFiniteField *RsFieldGet() const { return m_field; }
    void RsFieldSet(clsFiniteField *field) { m_field = field; }
    int RsGeneratorGet() const { return m_generator; }
    // Only stores the element; InitReedSolomon with generator 0 then builds the code on it.
    void RsGeneratorLet(int generator) { m_generator = generator; }
    int RsDataCountGet() const { return m_dataCount; }
    int RsEccCountGet() const { return m_eccCount; }
    int RsFirstExponentGet() const { return m_firstExponent; }
    // g(i), the coefficient of x^i, for i in 0 .. 1023; throws std::out_of_range for any other i.
    int RsGeneratorCoefficient(int i) const;

    // Sets up the code. field may be null to keep the stored one; generator 0 takes the stored generator,
    // or, when none is stored, the field's own generator. Returns false when k or n is not positive,
    // k + n > 1024, b < 0, there is no field set up, or the generator is not a non-zero element of the field;
    // before a field is known nothing changes, after that only the field reference is kept.
    bool InitReedSolomon(int k, int n, clsFiniteField *field, int generator, int b);

    // Writes the n check words into message[0 .. n-1] from the data words message[n .. n+k-1]; the data words
    // and anything past them stay as they are. Throws std::out_of_range when the message holds fewer than
    // n + k words or a data word is not an element of the field (the message is then left untouched), and
    // std::logic_error when the code has check words but its field reference was cleared.
    void EncodeReedSolomon(std::span<std::int32_t> message) const;

private:
    clsFiniteField *m_field = nullptr;
    std::int32_t m_dataCount = 0;
    std::int32_t m_eccCount = 0;
    std::int32_t m_generator = 0;
    std::int32_t m_firstExponent = 0;
    std::array<std::int32_t, MaxWords> m_coefficients{};
};

#pragma once
// Decoding for the electronic-invoice exchange: the service sends its result as Base64 of GBK text (code page
// 936). Both functions are pure: no state is kept between calls.

#include <QByteArray>
#include <QString>

#include <optional>

// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/"), read up to the first "=".
//
// The text is taken as bytes (UTF-8; a character outside ASCII takes several positions) and grouped by
// position, four at a time, with nothing skipped: a character outside the alphabet, blanks and line breaks
// included, counts as the value 63, and a position past the end of the text as 0. With n the number of bytes in
// front of the first "=" (or all of them), the result has floor(3n / 4) bytes. Never fails: bad input yields
// wrong or fewer bytes. The e-invoice reply depends on exactly this behaviour.
QByteArray Base64DecodeToBytes(const QString &text);

// GBK bytes to text. A byte below 128 is that ASCII character; any other byte, 128 itself included, starts a
// two-byte character together with the byte after it, converted through code page 936. A pair that is no
// character of the code page becomes U+FFFD. Throws std::invalid_argument when the last byte is 128 or more.
QString AnsiBytesToString(const QByteArray &bytes);

// GBK bytes to text, strictly, for a file that another program writes: the bytes must decode whole, every
// sequence a character of the code page (a byte 128 alone is none, as for AnsiBytesToString). Nothing when they
// do not; *endsInsideCharacter then tells a file that
// ends inside a double-byte character (one still being written) from one that holds an invalid sequence.
std::optional<QString> GbkBytesToStringStrict(const QByteArray &bytes, bool *endsInsideCharacter = nullptr);

// Text to GBK bytes (code page 936), for the small text files exchanged with the tax-control software. Nothing
// when a character has no GBK form: such text is refused, never written with "?" in its place.
std::optional<QByteArray> StringToGbkBytes(const QString &text);

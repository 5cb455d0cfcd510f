#pragma once

#include <QByteArray>
#include <QString>

// Base-32 text over "0123456789ABCDEFGHJKMNPQRSTVWXYZ" (no I, L, O or U),
// five bits a character, most significant first, no padding characters. It
// is how fingerprints, device-linking codes and recovery keys are shown to
// users and typed back.

// ceil(8n / 5) characters for n bytes; a last partial group is filled up with
// zero bits. Empty for empty input.
QByteArray base32Encode(const QByteArray &bytes);

// floor(5n / 8) bytes for n characters of the alphabet. Typed text is
// accepted the way it is shown: blanks, tabs, line breaks and '-' between
// characters are ignored and lower-case letters count as upper-case ones.
// Any other character, I, L, O and U included, makes the whole text invalid
// and the result empty: a mistyped key must not turn into other key bytes.
QByteArray base32Decode(const QByteArray &text);
// The same over the text's Latin-1 (characters beyond it are invalid).
QByteArray base32Decode(const QString &text);

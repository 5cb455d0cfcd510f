#pragma once

#include <QByteArray>

// AES-256-GCM without associated data, as the settings secrets use it.
class KorvoAesGcm
{
public:
    static constexpr int KeyBytes = 32;
    static constexpr int IvBytes = 12;
    static constexpr int TagBytes = 16;

    // Ciphertext followed by the tag; empty on bad arguments or failure.
    static QByteArray seal(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
    // The plaintext of ciphertext + tag; *ok tells whether the tag matched.
    static QByteArray open(const QByteArray &key, const QByteArray &iv, const QByteArray &sealed,
                           bool *ok);
};

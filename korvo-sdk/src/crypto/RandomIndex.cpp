#include "crypto/RandomIndex.h"

#include "crypto/CryptoInterface.h"

#include <QByteArray>

#include <cstring>
#include <limits>

namespace {

quint32 randomWord()
{
    const QByteArray bytes = cryptoRandomBytes(int(sizeof(quint32)));
    quint32 word = 0;
    if (bytes.size() == int(sizeof(word)))
        std::memcpy(&word, bytes.constData(), sizeof(word));
    return word;
}

} // namespace

int randomIndex(int count)
{
    if (count <= 1)
        return 0;
    const quint32 bound = quint32(count);
    // Reject the top values that would favour the low indexes.
    const quint32 limit = std::numeric_limits<quint32>::max() - std::numeric_limits<quint32>::max() % bound;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const quint32 word = randomWord();
        if (word < limit)
            return int(word % bound);
    }
    return 0;
}

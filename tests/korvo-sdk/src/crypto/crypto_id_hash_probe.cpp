// Prints, for each argument (UTF-8), its id hash and its salted id hash,
// tab-separated, one line each: the values the Python reference checks.

#include <QString>

#include <cstdio>

#include "crypto/CryptoHash.h"

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString text = QString::fromUtf8(argv[i]);
        std::printf("%s\t%s\n", computeIdHash(text).toLatin1().constData(),
                    computeSaltedIdHash(text).toLatin1().constData());
    }
    return 0;
}

#include "RvxToneGenerator.h"

#include <cmath>

QByteArray RvxToneGenerator::pcm(qint64 firstSample, int sampleCount)
{
    QByteArray bytes(sampleCount * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(bytes.data());
    for (int i = 0; i < sampleCount; ++i) {
        const double t = double(firstSample + i) / 48000.0;
        samples[i] = qint16(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * t)));
    }
    return bytes;
}

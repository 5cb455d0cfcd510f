#pragma once

#include <QByteArray>

// The synthetic "korvo-test-tone" microphone: a 1 kHz sine at half scale,
// 48 kHz, 16-bit mono.
class RvxToneGenerator
{
public:
    static QByteArray pcm(qint64 firstSample, int sampleCount);
};

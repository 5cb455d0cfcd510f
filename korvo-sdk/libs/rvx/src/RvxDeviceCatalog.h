#pragma once

#include "RVX.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QList>

// Lists microphones, speakers and cameras through Qt Multimedia, plus the
// synthetic test devices when KORVO_RVX_TEST_DEVICES=1. Runs on the library's
// Qt thread.
class RvxDeviceCatalog
{
public:
    static constexpr const char *kTestTone = "korvo-test-tone";
    static constexpr const char *kTestPattern = "korvo-test-pattern";

    static bool testDevicesEnabled();
    static QList<RVXAudioDevice> audioInputs();
    static QList<RVXAudioDevice> audioOutputs();
    static QList<RVXCameraDevice> cameras();

    // "PortAudio:" stripped; "default" and empty name the system default.
    static QByteArray normalizedId(const char *deviceId);
    static bool hasAudioInput(const QByteArray &id);
    // The microphone named by id or description; the default one for an
    // empty id; a null device when none matches.
    static QAudioDevice audioInputDevice(const QByteArray &id);
    static bool hasAudioOutput(const QByteArray &id);
    // A camera id or description; empty when none matches.
    static QByteArray findCamera(const QByteArray &name);
};

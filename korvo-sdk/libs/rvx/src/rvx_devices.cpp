// Audio devices, input gain, test playback and camera enumeration.
#include "RVX.h"
#include "RvxAudioDevices.h"
#include "RvxDeviceCatalog.h"
#include "RvxRuntime.h"
#include "RvxStandInState.h"

#include <cstdlib>
#include <cstring>

namespace {

template <class Record>
int32_t handOut(const QList<Record> &records, Record **out, int32_t *count)
{
    *count = int32_t(records.size());
    *out = static_cast<Record *>(std::calloc(std::max<size_t>(1, records.size()), sizeof(Record)));
    if (!*out)
        return RvxRuntime::answer(RVXErrorFailed);
    for (qsizetype i = 0; i < records.size(); ++i)
        (*out)[i] = records[i];
    return RvxRuntime::answer(RVXErrorNone);
}

template <class Record, class Source>
int32_t enumerate(const char *function, Record **out, int32_t *count, Source source)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted(function))
        return error;
    if (!out || !count)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    const QList<Record> records = RvxRuntime::instance().onQtThread(source);
    return handOut(records, out, count);
}

} // namespace

extern "C" {

int32_t RVXAVAudioInEnumerate(RVXAudioDevice **devices, int32_t *count)
{
    return enumerate("RVXAVAudioInEnumerate", devices, count, [] { return RvxDeviceCatalog::audioInputs(); });
}

int32_t RVXAVAudioOutEnumerate(RVXAudioDevice **devices, int32_t *count)
{
    return enumerate("RVXAVAudioOutEnumerate", devices, count, [] { return RvxDeviceCatalog::audioOutputs(); });
}

int32_t RVXAVAudioDeviceEnumerateFree(RVXAudioDevice *devices)
{
    std::free(devices);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVCameraEnumerate(RVXCameraDevice **cameras, int32_t *count)
{
    return enumerate("RVXAVCameraEnumerate", cameras, count, [] { return RvxDeviceCatalog::cameras(); });
}

int32_t RVXAVCameraEnumerateFree(RVXCameraDevice *cameras)
{
    std::free(cameras);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVAudioSelectInputDevice(const char *deviceId)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXAVAudioSelectInputDevice"))
        return error;
    const QByteArray id = RvxDeviceCatalog::normalizedId(deviceId);
    if (!RvxRuntime::instance().onQtThread([&] { return RvxDeviceCatalog::hasAudioInput(id); }))
        return RvxRuntime::answer(RVXErrorNotFound);
    RvxStandInState::instance().setSelectedInput(id.toStdString());
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVAudioSelectOutputDevice(const char *deviceId)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXAVAudioSelectOutputDevice"))
        return error;
    const QByteArray id = RvxDeviceCatalog::normalizedId(deviceId);
    if (!RvxRuntime::instance().onQtThread([&] { return RvxDeviceCatalog::hasAudioOutput(id); }))
        return RvxRuntime::answer(RVXErrorNotFound);
    RvxStandInState::instance().setSelectedOutput(id.toStdString());
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVAudioStartInputGainMeasurement(const char *deviceId)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXAVAudioStartInputGainMeasurement"))
        return error;
    const QByteArray id = RvxDeviceCatalog::normalizedId(deviceId);
    const bool started = RvxRuntime::instance().onQtThread([&] {
        return RvxDeviceCatalog::hasAudioInput(id) && RvxAudioDevices::instance().startMeasurement(id);
    });
    return RvxRuntime::answer(started ? RVXErrorNone : RVXErrorNotFound);
}

int32_t RVXAVAudioGetInputGain(float *gain)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXAVAudioGetInputGain"))
        return error;
    if (!gain)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    const bool running = RvxRuntime::instance().onQtThread([] { return RvxAudioDevices::instance().measuring(); });
    if (!running)
        return RvxRuntime::answer(RVXErrorFailed);
    *gain = RvxAudioDevices::instance().gain();
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVAudioStopInputGainMeasurement(void)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXAVAudioStopInputGainMeasurement"))
        return error;
    RvxRuntime::instance().onQtThread([] { RvxAudioDevices::instance().stopMeasurement(); });
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVAudioStartPlayback(const void *pcm, uint32_t size)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXAVAudioStartPlayback"))
        return error;
    if (!pcm || size == 0)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    // Copied here: the caller may free its buffer as soon as this returns.
    const QByteArray copy(static_cast<const char *>(pcm), qsizetype(size));
    const QByteArray device = QByteArray::fromStdString(RvxStandInState::instance().selectedOutput());
    const bool started = RvxRuntime::instance().onQtThread(
        [&] { return RvxAudioDevices::instance().startPlayback(device, copy); });
    return RvxRuntime::answer(started ? RVXErrorNone : RVXErrorIo);
}

int32_t RVXAVAudioStopPlayback(void)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXAVAudioStopPlayback"))
        return error;
    RvxRuntime::instance().onQtThread([] { RvxAudioDevices::instance().stopPlayback(); });
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVAudioDeviceOnHold(int32_t onHold)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXAVAudioDeviceOnHold"))
        return error;
    RvxRuntime::instance().onQtThread([onHold] { RvxAudioDevices::instance().hold(onHold != 0); });
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVAudioDeviceReset(void)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXAVAudioDeviceReset"))
        return error;
    RvxRuntime::instance().onQtThread([] { RvxAudioDevices::instance().reset(); });
    return RvxRuntime::answer(RVXErrorNone);
}

} // extern "C"

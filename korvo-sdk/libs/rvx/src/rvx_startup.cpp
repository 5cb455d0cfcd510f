// Start-up, options, logging, version, certificates and simulation.
#include "RVX.h"
#include "RvxAudioDevices.h"
#include "RvxRuntime.h"
#include "RvxStandInState.h"

#include <openssl/opensslv.h>

#include <cstdlib>
#include <cstring>

namespace {
constexpr uint32_t kMajor = 1;
constexpr uint32_t kMinor = 0;
constexpr uint32_t kPatch = 0;
constexpr const char *kRevision = "standin";
} // namespace

extern "C" {

int32_t RVXInitialize(const RVXInitParams *params)
{
    return RvxRuntime::instance().initialize(params);
}

int32_t RVXShutdown(void)
{
    RvxRuntime &runtime = RvxRuntime::instance();
    if (runtime.isInitialized()) {
        runtime.onQtThread([] {
            RvxAudioDevices::instance().stopMeasurement();
            RvxAudioDevices::instance().stopPlayback();
            RvxAudioDevices::instance().release();
        });
    }
    return runtime.shutdown();
}

int32_t RVXSetCommandLineParam(const char *name, const char *value)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXSetCommandLineParam"))
        return error;
    if (!name || !*name)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    RvxRuntime::instance().setOption(name, value);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXRemoveCommandLineParam(const char *name)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXRemoveCommandLineParam"))
        return error;
    if (!name)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    RvxRuntime::instance().removeOption(name);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXLogEnable(void)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXLogEnable"))
        return error;
    RvxRuntime::instance().setLogging(true);
    RvxRuntime::instance().log(QStringLiteral("RVXLogEnable: library logging on"));
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXLogDisable(void)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXLogDisable"))
        return error;
    RvxRuntime::instance().log(QStringLiteral("RVXLogDisable: library logging off"));
    RvxRuntime::instance().setLogging(false);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXGetVersion(uint32_t *major, uint32_t *minor, uint32_t *patch, const char **revision)
{
    if (!major || !minor || !patch)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    *major = kMajor;
    *minor = kMinor;
    *patch = kPatch;
    if (revision)
        *revision = kRevision;
    return RvxRuntime::answer(RVXErrorNone);
}

char *RVXGetVersionString(const char *component)
{
    const char *text = nullptr;
    if (component && std::strcmp(component, "libRVX") == 0)
        text = "1.0.0-standin";
    else if (component && std::strcmp(component, "OpenSSL") == 0)
        text = OPENSSL_VERSION_TEXT;
    if (!text) {
        RvxRuntime::answer(RVXErrorInvalidArgument);
        return nullptr;
    }
    return strdup(text);
}

int32_t RVXGetLastError(void)
{
    return RvxRuntime::lastError();
}

int32_t RVXSetServerCertificates(const char *const *pemCertificates, int32_t count)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXSetServerCertificates"))
        return error;
    if (count < 0 || (count > 0 && !pemCertificates))
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    std::vector<std::string> pems;
    for (int32_t i = 0; i < count; ++i) {
        if (!pemCertificates[i])
            return RvxRuntime::answer(RVXErrorInvalidArgument);
        pems.emplace_back(pemCertificates[i]);
    }
    RvxStandInState::instance().setCertificates(std::move(pems));
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXNetSimulationSetProperty(const char *name, const void *value, uint32_t size)
{
    if (const int32_t error = RvxRuntime::instance().requireStarted("RVXNetSimulationSetProperty"))
        return error;
    if (!name || !value || (size != 4 && size != 8))
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    RvxStandInState::instance().setSimulation(name, std::string(static_cast<const char *>(value), size));
    return RvxRuntime::answer(RVXErrorNone);
}

} // extern "C"

// The test-only view declared in RVXStandIn.h.
#include "RVXStandIn.h"
#include "RvxRuntime.h"
#include "RvxStandInState.h"

#include <cstring>
#include <string>

namespace {

int32_t copyText(const std::string &text, char *out, uint32_t size)
{
    if (!out || size <= text.size())
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t copyBytes(const std::string &bytes, void *out, uint32_t *size)
{
    if (!out || !size || *size < bytes.size())
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    std::memcpy(out, bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    return RvxRuntime::answer(RVXErrorNone);
}

} // namespace

extern "C" {

int32_t RVXStandInGetArgument(int32_t index, char *out, uint32_t size)
{
    const std::vector<std::string> arguments = RvxRuntime::instance().arguments();
    if (index < 0 || size_t(index) >= arguments.size())
        return RvxRuntime::answer(RVXErrorNotFound);
    return copyText(arguments[size_t(index)], out, size);
}

int32_t RVXStandInGetOption(const char *name, char *out, uint32_t size)
{
    const auto options = RvxRuntime::instance().options();
    const auto it = name ? options.find(name) : options.end();
    if (it == options.end())
        return RvxRuntime::answer(RVXErrorNotFound);
    return copyText(it->second, out, size);
}

int32_t RVXStandInGetSimulation(const char *name, void *out, uint32_t *size)
{
    std::string bytes;
    if (!name || !RvxStandInState::instance().simulation(name, &bytes))
        return RvxRuntime::answer(RVXErrorNotFound);
    return copyBytes(bytes, out, size);
}

int32_t RVXStandInCertificateCount(void)
{
    return int32_t(RvxStandInState::instance().certificates().size());
}

int32_t RVXStandInIsLogging(void)
{
    return RvxRuntime::instance().isLogging() ? 1 : 0;
}

} // extern "C"

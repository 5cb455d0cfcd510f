#include "SdkLogger.h"

#include <mutex>

namespace KorvoMlsSdk {

namespace detail {

namespace {

struct Installed
{
    std::mutex mutex;
    std::shared_ptr<KorvoSdkLog> logger;
    KorvoSdkLogLevel level = KorvoSdkLogLevel::Off;
};

Installed &installed()
{
    static Installed state;
    return state;
}

} // namespace

void SdkLogger::install(std::shared_ptr<KorvoSdkLog> logger, KorvoSdkLogLevel level)
{
    Installed &state = installed();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.logger = std::move(logger);
    state.level = level;
}

void SdkLogger::log(KorvoSdkLogLevel level, const std::string &topic, const std::string &text)
{
    std::shared_ptr<KorvoSdkLog> logger;
    {
        Installed &state = installed();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.logger || level == KorvoSdkLogLevel::Off
            || static_cast<std::uint32_t>(level) > static_cast<std::uint32_t>(state.level))
            return;
        logger = state.logger;
    }
    logger->log(level, topic, text);
}

} // namespace detail

void install_logger(std::shared_ptr<KorvoSdkLog> logger, KorvoSdkLogLevel level)
{
    detail::SdkLogger::install(std::move(logger), level);
}

} // namespace KorvoMlsSdk

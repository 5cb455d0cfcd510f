#pragma once

#include "KorvoMlsSdk.h"

#include <string>

namespace KorvoMlsSdk::detail {

// The library's own records go to the logger the program installed, and only
// there. Callers pass ids and counts, never keys, secrets, texts or titles.
class SdkLogger
{
public:
    static void install(std::shared_ptr<KorvoSdkLog> logger, KorvoSdkLogLevel level);
    static void log(KorvoSdkLogLevel level, const std::string &topic, const std::string &text);
    static void error(const std::string &topic, const std::string &text)
    {
        log(KorvoSdkLogLevel::Error, topic, text);
    }
    static void warning(const std::string &topic, const std::string &text)
    {
        log(KorvoSdkLogLevel::Warning, topic, text);
    }
    static void info(const std::string &topic, const std::string &text)
    {
        log(KorvoSdkLogLevel::Info, topic, text);
    }
    static void debug(const std::string &topic, const std::string &text)
    {
        log(KorvoSdkLogLevel::Debug, topic, text);
    }
};

} // namespace KorvoMlsSdk::detail

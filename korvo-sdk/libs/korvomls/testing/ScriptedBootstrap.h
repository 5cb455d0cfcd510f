#pragma once

#include "KorvoMlsSdk.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KorvoMlsSdk::testing {

class ScriptedClient;

// A bootstrap with the library's signature for the program to inject as its
// factory: the first `failures` calls throw, every later one gives a new
// ScriptedClient.
class ScriptedBootstrap
{
public:
    explicit ScriptedBootstrap(int failures = 0, std::string what = "scripted bootstrap failure");

    std::shared_ptr<KorvoSdkClient> bootstrap(const BootstrapOptions &options,
                                              const std::string &data_directory,
                                              const Bytes &key_bytes,
                                              const ServerApiConfiguration &configuration,
                                              std::shared_ptr<PostProcessor> post_processor,
                                              const std::optional<std::string> &text, bool flag);
    BootstrapFunction function();

    int calls() const;
    std::shared_ptr<ScriptedClient> lastClient() const;
    // Each call's options, data directory and host as text (never the key bytes).
    std::vector<std::string> callTexts() const;

private:
    mutable std::mutex m_mutex;
    int m_failures;
    std::string m_what;
    int m_calls = 0;
    std::shared_ptr<ScriptedClient> m_last;
    std::vector<std::string> m_texts;
};

} // namespace KorvoMlsSdk::testing

#include "ScriptedBootstrap.h"

#include "ScriptedClient.h"

#include <stdexcept>

namespace KorvoMlsSdk::testing {

ScriptedBootstrap::ScriptedBootstrap(int failures, std::string what)
    : m_failures(failures), m_what(std::move(what))
{
}

std::shared_ptr<KorvoSdkClient> ScriptedBootstrap::bootstrap(
    const BootstrapOptions &options, const std::string &data_directory, const Bytes &key_bytes,
    const ServerApiConfiguration &configuration, std::shared_ptr<PostProcessor> post_processor,
    const std::optional<std::string> &text, bool flag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_calls;
    m_texts.push_back("user=" + options.user_id + " app=" + options.app_id
                      + " tag=" + options.session_id_tag.value_or("-")
                      + " start=" + (options.start_kind ? std::to_string(*options.start_kind) : "-")
                      + " identityOnly=" + (options.identity_only ? "1" : "0")
                      + " dir=" + data_directory + " host=" + configuration.host
                      + " keyBytes=" + std::to_string(key_bytes.size())
                      + " text=" + text.value_or("-") + " flag=" + (flag ? "1" : "0"));
    if (m_calls <= m_failures)
        throw std::runtime_error(m_what);
    m_last = std::make_shared<ScriptedClient>(std::move(post_processor), options.session_id_tag);
    return m_last;
}

BootstrapFunction ScriptedBootstrap::function()
{
    return [this](const BootstrapOptions &o, const std::string &d, const Bytes &k,
                  const ServerApiConfiguration &c, std::shared_ptr<PostProcessor> p,
                  const std::optional<std::string> &t, bool f) {
        return bootstrap(o, d, k, c, std::move(p), t, f);
    };
}

int ScriptedBootstrap::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::shared_ptr<ScriptedClient> ScriptedBootstrap::lastClient() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

std::vector<std::string> ScriptedBootstrap::callTexts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
}

} // namespace KorvoMlsSdk::testing

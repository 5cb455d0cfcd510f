#include "KorvoMlsSdk.h"

namespace KorvoMlsSdk {

std::shared_ptr<CancellationToken> CancellationToken::init()
{
    return std::make_shared<CancellationToken>();
}

void CancellationToken::cancel()
{
    m_cancelled->store(true);
}

bool CancellationToken::is_cancelled() const
{
    return m_cancelled->load();
}

} // namespace KorvoMlsSdk

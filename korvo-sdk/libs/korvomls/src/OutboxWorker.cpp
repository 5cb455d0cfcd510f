#include "OutboxWorker.h"

namespace KorvoMlsSdk::detail {

OutboxWorker::OutboxWorker(std::function<void()> drain) : m_drain(std::move(drain)) {}

void OutboxWorker::drain()
{
    m_drain();
}

} // namespace KorvoMlsSdk::detail

#include "HubDispatcher.h"

#include "InProcessHub.h"

namespace KorvoMlsSdk::detail {

void HubDispatcher::deliver()
{
    m_hub->deliverPending();
}

} // namespace KorvoMlsSdk::detail

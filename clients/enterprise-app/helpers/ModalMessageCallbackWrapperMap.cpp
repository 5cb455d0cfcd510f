#include "ModalMessageCallbackWrapperMap.h"

#include <utility>

ModalMessageCallbackWrapperMap::ModalMessageCallbackWrapperMap(Callback callback)
    : m_callback(std::move(callback))
{
}

void ModalMessageCallbackWrapperMap::msgBoxCallback(const QVariantMap &result)
{
    // Taken out first so a second call before the deletion runs nothing.
    const Callback callback = std::exchange(m_callback, nullptr);
    if (callback)
        callback(result);
    deleteLater();
}

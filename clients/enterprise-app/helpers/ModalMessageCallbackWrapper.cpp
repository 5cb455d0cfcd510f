#include "ModalMessageCallbackWrapper.h"

#include <utility>

ModalMessageCallbackWrapper::ModalMessageCallbackWrapper(Callback callback)
    : m_callback(std::move(callback))
{
}

void ModalMessageCallbackWrapper::msgBoxCallback(int buttonIndex)
{
    // Taken out first so a second call before the deletion runs nothing.
    const Callback callback = std::exchange(m_callback, nullptr);
    if (callback)
        callback(buttonIndex);
    deleteLater();
}

#include "database/KorvoManager.h"

KorvoManager::KorvoManager() = default;

KorvoManager::~KorvoManager() = default;

bool KorvoManager::hasError() const
{
    return m_status != success;
}

int KorvoManager::status() const
{
    return m_status;
}

void KorvoManager::setStatus(int status)
{
    m_status = status;
}

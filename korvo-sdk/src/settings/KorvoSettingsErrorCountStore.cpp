#include "settings/KorvoSettingsErrorCountStore.h"

#include "settings/KorvoSettings.h"

QString KorvoSettingsErrorCountStore::text(const QString &key) const
{
    KorvoSettings *store = KorvoSettings::instance();
    return store ? store->value(key).toString() : QString();
}

void KorvoSettingsErrorCountStore::setText(const QString &key, const QString &value)
{
    KorvoSettings *store = KorvoSettings::instance();
    if (!store)
        return;
    store->setValue(key, value);
    store->sync();
}

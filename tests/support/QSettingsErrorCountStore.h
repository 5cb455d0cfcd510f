#pragma once

#include "keystorage/KeychainErrorCountStore.h"

#include <QSettings>

// The keychain error counter's values in a plain settings object of the test.
class QSettingsErrorCountStore : public KeychainErrorCountStore
{
public:
    explicit QSettingsErrorCountStore(QSettings *settings) : m_settings(settings) {}

    QString text(const QString &key) const override { return m_settings->value(key).toString(); }
    void setText(const QString &key, const QString &value) override
    {
        m_settings->setValue(key, value);
        m_settings->sync();
    }

private:
    QSettings *m_settings;
};

#pragma once

#include "keystorage/KorvoKeyStorage.h"

// Keeps each secret the key storage knows (KeyStorageSecretNames) in its own
// file in the data directory; other names are refused.
// Files are replaced atomically and readable by their owner only. The store
// has no lock: its owner serialises the calls.
class KorvoLegacyKeyStorage : public KorvoKeyStorage
{
    Q_OBJECT
public:
    // `directory` is the data directory; it is not created here.
    explicit KorvoLegacyKeyStorage(const QString &directory, QObject *parent = nullptr);

    bool writeSecret(const QString &key, const QByteArray &data) override;
    QByteArray readSecret(const QString &key, Error *error = nullptr) override;
    bool deleteSecret(const QString &key) override;
    bool hasSecret(const QString &key) override;
    bool isAvailable() override;

    // The file of a secret, or empty for a name this store does not know.
    QString filePathForKey(const QString &key) const;
    static QString fileNameForKey(const QString &key);

private:
    bool writeFile(const QString &path, const QByteArray &data);
    QByteArray readFile(const QString &path);
    bool removeFile(const QString &path);

    QString m_directory;
};

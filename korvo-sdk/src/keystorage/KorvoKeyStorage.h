#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// A store of named secrets (bytes). One instance serves the whole process;
// the runtime installs it at start-up and clears it at shut-down.
class KorvoKeyStorage : public QObject
{
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        EntryNotFound = 1,
        AccessDeniedByUser = 2,
        AccessDenied = 3,
        NoBackendAvailable = 4,
        OtherError = 5,
    };
    Q_ENUM(Error)

    explicit KorvoKeyStorage(QObject *parent = nullptr);
    ~KorvoKeyStorage() override;

    // The text of this store's last failure; empty after a success.
    QString lastError() const;

    virtual bool writeSecret(const QString &key, const QByteArray &data) = 0;
    // An empty result means nothing was read; `error` (may be null) says why.
    virtual QByteArray readSecret(const QString &key, Error *error = nullptr) = 0;
    virtual QByteArray readSecretSecondaryOnly(const QString &key, Error *error = nullptr);
    virtual bool deleteSecret(const QString &key) = 0;
    virtual bool hasSecret(const QString &key) = 0;
    virtual bool isAvailable() = 0;

    // The installed process-wide store, or null.
    static KorvoKeyStorage *instance();
    // Installs `store` (may be null), deleting a different store installed before.
    static void setInstance(KorvoKeyStorage *store);
    // Changes whenever a different store (or none) becomes the instance.
    static quint64 instanceGeneration();

    static QString errorName(Error error);

protected:
    void setLastError(const QString &text);

private:
    QString m_lastError;
};

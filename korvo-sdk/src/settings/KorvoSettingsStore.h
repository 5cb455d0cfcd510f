#pragma once

#include <QRecursiveMutex>
#include <QSettings>

// A settings store that is safe to share between threads and keeps its file
// readable by its owner only. The key accessors of the stores lock it; the
// QSettings calls below are hidden by locked versions so that direct callers
// holding the derived type are safe too.
class KorvoSettingsStore : public QSettings
{
    Q_OBJECT
public:
    // Where a store lives: an INI file, or the platform's native store in the
    // user scope under an organisation and application name.
    struct Location
    {
        bool ini = true;
        QString path;         // INI form
        QString organization; // native form
        QString application;  // native form
    };

    static Location iniFile(const QString &path);
    static Location native(const QString &application);
    // The INI file `fileName` in the data directory under the data-location
    // option, else the native store of the current application name (as
    // organisation) and `nativeApplication`.
    static Location forName(const QString &fileName, const QString &nativeApplication);

    explicit KorvoSettingsStore(const Location &where, QObject *parent = nullptr);
    ~KorvoSettingsStore() override;

    QRecursiveMutex &mutex() const { return m_mutex; }

    // Holds the lock of a store of ours (does nothing for a plain QSettings).
    class Locker
    {
    public:
        explicit Locker(QSettings *store);
        ~Locker();
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;

    private:
        QRecursiveMutex *m_mutex = nullptr;
    };

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    bool contains(const QString &key) const;
    void remove(const QString &key);
    QStringList allKeys() const;
    void clear();
    // Flushes to storage and restricts the file to its owner.
    void sync();
    // sync() for a store of ours, QSettings::sync() for any other.
    static void syncStore(QSettings *store);

protected:
    bool event(QEvent *event) override;

private:
    void prepareFile();
    void ensureFile();
    void restrictFile();

    mutable QRecursiveMutex m_mutex;
};

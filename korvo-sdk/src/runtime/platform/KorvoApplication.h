#pragma once

#include <QGuiApplication>

#include <memory>

class QLockFile;

// The application object. One process runs per data directory: the
// constructor locks the data directory and ends a second process on it with
// exit code 0 before any service exists; other data directories run side by
// side. With allowSecondInstance (outside production only) the lock is not
// taken.
class KorvoApplication : public QGuiApplication
{
    Q_OBJECT
public:
    // The name of the lock file in the data directory; account resets keep it.
    static QString lockFileName();

    KorvoApplication(int &argc, char **argv, bool allowSecondInstance, int timeoutMs);
    ~KorvoApplication() override;

    // The data directory is in use by another live process.
    static bool dataDirectoryInUse(QLockFile &lock, int timeoutMs);

    bool isPrimary() const { return true; }
    bool isSecondary() const { return false; }

signals:
    // A second instance was started (never emitted: the second one ends itself).
    void instanceStarted();

private:
    std::unique_ptr<QLockFile> m_lock;
};

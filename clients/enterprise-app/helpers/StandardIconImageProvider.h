#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>

// Serves the program's icons as "<name>:<colour>[:<ratio>]": the @Nx variant
// for a whole ratio above 1 when there is one, recoloured keeping each
// pixel's own alpha. Results are cached by the complete id.
class StandardIconImageProvider : public QQuickImageProvider
{
public:
    // folder: where "<name>.png" and "<name>@Nx.png" live.
    explicit StandardIconImageProvider(const QString &folder = QStringLiteral(":/images/"));

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    QString resolvedName(const QString &name, const QString &ratio) const;
    static QImage recoloured(const QImage &icon, const QString &colour);

    QString m_folder;
    QMutex m_mutex;
    QHash<QString, QImage> m_cache;
};

#pragma once

#include "BrandingProperties.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

class RegkeysFetcher;
class RegkeysFetcherFactory;

// The edition's look for the whole user interface: its theme (palette,
// images, links), product texts and the failed-image log. Created once at
// start, before any QML is loaded, and published to QML as "branding".
class Branding : public BrandingProperties
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap palette READ palette NOTIFY paletteChanged)
    Q_PROPERTY(QString palette_url READ palette_url CONSTANT)
    Q_PROPERTY(QString coachMarkFileName READ coachMarkFileName NOTIFY coachMarkFileNameChanged)

public:
    // Chooses the edition from the start values and loads its theme.
    Branding();
    ~Branding() override;

    QVariantMap palette() const { return m_palette; }
    QString palette_url() const { return m_paletteUrl; }
    QString coachMarkFileName() const { return m_coachMarkFileName; }

    // The theme file the constructor chose; empty for an unknown environment.
    QString editionThemeFile() const { return m_editionThemeFile; }

    QJsonObject linksJson() const { return m_links; }
    QString link(const QString &key) const;
    QString copyText(const QString &key) const;
    QString productDisplayName() const;
    // Tray icon path for kind 0 (Windows), 1 (macOS) and 2 (Linux).
    QString systrayIconPath(int kind) const;

    // The dedicated-cloud branding download asks this factory for its
    // fetcher; without one the download cannot start. Not owned.
    void setFetcherFactory(RegkeysFetcherFactory *factory) { m_fetcherFactory = factory; }
    void requestOzkBranding();
    // Applies a downloaded links document; -1 when it is not an object
    // holding a "links" object, else 0.
    int applyLinksJson(const QByteArray &text);

    Q_INVOKABLE void loadThemeFile(const QString &themeFileName);
    Q_INVOKABLE void loadDefaultDarkTheme();
    Q_INVOKABLE void loadDefaultLightTheme();

public slots:
    void addErrorLoadedImage(const QString &fileName);

signals:
    void paletteChanged();
    void coachMarkFileNameChanged();
    void links_changed();

private:
    void onOzkBrandingCompleted(RegkeysFetcher *fetcher);
    int entryIndexOfLink(const QString &key) const;

    QHash<QString, QString> m_copy;
    QJsonObject m_links;
    QVariantMap m_palette;
    QString m_paletteUrl;
    QString m_coachMarkFileName;
    QSet<QString> m_failedImages;
    QString m_editionThemeFile;
    RegkeysFetcherFactory *m_fetcherFactory = nullptr;
};

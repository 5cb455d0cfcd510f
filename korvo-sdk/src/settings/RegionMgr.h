#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The service regions of the running environment and the user's choice among
// them, kept as a display name in the main settings store. Shown to QML as
// `regionMgr`.
class RegionMgr : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList allRegions READ allRegions CONSTANT)
    Q_PROPERTY(QVariantMap defaultRegion READ defaultRegion CONSTANT)

public:
    static const QString kDisplayName; // "displayName"
    static const QString kEndpoint;    // "endpoint"
    static const QString kIdentifier;  // "identifier"
    static const QString kDisabled;    // "disabled", present only as "true"

    explicit RegionMgr(QObject *parent = nullptr);

    QVariantList allRegions() const;
    QVariantMap defaultRegion() const;

    // Stores the name unchecked, without flushing the store.
    Q_INVOKABLE void selectRegionDisplayName(const QString &regionDisplayName);
    Q_INVOKABLE QString getSelectedRegionDisplayName() const;

    std::optional<QVariantMap> findRegionByIdentifier(const QString &identifier) const;
    std::optional<QVariantMap> regionByIdentifier(const QString &identifier) const
    {
        return findRegionByIdentifier(identifier);
    }
    void selectRegion(const QString &displayName);

private:
    QList<QVariantMap> m_regions;
};

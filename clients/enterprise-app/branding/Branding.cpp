#include "Branding.h"

#include "BrandingCopySets.h"
#include "BrandingLinkCheck.h"
#include "RegkeysFetcher.h"
#include "RegkeysFetcherFactory.h"
#include "process/KorvoStartValues.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace {

const QString kHostedFolder = QStringLiteral(":/products/VizadOdi/");
const char kOzkRetrieveError[] =
    "Internal error occurred. Unable to retrieve OZK branding information at this time";
const char kOzkParseError[] =
    "Internal error occurred. Unable to parse OZK branding information at this time";

struct EditionChoice
{
    QString themeFile;
    BrandingCopySets::Set copySet = BrandingCopySets::None;
};

EditionChoice chooseEdition()
{
    const bool known = KorvoStartValues::environment() <= KorvoStartValues::Production;
    const quint64 flags = KorvoStartValues::editionFlags();
    if (KorvoStartValues::clientType() == KorvoStartValues::Enterprise)
        return {QStringLiteral(":/products/KorvoEnterprise/defaulttheme.json"), BrandingCopySets::Enterprise};
    if (!known)
        return {};
    if (flags & KorvoStartValues::FlagGovCloud)
        return {QStringLiteral(":/products/UvoKorvoGov/defaulttheme.json"), BrandingCopySets::Government};
    if (flags & KorvoStartValues::FlagOzk)
        return {QStringLiteral(":/products/UvoKorvoGovOzk/defaulttheme.json"), BrandingCopySets::Government};
    return {kHostedFolder + QStringLiteral("defaulttheme.json"), BrandingCopySets::Hosted};
}

QString sectionString(const QVariantMap &section, const char *key)
{
    const QVariant value = section.value(QString::fromLatin1(key));
    return value.canConvert<QString>() ? value.toString() : QString();
}

} // namespace

Branding::Branding()
    : BrandingProperties(nullptr)
    , m_paletteUrl(QStringLiteral("#007aff"))
    , m_coachMarkFileName(kHostedFolder + QStringLiteral("coachmarks.json"))
{
    const EditionChoice choice = chooseEdition();
    m_copy = BrandingCopySets::texts(choice.copySet);
    m_editionThemeFile = choice.themeFile;
    loadThemeFile(choice.themeFile);
}

Branding::~Branding() = default;

void Branding::loadThemeFile(const QString &themeFileName)
{
    QFile file(themeFileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Unable to load theme file" << themeFileName;
        return;
    }
    // A document that is not an object is an empty theme.
    const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
    m_palette = document.toVariantMap();
    emit paletteChanged();

    QHash<QString, QVariantMap> sections;
    for (const char *name : {"gbl", "cal", "cht", "hdr", "ftr", "nav", "rgs", "snv", "images", "links"})
        sections.insert(QString::fromLatin1(name), m_palette.value(QString::fromLatin1(name)).toMap());

    const QVariantMap &themeLinks = sections[QStringLiteral("links")];
    for (auto it = themeLinks.cbegin(); it != themeLinks.cend(); ++it) {
        if (it.value().canConvert<QString>())
            m_links.insert(it.key(), it.value().toString());
    }

    for (int i = 0; i < kCount; ++i) {
        const Entry &e = entry(i);
        if (e.group == Group::Copy)
            setValue(i, m_copy.value(QString::fromLatin1(e.key)));
        else
            setValue(i, sectionString(sections.value(QString::fromLatin1(e.section)), e.key));
    }
    // The table lists palette, images, copy and links in that order.
    for (int i = 0; i < kCount; ++i)
        emitChanged(i);
    emit links_changed();
}

void Branding::loadDefaultDarkTheme()
{
    loadThemeFile(kHostedFolder + QStringLiteral("defaulttheme.json"));
}

void Branding::loadDefaultLightTheme()
{
    loadThemeFile(kHostedFolder + QStringLiteral("testtheme.json"));
}

void Branding::addErrorLoadedImage(const QString &fileName)
{
    if (m_failedImages.contains(fileName))
        return;
    m_failedImages.insert(fileName);
    qDebug() << "Error Loading Images:";
    for (const QString &source : std::as_const(m_failedImages))
        qDebug() << source;
}

QString Branding::link(const QString &key) const
{
    const QJsonValue value = m_links.value(key);
    return value.isString() ? value.toString() : QString();
}

QString Branding::copyText(const QString &key) const
{
    return m_copy.value(key);
}

QString Branding::productDisplayName() const
{
    const quint64 flags = KorvoStartValues::editionFlags();
    if (KorvoStartValues::clientType() == KorvoStartValues::Enterprise)
        return QCoreApplication::translate("Branding", "Korvo Enterprise");
    if (flags & KorvoStartValues::FlagGovCloud)
        return QCoreApplication::translate("Branding", "Uvo KorvoGov");
    if (flags & KorvoStartValues::FlagOzk)
        return QCoreApplication::translate("Branding", "Uvo KorvoGovOzk");
    return QCoreApplication::translate("Branding", "Uvo Korvo");
}

QString Branding::systrayIconPath(int kind) const
{
    static const char *const keys[] = {"systray_win", "systray_mac", "systray_linux"};
    if (kind < 0 || kind > 2)
        return QString();
    for (int i = 0; i < kCount; ++i) {
        const Entry &e = entry(i);
        if (e.group == Group::Image && qstrcmp(e.key, keys[kind]) == 0)
            return value(i);
    }
    return QString();
}

void Branding::requestOzkBranding()
{
    std::unique_ptr<RegkeysFetcher> fetcher;
    if (m_fetcherFactory)
        fetcher = m_fetcherFactory->createFetcher(RegkeysFetcherFactory::kBrandingDocument);
    if (!fetcher) {
        qCritical() << kOzkRetrieveError;
        return;
    }
    RegkeysFetcher *raw = fetcher.get();
    connect(raw, &RegkeysFetcher::signalRequestCompleted, this, &Branding::onOzkBrandingCompleted);
    qDebug() << "Loading OZK branding request";
    if (raw->start() == -1) {
        qCritical() << kOzkRetrieveError;
        // Nothing will complete; do not keep the fetcher alive.
        return;
    }
    // From here the fetcher lives until its completion releases it.
    fetcher.release();
}

void Branding::onOzkBrandingCompleted(RegkeysFetcher *fetcher)
{
    if (!fetcher) {
        qCritical() << kOzkRetrieveError;
        return;
    }
    if (fetcher->success() && applyLinksJson(fetcher->downloadedText()) == -1)
        qCritical() << kOzkParseError;
    fetcher->deleteLater();
}

int Branding::entryIndexOfLink(const QString &key) const
{
    for (int i = 0; i < kCount; ++i) {
        const Entry &e = entry(i);
        if (e.group == Group::Link && key == QLatin1String(e.key))
            return i;
    }
    return -1;
}

int Branding::applyLinksJson(const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return -1;
    const QJsonValue linksValue = document.object().value(QStringLiteral("links"));
    if (!linksValue.isObject())
        return -1;

    // Downloaded links reach the desktop's URL handler and the web list:
    // only web and mail addresses are taken.
    QJsonObject accepted;
    const QJsonObject downloaded = linksValue.toObject();
    for (auto it = downloaded.constBegin(); it != downloaded.constEnd(); ++it) {
        const QString text = it.value().isString() ? it.value().toString() : QString();
        if (BrandingLinkCheck::acceptable(it.key(), text))
            accepted.insert(it.key(), text);
        else
            qWarning() << "Branding: refused the downloaded link" << it.key();
    }

    bool anyKnown = false;
    const int *order = linkApplyOrder();
    for (int n = 0; n < kLinkCount; ++n) {
        const int index = order[n];
        const QString key = QString::fromLatin1(entry(index).key);
        if (!accepted.contains(key))
            continue;
        anyKnown = true;
        setValue(index, accepted.value(key).toString());
        emitChanged(index);
    }
    if (anyKnown) {
        m_links = accepted;
        emit links_changed();
    }
    return 0;
}

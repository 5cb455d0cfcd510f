// Saved files and links: the vault index and the collections built from it.
#include <QtTest>

#include "formats/FileVaultIndex.h"
#include "formats/LinkPreviewImages.h"
#include "formats/SavedItemCollections.h"

namespace {

const QUuid RootId("{00000000-0000-4000-8000-000000000001}");
const QUuid DocsId("{00000000-0000-4000-8000-000000000002}");
const QUuid DeepId("{00000000-0000-4000-8000-000000000003}");

MessageBody::File file(const char *guid, const char *name)
{
    MessageBody::File f;
    f.mutable_filemetadata()->set_guid(guid);
    f.mutable_filemetadata()->set_name(name);
    f.mutable_filemetadata()->set_mimetype("text/plain");
    f.mutable_filemetadata()->set_size(12);
    return f;
}

// root "/" > docs > deep; file A in docs, file B without folder.
FileVault sampleVault()
{
    FileVault vault;
    FileVaultIndex::prepareWrite(&vault, 1000, RootId);
    FileVaultIndex::createFolder(&vault, QByteArray(), "docs", "u1", 10, DocsId);
    FileVaultIndex::createFolder(&vault, DocsId.toRfc4122(), "deep", "u1", 20, DeepId);
    FileVaultIndex::saveFile(&vault, file("AA-1", "a.txt"), "u2", 100, DocsId.toRfc4122(), QString());
    FileVaultIndex::saveFile(&vault, file("BB-2", "b.txt"), "u2", 200, QByteArray(), "renamed.txt");
    return vault;
}

QStringList names(const FileCollection &c)
{
    QStringList out;
    for (const auto &item : c.fileitems())
        out << QString::fromStdString(item.name());
    return out;
}

} // namespace

class tst_SavedItems : public QObject
{
    Q_OBJECT
private slots:
    void firstFolderGoesBelowANewRoot()
    {
        FileVault vault;
        FileVaultIndex::prepareWrite(&vault, 1000, RootId);
        QVERIFY(FileVaultIndex::createFolder(&vault, QByteArray(), "docs", "u1", 10, DocsId));
        QCOMPARE(vault.folders_size(), 2);
        QCOMPARE(vault.folders(0).name(), std::string("/"));
        QVERIFY(!vault.folders(0).has_createdtimestamp());
        QCOMPARE(vault.folders(0).subfolders(0), DocsId.toRfc4122().toStdString());
        QCOMPARE(vault.folders(1).createdbyuser(), std::string("u1"));
        QVERIFY(vault.has_version() && vault.version() == 1);
        QCOMPARE(vault.timestamp(), quint64(1000));
    }

    void unknownParentChangesNothing()
    {
        FileVault vault = sampleVault();
        const std::string before = vault.SerializeAsString();
        QVERIFY(!FileVaultIndex::createFolder(&vault, QUuid::createUuid().toRfc4122(), "x", "u", 1));
        QCOMPARE(vault.SerializeAsString(), before);
    }

    void duplicatesRefused()
    {
        FileVault vault = sampleVault();
        QVERIFY(!FileVaultIndex::saveFile(&vault, file("AA-1", "again"), "u", 1, QByteArray(), QString()));
        Link link;
        link.set_url("https://example.org/");
        QVERIFY(FileVaultIndex::saveLink(&vault, link));
        QVERIFY(!FileVaultIndex::saveLink(&vault, link));
        QCOMPARE(vault.files_size(), 2);
        QCOMPARE(vault.links_size(), 1);
        QCOMPARE(vault.files(1).filemetadata().name(), std::string("renamed.txt"));
        QVERIFY(FileVaultIndex::renameFile(&vault, "BB-2", "c.txt", "u3", 300));
        QCOMPARE(vault.files(1).filemetadata().modifiedbyuser(), std::string("u3"));
    }

    void takeIn_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<quint64>("version");
        QTest::addColumn<quint64>("timestamp");
        QTest::newRow("both present") << QByteArray::fromHex("0801" "1005") << quint64(1) << quint64(5);
        QTest::newRow("timestamp zero is reception time") << QByteArray::fromHex("0801" "1000") << quint64(1) << quint64(777);
        QTest::newRow("neither present") << QByteArray() << quint64(0) << quint64(0);
    }
    void takeIn()
    {
        QFETCH(QByteArray, record);
        QFETCH(quint64, version);
        QFETCH(quint64, timestamp);
        FileVaultIndex::StoredCopy stored;
        QVERIFY(FileVaultIndex::takeIn(record, 777, &stored));
        QCOMPARE(stored.version, version);
        QCOMPARE(stored.timestamp, timestamp);
        QCOMPARE(stored.fileData, record);
        QVERIFY(!FileVaultIndex::takeIn(QByteArray::fromHex("1a05"), 777, &stored));
    }

    void objectHashIsSha512()
    {
        // FIPS 180-2 test vector for "abc".
        const QString abc = "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
        QCOMPARE(FileVaultIndex::objectHash("abc"), abc);
        QVERIFY(FileVaultIndex::copyMatches("abc", abc));
        QVERIFY(!FileVaultIndex::copyMatches("abd", abc));
        QVERIFY(LinkPreviewImages::bundleMatches("abc", abc));
        QVERIFY(!LinkPreviewImages::bundleMatches(QByteArray(), abc));
    }

    void rootListingWithLegacyEntry()
    {
        SavedItemCollections::FileRequest request;
        request.legacyEntry = true;
        const FileCollection c = SavedItemCollections::files(sampleVault(), request);
        QCOMPARE(c.currentpath(), std::string("/"));
        QCOMPARE(c.currentfolderuuid(), std::string("00000000-0000-4000-8000-000000000001"));
        QCOMPARE(names(c), (QStringList{"Saved from items", "docs"}));
        QVERIFY(!c.fileitems(0).has_uuid());
        QCOMPARE(c.fileitems(1).modifiedtimestamp(), quint64(10000));
    }

    void folderListing()
    {
        SavedItemCollections::FileRequest request;
        request.folderUuid = DeepId.toString(QUuid::WithoutBraces).toUpper();
        FileCollection c = SavedItemCollections::files(sampleVault(), request);
        QCOMPARE(c.currentpath(), std::string("/docs/deep"));
        QCOMPARE(c.currentpathuuid(), std::string("/00000000-0000-4000-8000-000000000001"
                                                  "/00000000-0000-4000-8000-000000000002"
                                                  "/00000000-0000-4000-8000-000000000003"));
        QCOMPARE(c.fileitems_size(), 0);

        request.folderUuid.clear();
        request.fileGuid = "aa-1";  // compared in lower case
        c = SavedItemCollections::files(sampleVault(), request);
        QCOMPARE(names(c), (QStringList{"deep", "a.txt"}));
        QCOMPARE(c.fileitems(1).fileitemtype(), FileCollection::File);
        QCOMPARE(c.fileitems(1).modifiedtimestamp(), quint64(100000));
        QVERIFY(!c.fileitems(1).has_senttimestamp());
    }

    void missingSubfolderAndLoops()
    {
        FileVault vault = sampleVault();
        // A subfolder id nobody has, and a loop docs <-> deep.
        vault.mutable_folders(1)->add_subfolders(QUuid::createUuid().toRfc4122().toStdString());
        vault.mutable_folders(2)->add_subfolders(DocsId.toRfc4122().toStdString());
        vault.mutable_folders(0)->clear_subfolders();
        SavedItemCollections::FileRequest request;
        request.folderUuid = DocsId.toString();
        const FileCollection c = SavedItemCollections::files(vault, request);
        QCOMPARE(names(c), (QStringList{"deep", "a.txt"}));
        QCOMPARE(c.currentpath(), std::string("/deep/docs"));
    }

    void withoutFolders()
    {
        SavedItemCollections::FileRequest request;
        FileCollection c = SavedItemCollections::files(sampleVault(), request);
        QCOMPARE(names(c), (QStringList{"renamed.txt"}));
        QVERIFY(!c.has_currentpath());
        request.legacyEntry = true;
        c = SavedItemCollections::files(FileVault(), request);
        QCOMPARE(names(c), (QStringList{"Saved from items"}));
    }

    void legacyListing()
    {
        FileVault vault = sampleVault();
        auto *image = vault.mutable_files(0)->mutable_imagemetadata();
        image->set_width(10);
        image->set_height(20);
        vault.mutable_files(1)->mutable_imagemetadata()->set_width(10);  // no height
        vault.mutable_files(0)->mutable_filemetadata()->set_uploadedtimestamp(7);
        SavedItemCollections::FileRequest request;
        request.legacyListing = true;
        const FileCollection c = SavedItemCollections::files(vault, request);
        QCOMPARE(c.fileitems_size(), 2);
        QCOMPARE(c.fileitems(0).imageurl(), std::string("korvoweb://image/savedfile/AA-1"));
        QVERIFY(!c.fileitems(1).has_imageurl());
        QCOMPARE(c.fileitems(0).senttimestamp(), quint64(7000));
        QCOMPARE(c.fileitems(0).savedtimestamp(), quint64(100000));
        QVERIFY(!c.has_currentfolderuuid());
    }

    void links()
    {
        FileVault vault;
        Link saved;
        saved.set_url("https://example.org/");
        saved.set_pinnedtimestamp(6);
        FileVaultIndex::saveLink(&vault, saved);
        const QString id = SavedItemCollections::linkId("https://example.org/", "Sroom");
        // SHA-256 of the two texts one after the other.
        QCOMPARE(id, QString::fromLatin1(QCryptographicHash::hash("https://example.org/Sroom",
                                                                  QCryptographicHash::Sha256).toHex()));
        QVERIFY(id != SavedItemCollections::linkId("https://example.org/", "Sother"));
        const LinkCollection none = SavedItemCollections::links(vault, "Sroom", nullptr);
        const auto &item = none.linkitems(0);
        QVERIFY(!item.has_faviconurl() && !item.has_imageurl());
        QVERIFY(item.has_sitename() && item.has_pagetitle() && item.has_description()
                && item.has_sentbyuser() && item.has_senttimestamp());
        QCOMPARE(item.savedtimestamp(), quint64(6000));
        const LinkCollection cached = SavedItemCollections::links(
            vault, "Sroom", [&](const QString &key) { return key == id + "_image"; });
        QCOMPARE(QString::fromStdString(cached.linkitems(0).imageurl()),
                 "korvoweb://image/savedlink/" + id + "_image");
        QVERIFY(!cached.linkitems(0).has_faviconurl());
    }

    void bundleImagesGoToTheirLinks()
    {
        LinkImageData bundle;
        auto *first = bundle.add_dataitem();
        first->set_imageurl("https://a/i.png");
        first->set_ogimage("IMG1");
        first->set_faviconurl("");
        first->set_faviconimage("ICON-IGNORED");
        auto *second = bundle.add_dataitem();
        second->set_imageurl("https://a/i.png");
        second->set_ogimage("IMG2");
        second->set_faviconurl("https://a/favicon.ico");
        second->set_faviconimage("ICO");
        google::protobuf::RepeatedPtrField<Link> links;
        links.Add()->set_imageurl("https://a/i.png");
        Link *other = links.Add();
        other->set_imageurl("https://a/i.png");
        other->set_faviconurl("https://a/favicon.ico");
        links.Add()->set_imageurl("https://elsewhere/");
        const auto images = LinkPreviewImages::attach(links, bundle);
        QCOMPARE(images.size(), 3);
        QCOMPARE(images[0].image, QByteArray("IMG1"));
        QCOMPARE(images[1].image, QByteArray("IMG1"));
        QCOMPARE(images[1].icon, QByteArray("ICO"));
        QVERIFY(images[2].image.isEmpty() && images[2].icon.isEmpty());
    }

    void savedLinkCopiesOnlyNonEmptyTexts()
    {
        Link fromMessage;
        fromMessage.set_url("https://example.org/");
        fromMessage.set_description("");
        fromMessage.set_pagetitle("Title");
        LinkImageMeta meta;
        meta.set_guid("g");
        const Link saved = LinkPreviewImages::savedLink(fromMessage, "sender", 5, "saver", 6, &meta);
        QVERIFY(!saved.has_description());
        QCOMPARE(saved.pagetitle(), std::string("Title"));
        QCOMPARE(saved.pinnedbyuser(), std::string("saver"));
        QCOMPARE(saved.linkimagemeta().guid(), std::string("g"));
        const LinkImageDataItem onlyIcon = LinkPreviewImages::savedLinkImages("https://i", QByteArray(),
                                                                              "https://f", "ICO");
        QVERIFY(!onlyIcon.has_imageurl() && !onlyIcon.has_ogimage());
        QVERIFY(onlyIcon.has_faviconurl() && onlyIcon.has_faviconimage());
    }
};

QTEST_GUILESS_MAIN(tst_SavedItems)
#include "tst_SavedItemCollections.moc"

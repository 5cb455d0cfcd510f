#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

class MessageBody_File;

// Where one encrypted copy of a file can be downloaded.
struct FileLocation
{
    QString guid;
    QString domain;
    QByteArray key;
    qint32 kind = 1; // always 1 for a location read from or written to a body
};

// The description of one file of a file message. The metadata members are
// read from and written to the body here; the transfer members are the file
// transfer's (localFiles lists the local copies it made for this entry).
struct FileInfo
{
    // Reads the metadata of a body's file. Names are made safe for the file
    // system; times above 1546300800000 are milliseconds.
    void fromFileBody(const MessageBody_File &file);
    // Writes the metadata into file (creating what is missing).
    void toFileBody(MessageBody_File *file) const;

    // The user id, display name and date-time of the uploader, the user who
    // pinned the file and the last modifier; looked up on first use.
    QString uploaderUserId();
    QString pinnerUserId();
    QString modifierUserId();
    QString uploaderName();
    QString pinnerName();
    QString modifierName();
    QDateTime uploadedDateTime();
    QDateTime pinnedDateTime();
    QDateTime modifiedDateTime();

    void setUploadedByUser(const QString &serverIdHash);
    void setUploadedTime(const QDateTime &time);
    void setImageSize(qint32 newWidth, qint32 newHeight);

    // The transfers whose local copies belong to this entry: those the file
    // transfer recorded, else the entry's storage guids (a download is named
    // by the guid it fetched).
    QStringList transferIds() const;

    // Seconds from a body time that may have been written in milliseconds.
    static qint64 secondsFromBody(quint64 value);

    QString name;
    QString mimetype;
    quint64 size = 0;
    QList<FileLocation> locations;
    QString comment;
    bool hasImage = false;
    bool hasAudio = false;
    qint32 width = 0;
    qint32 height = 0;
    quint64 duration = 0;
    QString fileHash;
    bool hasScreenshot = false;
    QString uploadedByUser;
    qint64 uploadedTimestamp = 0;
    QString pinnedByUser;
    qint64 pinnedTimestamp = 0;
    QString modifiedByUser;
    qint64 modifiedTimestamp = 0;
    QJsonArray tdfTags;
    QStringList localFiles;

private:
    struct UserGroup
    {
        QString userId;
        QString name;
        QDateTime time;
    };
    static QString cachedUserId(const QString &serverIdHash, UserGroup &cache);
    static QString cachedName(const QString &serverIdHash, UserGroup &cache);
    static QDateTime cachedTime(qint64 seconds, UserGroup &cache);

    UserGroup m_uploader;
    UserGroup m_pinner;
    UserGroup m_modifier;
};

// The display name (user id allowed) and the user id of the cached user
// with this server id hash; empty for an empty hash or no such user.
QString displayNameForServerIdHash(const QString &serverIdHash);
QString userIdForServerIdHash(const QString &serverIdHash);

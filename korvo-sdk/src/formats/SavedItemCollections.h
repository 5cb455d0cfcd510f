#pragma once

#include <functional>

#include <QString>

#include "FileCollection.pb.h"
#include "FileVault.pb.h"
#include "LinkCollection.pb.h"

// The saved files and saved links of a conversation's vault as the message
// list's collections. Which vault is loaded, and the cache of link images,
// belong to the saved-files manager.
class SavedItemCollections
{
public:
    struct FileRequest
    {
        QString folderUuid;         // may be empty
        QString fileGuid;           // may be empty
        bool legacyEntry = false;   // lead with the "Saved from items" entry
        bool legacyListing = false; // the flat list of every saved file
    };

    // SHA-256 of the url and the conversation id, lower-case hex.
    static QString linkId(const QString &url, const QString &convoId);
    // A 16-byte uuid as 36 lower-case characters; empty for anything else.
    static QString uuidText(const std::string &uuid);

    // |isCached| tells whether an image is cached under a key.
    static LinkCollection links(const FileVault &vault, const QString &convoId,
                                const std::function<bool(const QString &)> &isCached);
    static FileCollection files(const FileVault &vault, const FileRequest &request);
};

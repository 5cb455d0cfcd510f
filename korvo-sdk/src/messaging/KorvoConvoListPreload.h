#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The rows every stored conversation reads about itself at the list load -
// members with their stored signing keys, moderators and the file vault -
// read with one statement per table for the whole list instead of one per
// conversation. Each conversation gets its rows in the order its own
// statement gives them (members by user row, moderators and vault rows by
// insertion).
class KorvoConvoListPreload
{
public:
    struct Member
    {
        QString userIDHash;
        QByteArray signingKey;
    };
    struct Vault
    {
        QString guid;
        QString domain;
        QByteArray key;
        QString fileHash;
    };

    // False when a statement fails; the conversations then read their own.
    bool load(const QSqlDatabase &db);
    bool isLoaded() const { return m_loaded; }

    // Empty when the conversation has none.
    QList<Member> members(int convoId) const { return m_members.value(convoId); }
    QStringList moderators(int convoId) const { return m_moderators.value(convoId); }
    // The last vault row of the conversation, as its own read keeps it.
    bool hasVault(int convoId) const { return m_vaults.contains(convoId); }
    Vault vault(int convoId) const { return m_vaults.value(convoId); }

    static QString membersStatement();
    static QString moderatorsStatement();
    static QString vaultsStatement();

private:
    bool readMembers(const QSqlDatabase &db);
    bool readModerators(const QSqlDatabase &db);
    bool readVaults(const QSqlDatabase &db);
    void clear();

    QHash<int, QList<Member>> m_members;
    QHash<int, QStringList> m_moderators;
    QHash<int, Vault> m_vaults;
    bool m_loaded = false;
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

#include "crypto_ctx.h"
#include "identity.h"

class CryptoInterfaceContext;
class CryptoInterfaceECCKeyPair;

// An identity chain of a root (user) and a node (device), identifiers as hex
// text. Keys import as private keys when isPrivate is set, else as public
// keys; a public chain needs the root's signature over the node. The chain
// is not validated here. Null on any refusal; the caller owns the chain.
identity_chain *makeIdentityChain(const QString &rootIdHex, const QString &nodeIdHex,
                                  const QByteArray &rootKey, const QByteArray &nodeSignature,
                                  const QByteArray &nodeKey, bool isPrivate);

// A public key from its serialised form; null for empty or invalid input.
ec_key *importEcPublicKey(const QByteArray &publicKey);

// A new message key pair with key id `keyId`, signed by the context's node
// identity; null on failure.
std::unique_ptr<CryptoInterfaceECCKeyPair>
ctxGenerateEphemeralKeyPair(const CryptoInterfaceContext *context, quint32 keyId);

// The context's storage keys for export: the plain serialised record for an
// empty password, else protected by the password.
QByteArray ctxExportStorageKeys(const crypto_ctx *ctx, const QString &password);

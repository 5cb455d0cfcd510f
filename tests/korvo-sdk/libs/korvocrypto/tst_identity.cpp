// Identities, identity chains, nodes and their cached verification, the node
// array, and the two-sided fingerprint.

#include <QtTest>

#include "crypto_engine.h"
#include "crypto_test_util.h"
#include "identity.h"
#include "node.h"

namespace {

struct IdentityDeleter {
    void operator()(identity *id) const { identity_destroy(&id); }
};
using IdentityPtr = std::unique_ptr<identity, IdentityDeleter>;

struct ChainDeleter {
    void operator()(identity_chain *c) const { identity_chain_destroy(&c); }
};
using ChainPtr = std::unique_ptr<identity_chain, ChainDeleter>;

struct NodeDeleter {
    void operator()(node *n) const { node_destroy(&n); }
};
using NodePtr = std::unique_ptr<node, NodeDeleter>;

struct KeyPairDeleter {
    void operator()(ephemeral_keypair *kp) const { ephemeral_keypair_destroy(&kp); }
};
using KeyPairPtr = std::unique_ptr<ephemeral_keypair, KeyPairDeleter>;

struct FingerprintDeleter {
    void operator()(identity_fingerprint *fp) const { identity_fingerprint_destroy(&fp); }
};
using FingerprintPtr = std::unique_ptr<identity_fingerprint, FingerprintDeleter>;

struct ArrayDeleter {
    void operator()(crypto_array *a) const { crypto_array_destroy(&a, true); }
};
using ArrayPtr = std::unique_ptr<crypto_array, ArrayDeleter>;

IdentityPtr makeRoot(const crypto_engine &engine, const QByteArray &name)
{
    BufferPtr ident = toBuffer(name);
    ec_key *key = openssl_ec_generate(engine.default_curve);
    identity *id = identity_create(IDENTITY_TYPE_ROOT, ident.get(), key, nullptr);
    if (id != nullptr) {
        ident.release();
    } else {
        ec_key_destroy(&key);
    }
    return IdentityPtr(id);
}

// A chain of copies of root and node.
ChainPtr makeChain(const identity *root, const identity *node)
{
    identity *r = identity_copy(root);
    identity *n = identity_copy(node);
    identity_chain *chain = identity_chain_create(r, n);
    if (chain == nullptr) {
        identity_destroy(&r);
        identity_destroy(&n);
    }
    return ChainPtr(chain);
}

// A node whose ephemeral key pair is signed by the chain's node identity.
NodePtr makeNode(const crypto_engine &engine, ChainPtr chain, uint64_t keyId)
{
    KeyPairPtr kp(ephemeral_keypair_generate_signed(&engine, chain->node, keyId));
    BufferPtr devId = toBuffer("device 7");
    node *n = node_create(devId.get(), chain.get(), kp.get());
    if (n != nullptr) {
        devId.release();
        chain.release();
        kp.release();
    }
    return NodePtr(n);
}

} // namespace

class tst_Identity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void identityCreateChecks_data();
    void identityCreateChecks();
    void nodeIdentity();
    void chainOfOneRootVerifies();
    void chainSignedByAnotherRoot();
    void chainCacheFollowsChanges();
    void nodeVerify();
    void nodeCacheMissesAfterChange();
    void nodeWithSwappedChainIsCheckedAgain();
    void nodeArray();
    void fingerprint();

private:
    crypto_engine m_engine{};
    IdentityPtr m_root;
    IdentityPtr m_otherRoot;
    IdentityPtr m_node;
};

void tst_Identity::initTestCase()
{
    m_engine = openssl_crypto_engine();
    m_root = makeRoot(m_engine, "alice");
    m_otherRoot = makeRoot(m_engine, "mallory");
    QVERIFY(m_root && m_otherRoot);
    BufferPtr devIdent = toBuffer("alice laptop");
    m_node.reset(identity_create_node(&m_engine, m_root.get(), devIdent.get()));
    QVERIFY(m_node);
}

void tst_Identity::identityCreateChecks_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<int>("identifierLen");
    QTest::addColumn<bool>("ok");
    QTest::newRow("root") << 0u << 16 << true;
    QTest::newRow("node") << 1u << 127 << true;
    QTest::newRow("identifier of 128 bytes") << 0u << 128 << false;
    QTest::newRow("type 2") << 2u << 16 << false;
}

void tst_Identity::identityCreateChecks()
{
    QFETCH(uint, type);
    QFETCH(int, identifierLen);
    QFETCH(bool, ok);
    BufferPtr ident = toBuffer(QByteArray(identifierLen, 'i'));
    ec_key *key = ec_key_copy(m_root->sig_key);
    identity *id = identity_create(type, ident.get(), key, nullptr);
    QCOMPARE(id != nullptr, ok);
    if (id != nullptr) {
        ident.release();
        identity_destroy(&id);
    } else {
        ec_key_destroy(&key);
    }
}

void tst_Identity::nodeIdentity()
{
    QCOMPARE(m_node->type, uint(IDENTITY_TYPE_NODE));
    QCOMPARE(toBytes(m_node->identifier), QByteArray("alice laptop"));
    QVERIFY(m_node->sig_key->pri_data != nullptr);
    QVERIFY(m_node->signature);
    QCOMPARE(m_node->signature->digest.digest_id, 3u);
    QVERIFY(openssl_ecdsa_verify(m_node->signature, m_root->sig_key, m_node->sig_key->pub_data));

    IdentityPtr random(identity_create_node(&m_engine, m_root.get(), nullptr));
    QVERIFY(random);
    QCOMPARE(random->identifier->length, 32u);

    // Only a root with its private key can make a node.
    QVERIFY(!IdentityPtr(identity_create_node(&m_engine, m_node.get(), nullptr)));
    IdentityPtr publicRoot(identity_copy(m_root.get()));
    crypto_buffer_destroy_zero(&publicRoot->sig_key->pri_data);
    QVERIFY(!IdentityPtr(identity_create_node(&m_engine, publicRoot.get(), nullptr)));
}

void tst_Identity::chainOfOneRootVerifies()
{
    ChainPtr chain = makeChain(m_root.get(), m_node.get());
    QCOMPARE(chain->status, uint(CRYPTO_STATUS_UNVERIFIED));
    QVERIFY(identity_chain_validate(chain.get(), &m_engine));
    QCOMPARE(chain->status, uint(CRYPTO_STATUS_VALID));
    QCOMPARE(chain->cache_hash->length, 64u);
    QVERIFY(identity_chain_validate(chain.get(), &m_engine));

    // A copy carries the verdict and its cache.
    ChainPtr copy(identity_chain_copy(chain.get()));
    QCOMPARE(copy->status, uint(CRYPTO_STATUS_VALID));
    QCOMPARE(toBytes(copy->cache_hash), toBytes(chain->cache_hash));
}

void tst_Identity::chainSignedByAnotherRoot()
{
    IdentityPtr foreignNode(identity_create_node(&m_engine, m_otherRoot.get(), nullptr));
    ChainPtr chain = makeChain(m_root.get(), foreignNode.get());
    QVERIFY(!identity_chain_validate(chain.get(), &m_engine));
    QCOMPARE(chain->status, uint(CRYPTO_STATUS_INVALID));
    QVERIFY(chain->cache_hash);
    QVERIFY(!identity_chain_validate(chain.get(), &m_engine));
    QCOMPARE(chain->status, uint(CRYPTO_STATUS_INVALID));
}

// The cache answers only while the verified keys and signature are unchanged.
void tst_Identity::chainCacheFollowsChanges()
{
    ChainPtr chain = makeChain(m_root.get(), m_node.get());
    QVERIFY(identity_chain_validate(chain.get(), &m_engine));

    // The root's key replaced by another one: verified again, and refused.
    ec_key_destroy(&chain->root->sig_key);
    chain->root->sig_key = ec_key_copy(m_otherRoot->sig_key);
    QVERIFY(!identity_chain_validate(chain.get(), &m_engine));

    // A status forged to valid does not match the cached hash.
    chain->status = CRYPTO_STATUS_VALID;
    QVERIFY(!identity_chain_validate(chain.get(), &m_engine));
    QCOMPARE(chain->status, uint(CRYPTO_STATUS_INVALID));

    // Without a node signature nothing verifies and nothing is cached.
    ChainPtr unsigned_ = makeChain(m_root.get(), m_node.get());
    ecdsa_result_destroy(&unsigned_->node->signature);
    QVERIFY(!identity_chain_validate(unsigned_.get(), &m_engine));
    QVERIFY(unsigned_->cache_hash == nullptr);
}

void tst_Identity::nodeVerify()
{
    NodePtr n = makeNode(m_engine, makeChain(m_root.get(), m_node.get()), 100000);
    QVERIFY(n);
    QCOMPARE(n->ephemeral_keypair->identifier, 100000u);
    QVERIFY(node_verify(n.get(), &m_engine));
    QCOMPARE(n->status, uint(CRYPTO_STATUS_VALID));
    QVERIFY(node_verify(n.get(), &m_engine));

    // A node of another root's chain fails at the chain.
    IdentityPtr foreignNode(identity_create_node(&m_engine, m_otherRoot.get(), nullptr));
    NodePtr foreign = makeNode(m_engine, makeChain(m_root.get(), foreignNode.get()), 1);
    QVERIFY(!node_verify(foreign.get(), &m_engine));
    QCOMPARE(foreign->status, uint(CRYPTO_STATUS_INVALID));
    QCOMPARE(foreign->id_chain->status, uint(CRYPTO_STATUS_INVALID));

    // A key pair signed by the root rather than the node is refused.
    NodePtr wrongSigner = makeNode(m_engine, makeChain(m_root.get(), m_node.get()), 2);
    ecdsa_result_destroy(&wrongSigner->ephemeral_keypair->signature);
    wrongSigner->ephemeral_keypair->signature =
        identity_sign(m_root.get(), &m_engine, wrongSigner->ephemeral_keypair->ec_key->pub_data);
    QVERIFY(!node_verify(wrongSigner.get(), &m_engine));

    // Without a key pair there is nothing to encrypt to.
    NodePtr bare = makeNode(m_engine, makeChain(m_root.get(), m_node.get()), 3);
    ephemeral_keypair_destroy(&bare->ephemeral_keypair);
    QVERIFY(!node_verify(bare.get(), &m_engine));
}

void tst_Identity::nodeCacheMissesAfterChange()
{
    NodePtr n = makeNode(m_engine, makeChain(m_root.get(), m_node.get()), 5);
    QVERIFY(node_verify(n.get(), &m_engine));
    const QByteArray cached = toBytes(n->cache_hash);

    // A new key pair, still signed by the node: verified afresh and valid.
    ephemeral_keypair_destroy(&n->ephemeral_keypair);
    n->ephemeral_keypair = ephemeral_keypair_generate_signed(&m_engine, m_node.get(), 6);
    QVERIFY(node_verify(n.get(), &m_engine));
    QVERIFY(toBytes(n->cache_hash) != cached);

    // A key pair whose public key was swapped under its signature: refused.
    KeyPairPtr other(ephemeral_keypair_generate_signed(&m_engine, m_node.get(), 7));
    ec_key_destroy(&n->ephemeral_keypair->ec_key);
    n->ephemeral_keypair->ec_key = ec_key_copy(other->ec_key);
    QVERIFY(!node_verify(n.get(), &m_engine));
    QCOMPARE(n->status, uint(CRYPTO_STATUS_INVALID));
}

// A node verified once must not stay valid when its chain is replaced by
// another valid chain whose node key never signed the node's key pair.
void tst_Identity::nodeWithSwappedChainIsCheckedAgain()
{
    NodePtr n = makeNode(m_engine, makeChain(m_root.get(), m_node.get()), 8);
    QVERIFY(node_verify(n.get(), &m_engine));

    IdentityPtr otherNode(identity_create_node(&m_engine, m_otherRoot.get(), nullptr));
    ChainPtr otherChain = makeChain(m_otherRoot.get(), otherNode.get());
    QVERIFY(identity_chain_validate(otherChain.get(), &m_engine));
    identity_chain_destroy(&n->id_chain);
    n->id_chain = otherChain.release();
    QVERIFY(!node_verify(n.get(), &m_engine));
}

void tst_Identity::nodeArray()
{
    ArrayPtr array(node_array_create(2));
    QVERIFY(array);
    QCOMPARE(array->count, 2u);
    QCOMPARE(int(array->item_type), int(CRYPTO_ARRAY_NODES));
    QCOMPARE(array->items->length, 16u);
    QVERIFY(!crypto_array_get(array.get(), 0, false));
    QVERIFY(!crypto_array_get(array.get(), 2, false));

    NodePtr n = makeNode(m_engine, makeChain(m_root.get(), m_node.get()), 9);
    QVERIFY(node_verify(n.get(), &m_engine));
    QVERIFY(crypto_array_set(array.get(), 0, n.get(), true));
    auto *stored = static_cast<node *>(crypto_array_get(array.get(), 0, false));
    QVERIFY(stored && stored != n.get());
    QCOMPARE(stored->status, uint(CRYPTO_STATUS_VALID));
    QCOMPARE(toBytes(stored->cache_hash), toBytes(n->cache_hash));

    NodePtr copy(static_cast<node *>(crypto_array_get(array.get(), 0, true)));
    QVERIFY(copy && copy.get() != stored);
    QCOMPARE(toBytes(copy->dev_id), QByteArray("device 7"));

    // Replacing a copied-in item destroys the old one (ASan watches this).
    QVERIFY(crypto_array_set(array.get(), 0, copy.get(), true));
    // Without the copy flag the array takes the item itself.
    QVERIFY(crypto_array_set(array.get(), 1, n.release(), false));
    QVERIFY(!crypto_array_set(array.get(), 2, copy.get(), true));

    ArrayPtr empty(node_array_create(0));
    QVERIFY(empty);
    QVERIFY(empty->items == nullptr);
    QVERIFY(!crypto_array_get(empty.get(), 0, false));
}

void tst_Identity::fingerprint()
{
    IdentityPtr bob = makeRoot(m_engine, "bob");
    FingerprintPtr ab(identity_fingerprint_bilateral(m_root.get(), bob.get(), &m_engine));
    FingerprintPtr ba(identity_fingerprint_bilateral(bob.get(), m_root.get(), &m_engine));
    QVERIFY(ab && ba);
    QCOMPARE(ab->fingerprint_type, 0u);
    QCOMPARE(ab->data->length, 64u);
    QCOMPARE(toBytes(ab->data), toBytes(ba->data));
    QVERIFY(!FingerprintPtr(identity_fingerprint_bilateral(m_root.get(), m_root.get(), &m_engine)));

    // Worked by hand: SHA-512 over the larger single fingerprint first.
    auto single = [](const identity *id) {
        QByteArray padded = toBytes(id->sig_key->pub_data);
        padded.append(QByteArray(134 - padded.size(), '\0'));
        return QCryptographicHash::hash(toBytes(id->identifier) + padded,
                                        QCryptographicHash::Sha512);
    };
    const QByteArray fa = single(m_root.get());
    const QByteArray fb = single(bob.get());
    int at = 0;
    while (fa.at(at) == fb.at(at)) {
        ++at;
    }
    const bool aFirst = uint8_t(fa.at(at)) > uint8_t(fb.at(at));
    const QByteArray expected = QCryptographicHash::hash(aFirst ? fa + fb : fb + fa,
                                                         QCryptographicHash::Sha512);
    QCOMPARE(toBytes(ab->data), expected);

    // Another identifier with the same key is another fingerprint.
    IdentityPtr alias(identity_copy(m_root.get()));
    crypto_buffer_destroy(&alias->identifier);
    alias->identifier = crypto_buffer_create_with_bytes(reinterpret_cast<const uint8_t *>("alice2"), 6);
    FingerprintPtr other(identity_fingerprint_bilateral(alias.get(), bob.get(), &m_engine));
    QVERIFY(other && toBytes(other->data) != toBytes(ab->data));
}

QTEST_APPLESS_MAIN(tst_Identity)
#include "tst_identity.moc"

// Device identifiers, root keys, storage keys and the crypto context. Expected
// derivations are recomputed here with Qt's own hashes.

#include <QtTest>

#include "crypto_ctx_test_util.h"
#include "crypto_engine.h"

namespace {

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray sha512(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha512);
}

// One protobuf field: tag byte, varint length, bytes.
QByteArray field(uchar tag, const QByteArray &bytes)
{
    QByteArray out(1, char(tag));
    quint64 len = quint64(bytes.size());
    do {
        uchar b = uchar(len & 0x7f);
        len >>= 7;
        out.append(char(len != 0 ? b | 0x80 : b));
    } while (len != 0);
    return out + bytes;
}

QByteArray serialKey(const cipher_key *key)
{
    BufferPtr b(cipher_key_serialize(key));
    return toBytes(b.get());
}

} // namespace

class tst_CryptoCtx : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void devInfoDerivation();
    void rootKeysRecord();
    void rootKeysFromBuffer_data();
    void rootKeysFromBuffer();
    void storageKeysFromBuffer_data();
    void storageKeysFromBuffer();
    void storageKeysPerDevice();
    void generatedContext();
    void generateWithSigKey();
    void importWithExportKey();
    void passwordExports();
    void localAndRemoteEncryption();
    void copyAndEphemeralKeys();
    void missingArguments();

private:
    crypto_engine m_engine {};
    RootKeysPtr m_keys;
    QByteArray m_userId;
};

void tst_CryptoCtx::initTestCase()
{
    m_engine = openssl_crypto_engine();
    m_keys.reset(root_keys_generate(&m_engine));
    QVERIFY(m_keys);
    m_userId = QByteArray::fromHex("5c8d1e0f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5");
}

void tst_CryptoCtx::devInfoDerivation()
{
    const QByteArray systemId("device-identifier-42");
    const QByteArray salt = QByteArray::fromHex(QByteArray(128, 'a'));
    BufferPtr sid = toBuffer(systemId);
    DevInfoPtr a(dev_info_create(&m_engine, toBuffer(salt).release(), sid.get()));
    DevInfoPtr b(dev_info_create(&m_engine, toBuffer(salt).release(), sid.get()));
    QVERIFY(a && b);
    const QByteArray h = sha512(systemId + salt);
    QCOMPARE(toBytes(a->system_id_hash), sha256(systemId));
    QCOMPARE(toBytes(a->msg_device_id), h.left(32));
    QCOMPARE(toBytes(a->srv_comm_id), h.mid(32));
    QCOMPARE(toBytes(b->msg_device_id), toBytes(a->msg_device_id));
    QCOMPARE(toBytes(b->srv_comm_id), toBytes(a->srv_comm_id));

    DevInfoPtr r1(dev_info_create_random(&m_engine, sid.get()));
    DevInfoPtr r2(dev_info_create_random(&m_engine, sid.get()));
    QVERIFY(r1 && r2);
    QCOMPARE(r1->dev_salt->length, uint64_t(64));
    QCOMPARE(toBytes(r1->system_id_hash), toBytes(a->system_id_hash));
    QVERIFY(toBytes(r1->msg_device_id) != toBytes(r2->msg_device_id));
    DevInfoPtr copy(dev_info_copy(r1.get()));
    QCOMPARE(toBytes(copy->srv_comm_id), toBytes(r1->srv_comm_id));
}

// The record: version 1, both storage roots as serialised keys, the signing
// key as its DER private key; reading it back gives the same keys.
void tst_CryptoCtx::rootKeysRecord()
{
    BufferPtr bytes(root_keys_serialize(m_keys.get()));
    QVERIFY(bytes);
    const QByteArray expected = QByteArray::fromHex("0801")
                                + field(0x12, serialKey(m_keys->node_storage_root))
                                + field(0x1a, serialKey(m_keys->remote_storage_root))
                                + field(0x22, toBytes(m_keys->node_signature_root->pri_data));
    QCOMPARE(toBytes(bytes.get()).toHex(), expected.toHex());

    RootKeysPtr back(root_keys_from_buffer(&m_engine, bytes.get()));
    QVERIFY(back);
    QCOMPARE(serialKey(back->node_storage_root), serialKey(m_keys->node_storage_root));
    QCOMPARE(serialKey(back->remote_storage_root), serialKey(m_keys->remote_storage_root));
    QCOMPARE(toBytes(back->node_signature_root->pub_data),
             toBytes(m_keys->node_signature_root->pub_data));
}

void tst_CryptoCtx::rootKeysFromBuffer_data()
{
    RootKeysPtr keys(root_keys_generate(&m_engine));
    const QByteArray storage = field(0x12, serialKey(keys->node_storage_root));
    const QByteArray remote = field(0x1a, serialKey(keys->remote_storage_root));
    const QByteArray sig = field(0x22, toBytes(keys->node_signature_root->pri_data));
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("version 1") << QByteArray::fromHex("0801") + storage + remote + sig << true;
    QTest::newRow("version 0") << QByteArray::fromHex("0800") + storage + remote + sig << true;
    QTest::newRow("version 2") << QByteArray::fromHex("0802") + storage + remote + sig << false;
    QTest::newRow("no version") << storage + remote + sig << false;
    QTest::newRow("no storage root") << QByteArray::fromHex("0801") + remote + sig << false;
    QTest::newRow("no remote root") << QByteArray::fromHex("0801") + storage + sig << false;
    QTest::newRow("no signing key") << QByteArray::fromHex("0801") + storage + remote << false;
    QTest::newRow("public key as signing key")
        << QByteArray::fromHex("0801") + storage + remote
               + field(0x22, toBytes(keys->node_signature_root->pub_data))
        << false;
    QTest::newRow("short storage root")
        << QByteArray::fromHex("0801") + field(0x12, serialKey(keys->node_storage_root).left(20))
               + remote + sig
        << false;
}

void tst_CryptoCtx::rootKeysFromBuffer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    BufferPtr buf = toBuffer(bytes);
    RootKeysPtr keys(root_keys_from_buffer(&m_engine, buf.get()));
    QCOMPARE(keys != nullptr, ok);
}

void tst_CryptoCtx::storageKeysFromBuffer_data()
{
    const QByteArray local = field(0x12, patterned(0, 32));
    const QByteArray remote = field(0x1a, patterned(0, 32, 100));
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("version 1") << QByteArray::fromHex("0801") + local + remote << true;
    QTest::newRow("version 0") << QByteArray::fromHex("0800") + local + remote << false;
    QTest::newRow("version 2") << QByteArray::fromHex("0802") + local + remote << false;
    QTest::newRow("no remote key") << QByteArray::fromHex("0801") + local << false;
    QTest::newRow("no local key") << QByteArray::fromHex("0801") + remote << false;
    QTest::newRow("unknown cipher")
        << QByteArray::fromHex("0801") + field(0x12, patterned(9, 32)) + remote << false;
}

void tst_CryptoCtx::storageKeysFromBuffer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    BufferPtr buf = toBuffer(bytes);
    StorageKeysPtr keys(storage_keys_from_buffer(buf.get()));
    QCOMPARE(keys != nullptr, ok);
    if (ok) {
        QCOMPARE(serialKey(keys->local_storage), patterned(0, 32));
        QCOMPARE(serialKey(keys->remote_storage), patterned(0, 32, 100));
        BufferPtr again(storage_keys_serialize(keys.get()));
        QCOMPARE(toBytes(again.get()), bytes);
    }
}

// local = SHA-256(storage root || SHA-256(system id)); remote is shared.
void tst_CryptoCtx::storageKeysPerDevice()
{
    BufferPtr sidA = toBuffer("device A");
    BufferPtr sidB = toBuffer("device B");
    DevInfoPtr a(dev_info_create_random(&m_engine, sidA.get()));
    DevInfoPtr b(dev_info_create_random(&m_engine, sidB.get()));
    StorageKeysPtr ka(root_keys_to_storage_keys(m_keys.get(), &m_engine, a.get()));
    StorageKeysPtr kb(root_keys_to_storage_keys(m_keys.get(), &m_engine, b.get()));
    QVERIFY(ka && kb);
    QCOMPARE(toBytes(ka->local_storage->key_data),
             sha256(toBytes(m_keys->node_storage_root->key_data) + sha256("device A")));
    QCOMPARE(serialKey(ka->remote_storage), serialKey(m_keys->remote_storage_root));
    QCOMPARE(serialKey(kb->remote_storage), serialKey(ka->remote_storage));
    QVERIFY(serialKey(kb->local_storage) != serialKey(ka->local_storage));
}

void tst_CryptoCtx::generatedContext()
{
    BufferPtr sid = toBuffer("device A");
    DevInfoPtr info(dev_info_create_random(&m_engine, sid.get()));
    BufferPtr uid = toBuffer(m_userId);
    GenResultPtr one(crypto_ctx_generate(&m_engine, info.get(), uid.get()));
    GenResultPtr two(crypto_ctx_generate_with_root_keys(&m_engine, info.get(), one->root_keys,
                                                        uid.get()));
    QVERIFY(one && two);
    const crypto_ctx *ctx = one->ctx;
    QCOMPARE(int(ctx->packet_version), 4);
    QCOMPARE(toBytes(ctx->id_chain->root->identifier), m_userId);
    QCOMPARE(ctx->id_chain->node->identifier->length, uint64_t(32));
    QCOMPARE(ctx->id_chain->status, uint32_t(CRYPTO_STATUS_VALID));
    QVERIFY(ctx->id_chain->root->signature == nullptr);
    QCOMPARE(toBytes(ctx->packet_header_key->key_data),
             sha256(m_userId + toBytes(ctx->id_chain->node->identifier)));
    QCOMPARE(int(ctx->packet_header_key->cipher.cipher_id), 0);
    QCOMPARE(toBytes(ctx->dev_info->msg_device_id), toBytes(info->msg_device_id));
    QCOMPARE(int(one->export_key->cipher.cipher_id), 0);

    // Same account and device, new node: same storage keys, other header key.
    QCOMPARE(serialKey(two->ctx->storage_keys->local_storage),
             serialKey(ctx->storage_keys->local_storage));
    QVERIFY(serialKey(two->ctx->packet_header_key) != serialKey(ctx->packet_header_key));
    QVERIFY(serialKey(two->export_key) != serialKey(one->export_key));
}

void tst_CryptoCtx::generateWithSigKey()
{
    EcKeyPtr sig(m_engine.ec_generate != nullptr ? m_engine.ec_generate(m_engine.default_curve)
                                                 : openssl_ec_generate(m_engine.default_curve));
    BufferPtr sid = toBuffer("device A");
    DevInfoPtr info(dev_info_create_random(&m_engine, sid.get()));
    BufferPtr uid = toBuffer(m_userId);
    GenResultPtr gen(crypto_ctx_generate_with_sig_key(&m_engine, info.get(), sig.get(), uid.get()));
    QVERIFY(gen);
    QCOMPARE(toBytes(gen->ctx->id_chain->root->sig_key->pub_data), toBytes(sig->pub_data));
    QCOMPARE(toBytes(gen->root_keys->node_signature_root->pri_data), toBytes(sig->pri_data));
    EcKeyPtr publicOnly(ec_key_create(sig->curve, crypto_buffer_copy(sig->pub_data), nullptr));
    QVERIFY(!GenResultPtr(
        crypto_ctx_generate_with_sig_key(&m_engine, info.get(), publicOnly.get(), uid.get())));
}

// Another device imports the exported root keys: same account, its own
// local key; the same device info gives the same storage keys.
void tst_CryptoCtx::importWithExportKey()
{
    BufferPtr sid = toBuffer("device A");
    DevInfoPtr info(dev_info_create_random(&m_engine, sid.get()));
    BufferPtr uid = toBuffer(m_userId);
    GenResultPtr gen(crypto_ctx_generate(&m_engine, info.get(), uid.get()));
    BufferPtr exported(ctx_gen_result_export_root_keys(gen.get()));
    QVERIFY(exported);
    QCOMPARE(int(exported->bytes[0]), 0);

    GenResultPtr same(crypto_ctx_import(&m_engine, info.get(), exported.get(), gen->export_key,
                                        uid.get()));
    QVERIFY(same);
    QCOMPARE(serialKey(same->ctx->storage_keys->local_storage),
             serialKey(gen->ctx->storage_keys->local_storage));
    QCOMPARE(serialKey(same->export_key), serialKey(gen->export_key));
    QCOMPARE(toBytes(same->ctx->id_chain->root->sig_key->pub_data),
             toBytes(gen->ctx->id_chain->root->sig_key->pub_data));

    BufferPtr sidB = toBuffer("device B");
    DevInfoPtr other(dev_info_create_random(&m_engine, sidB.get()));
    GenResultPtr second(crypto_ctx_import(&m_engine, other.get(), exported.get(), gen->export_key,
                                          uid.get()));
    QVERIFY(second);
    QCOMPARE(serialKey(second->ctx->storage_keys->remote_storage),
             serialKey(gen->ctx->storage_keys->remote_storage));
    QVERIFY(serialKey(second->ctx->storage_keys->local_storage)
            != serialKey(gen->ctx->storage_keys->local_storage));

    CipherKeyPtr wrong(m_engine.random_key(m_engine.default_cipher));
    QVERIFY(!GenResultPtr(
        crypto_ctx_import(&m_engine, info.get(), exported.get(), wrong.get(), uid.get())));
    QByteArray tampered = toBytes(exported.get());
    tampered[40] = char(tampered.at(40) ^ 1);
    BufferPtr bad = toBuffer(tampered);
    QVERIFY(!GenResultPtr(
        crypto_ctx_import(&m_engine, info.get(), bad.get(), gen->export_key, uid.get())));
}

// Both password exports use the library's scrypt head (id 1) and come back
// only with the right password.
void tst_CryptoCtx::passwordExports()
{
    BufferPtr sid = toBuffer("device A");
    DevInfoPtr info(dev_info_create_random(&m_engine, sid.get()));
    BufferPtr uid = toBuffer(m_userId);
    GenResultPtr gen(crypto_ctx_generate(&m_engine, info.get(), uid.get()));
    BufferPtr password = toBuffer("correct horse battery staple");
    BufferPtr wrongPassword = toBuffer("correct horse battery stapler");

    BufferPtr protectedKey(ctx_gen_result_export_key(gen.get(), password.get()));
    BufferPtr exported(ctx_gen_result_export_root_keys(gen.get()));
    QVERIFY(protectedKey && exported);
    QCOMPARE(int(protectedKey->bytes[0]), int(KDF_SCRYPT_N17));
    GenResultPtr imported(crypto_ctx_import_with_password(
        &m_engine, info.get(), protectedKey.get(), password.get(), exported.get(), uid.get()));
    QVERIFY(imported);
    QCOMPARE(serialKey(imported->ctx->storage_keys->local_storage),
             serialKey(gen->ctx->storage_keys->local_storage));
    QCOMPARE(serialKey(imported->ctx->storage_keys->remote_storage),
             serialKey(gen->ctx->storage_keys->remote_storage));
    QVERIFY(!GenResultPtr(crypto_ctx_import_with_password(&m_engine, info.get(),
                                                          protectedKey.get(), wrongPassword.get(),
                                                          exported.get(), uid.get())));

    BufferPtr storageBlob(crypto_ctx_export_storage_keys(gen->ctx, password.get()));
    QVERIFY(storageBlob);
    QCOMPARE(int(storageBlob->bytes[0]), int(KDF_SCRYPT_N17));
    StorageKeysPtr keys(storage_keys_from_password(&m_engine, storageBlob.get(), password.get()));
    QVERIFY(keys);
    QCOMPARE(serialKey(keys->local_storage), serialKey(gen->ctx->storage_keys->local_storage));
    QCOMPARE(serialKey(keys->remote_storage), serialKey(gen->ctx->storage_keys->remote_storage));
    QVERIFY(!StorageKeysPtr(
        storage_keys_from_password(&m_engine, storageBlob.get(), wrongPassword.get())));
}

void tst_CryptoCtx::localAndRemoteEncryption()
{
    Device a = makeDevice(m_engine, m_keys.get(), m_userId, "device A", 1);
    Device b = makeDevice(m_engine, m_keys.get(), m_userId, "device B", 1);
    QVERIFY(a.ctx && b.ctx);
    BufferPtr data = toBuffer("conversation backup");

    CipherResultPtr remote(crypto_ctx_encrypt_remote(a.ctx.get(), data.get()));
    QVERIFY(remote);
    QCOMPARE(toBytes(BufferPtr(crypto_ctx_decrypt_remote(b.ctx.get(), remote.get())).get()),
             QByteArray("conversation backup"));
    QVERIFY(!BufferPtr(crypto_ctx_decrypt_local(a.ctx.get(), remote.get())));

    CipherResultPtr local(crypto_ctx_encrypt_local(a.ctx.get(), data.get()));
    QVERIFY(local);
    QCOMPARE(int(local->cipher.cipher_id), 0);
    QCOMPARE(toBytes(BufferPtr(crypto_ctx_decrypt_local(a.ctx.get(), local.get())).get()),
             QByteArray("conversation backup"));
    QVERIFY(!BufferPtr(crypto_ctx_decrypt_local(b.ctx.get(), local.get())));
    QVERIFY(!BufferPtr(crypto_ctx_decrypt_remote(a.ctx.get(), local.get())));
}

void tst_CryptoCtx::copyAndEphemeralKeys()
{
    Device a = makeDevice(m_engine, m_keys.get(), m_userId, "device A", 77);
    QVERIFY(a.ctx && a.ephemeral);
    a.ctx->packet_version = 3;
    CryptoCtxPtr copy(crypto_ctx_copy(a.ctx.get()));
    QVERIFY(copy);
    QCOMPARE(int(copy->packet_version), 3);
    QCOMPARE(serialKey(copy->packet_header_key), serialKey(a.ctx->packet_header_key));

    QCOMPARE(a.ephemeral->identifier, uint64_t(77));
    QVERIFY(a.ephemeral->ec_key->pri_data != nullptr);
    QVERIFY(ephemeral_keypair_verify(a.ephemeral.get(), &m_engine, a.ctx->id_chain->node));
    QVERIFY(!ephemeral_keypair_verify(a.ephemeral.get(), &m_engine, a.ctx->id_chain->root));
}

void tst_CryptoCtx::missingArguments()
{
    BufferPtr sid = toBuffer("device A");
    DevInfoPtr info(dev_info_create_random(&m_engine, sid.get()));
    BufferPtr uid = toBuffer(m_userId);
    QVERIFY(!dev_info_create_random(&m_engine, nullptr));
    QVERIFY(!crypto_ctx_generate(&m_engine, nullptr, uid.get()));
    QVERIFY(!crypto_ctx_generate(&m_engine, info.get(), nullptr));
    QVERIFY(!crypto_ctx_create(&m_engine, nullptr, nullptr, nullptr));
    QVERIFY(!crypto_ctx_encrypt_local(nullptr, sid.get()));
    QVERIFY(!storage_keys_from_buffer(nullptr));
    QVERIFY(!root_keys_from_buffer(&m_engine, nullptr));
    QVERIFY(!ctx_gen_result_export_key(nullptr, sid.get()));
}

QTEST_GUILESS_MAIN(tst_CryptoCtx)
#include "tst_crypto_ctx.moc"

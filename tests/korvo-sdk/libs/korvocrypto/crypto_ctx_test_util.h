#pragma once

// Owning wrappers for the crypto context, key exchange and packet structures,
// and a small account/device fixture shared by their tests.

#include <memory>

#include "crypto_ctx.h"
#include "crypto_test_util.h"
#include "key_exchange.h"
#include "packet.h"

template <typename T, void (*Destroy)(T **)>
struct CtxDeleter {
    void operator()(T *p) const { Destroy(&p); }
};
template <typename T, void (*Destroy)(T **)>
using CtxPtr = std::unique_ptr<T, CtxDeleter<T, Destroy>>;

using DevInfoPtr = CtxPtr<dev_info, dev_info_destroy>;
using RootKeysPtr = CtxPtr<root_keys, root_keys_destroy>;
using StorageKeysPtr = CtxPtr<storage_keys, storage_keys_destroy>;
using CryptoCtxPtr = CtxPtr<crypto_ctx, crypto_ctx_destroy>;
using GenResultPtr = CtxPtr<ctx_gen_result, ctx_gen_result_destroy>;
using EcKeyPtr = CtxPtr<ec_key, ec_key_destroy>;
using EphemeralPtr = CtxPtr<ephemeral_keypair, ephemeral_keypair_destroy>;
using NodePtr = CtxPtr<node, node_destroy>;
using ChainPtr = CtxPtr<identity_chain, identity_chain_destroy>;
using KdfMetaPtr = CtxPtr<kdf_meta, kdf_meta_destroy>;
using ExchangeCtxPtr = CtxPtr<key_exchange_ctx, key_exchange_ctx_destroy>;
using ExchangePtr = CtxPtr<key_exchange, key_exchange_destroy>;
using ExchangeSetPtr = CtxPtr<key_exchange_set, key_exchange_set_destroy>;
using PayloadPtr = CtxPtr<payload, payload_destroy>;
using PacketPtr = CtxPtr<packet, packet_destroy>;
using EncodeResultPtr = CtxPtr<packet_encode_result, packet_encode_result_destroy>;
using ParsedPtr = CtxPtr<parsed_packet, parsed_packet_destroy>;
using DecodeResultPtr = CtxPtr<packet_decode_result, packet_decode_result_destroy>;

inline void destroyArrayWithItems(crypto_array **a)
{
    crypto_array_destroy(a, true);
}
using ArrayPtr = CtxPtr<crypto_array, destroyArrayWithItems>;

// One device of an account: its context and one ephemeral key pair.
struct Device {
    CryptoCtxPtr ctx;
    EphemeralPtr ephemeral;
};

inline Device makeDevice(const crypto_engine &engine, const root_keys *keys,
                         const QByteArray &userId, const QByteArray &systemId, uint64_t keyId)
{
    Device d;
    BufferPtr sid = toBuffer(systemId);
    DevInfoPtr info(dev_info_create_random(&engine, sid.get()));
    BufferPtr uid = toBuffer(userId);
    GenResultPtr gen(crypto_ctx_generate_with_root_keys(&engine, info.get(), keys, uid.get()));
    if (gen) {
        d.ctx.reset(gen->ctx);
        gen->ctx = nullptr;
        d.ephemeral.reset(ephemeral_keypair_generate(d.ctx.get(), keyId));
    }
    return d;
}

// What a sender knows of a device: its msg_device_id, chain and the public
// half of its ephemeral key pair.
inline node *nodeOf(const Device &d)
{
    crypto_buffer *devId = crypto_buffer_copy(d.ctx->dev_info->msg_device_id);
    identity_chain *chain = identity_chain_copy(d.ctx->id_chain);
    crypto_buffer *pub = crypto_buffer_copy(d.ephemeral->ec_key->pub_data);
    ec_key *pubKey = ec_key_create(d.ephemeral->ec_key->curve, pub, nullptr);
    ephemeral_keypair *kp = ephemeral_keypair_create(
        d.ephemeral->identifier, pubKey, ecdsa_result_copy(d.ephemeral->signature));
    return node_create(devId, chain, kp);
}

inline ArrayPtr nodesOf(const std::vector<const Device *> &devices)
{
    ArrayPtr nodes(node_array_create(uint32_t(devices.size())));
    for (size_t i = 0; i < devices.size(); ++i) {
        crypto_array_set(nodes.get(), uint32_t(i), nodeOf(*devices[i]), false);
    }
    return nodes;
}

inline PayloadPtr makePayload(const QByteArray &tag, const QByteArray &body, uint64_t ttl = 86400,
                              uint64_t bor = 0, uint16_t type = 1000)
{
    // A refused create leaves what it was given with the caller: free it here.
    crypto_buffer *channelTag = toBuffer(tag).release();
    payload_meta *meta = payload_meta_create(ttl, bor, channelTag, type);
    if (meta == nullptr) {
        crypto_buffer_destroy(&channelTag);
    }
    crypto_buffer *bodyBytes = toBuffer(body).release();
    payload *made = payload_create(meta, bodyBytes);
    if (made == nullptr) {
        payload_meta_destroy(&meta);
        crypto_buffer_destroy_zero(&bodyBytes);
    }
    return PayloadPtr(made);
}

/* Message payloads and packets: encoding for a list of recipient devices,
 * parsing with the sender's chain, and decoding with an own key pair. */

#include "packet.h"
#include "buffer_valid.h"

#include "crypto_alloc.h"
#include "ctx_ops.h"
#include "korvo_records.h"

static ProtobufCBinaryData view_of(const crypto_buffer *buf)
{
    ProtobufCBinaryData field = { (size_t)buf->length, buf->bytes };
    return field;
}

/* ---- payloads ---- */

payload_meta *payload_meta_create(uint64_t ttl, uint64_t bor, crypto_buffer *channel_tag,
                                  uint16_t content_type)
{
    if (!buffer_has_bytes(channel_tag)) {
        return NULL;
    }
    payload_meta *meta = crypto_alloc_zero(sizeof *meta);
    if (meta == NULL) {
        return NULL;
    }
    meta->ttl = ttl;
    meta->bor = bor;
    meta->channel_tag = channel_tag;
    meta->content_type = content_type;
    return meta;
}

void payload_meta_destroy(payload_meta **meta)
{
    if (meta == NULL || *meta == NULL) {
        return;
    }
    crypto_buffer_destroy(&(*meta)->channel_tag);
    crypto_free(*meta);
    *meta = NULL;
}

payload *payload_create(payload_meta *meta, crypto_buffer *body)
{
    if (meta == NULL || !buffer_has_bytes(meta->channel_tag) || !buffer_has_bytes(body)) {
        return NULL;
    }
    payload *p = crypto_alloc_zero(sizeof *p);
    if (p == NULL) {
        return NULL;
    }
    p->meta = meta;
    p->body = body;
    return p;
}

void payload_destroy(payload **p)
{
    if (p == NULL || *p == NULL) {
        return;
    }
    payload_meta_destroy(&(*p)->meta);
    crypto_buffer_destroy_zero(&(*p)->body);
    crypto_free(*p);
    *p = NULL;
}

cipher_result *payload_encrypt(const payload *p, const crypto_engine *engine, const cipher_key *key)
{
    if (p == NULL || engine == NULL || key == NULL || p->meta == NULL
        || !buffer_has_bytes(p->meta->channel_tag) || !buffer_has_bytes(p->body)) {
        return NULL;
    }
    Korvo__Proto__Payload__Meta__Ephemerality eph
        = KORVO__PROTO__PAYLOAD__META__EPHEMERALITY__INIT;
    eph.ttl = p->meta->ttl;
    record_payload_set_bor(&eph, p->meta->bor);
    Korvo__Proto__Payload__Meta meta = KORVO__PROTO__PAYLOAD__META__INIT;
    meta.ephemerality_settings = &eph;
    meta.has_channel_tag = 1;
    meta.channel_tag = view_of(p->meta->channel_tag);
    meta.has_content_type = 1;
    meta.content_type = p->meta->content_type;
    Korvo__Proto__Payload record = KORVO__PROTO__PAYLOAD__INIT;
    record.metadata = &meta;
    record.body = view_of(p->body);

    crypto_buffer *packed = record_pack(&record.base);
    cipher_result *sealed = packed != NULL ? engine->encrypt_data(packed, NULL, key, NULL) : NULL;
    crypto_buffer_destroy_zero(&packed);
    return sealed;
}

payload *payload_decrypt(const crypto_engine *engine, const cipher_result *result,
                         const cipher_key *key)
{
    if (engine == NULL || result == NULL || key == NULL) {
        return NULL;
    }
    crypto_buffer *plain = engine->decrypt_data(result, NULL, key, true);
    Korvo__Proto__Payload *record = plain != NULL ? record_payload_unpack(plain) : NULL;
    crypto_buffer_destroy_zero(&plain);
    if (record == NULL) {
        return NULL;
    }
    const Korvo__Proto__Payload__Meta *m = record->metadata;
    crypto_buffer *tag = record_bytes_to_buffer(m->has_channel_tag, m->channel_tag);
    crypto_buffer *body = record_bytes_to_buffer(true, record->body);
    payload_meta *meta = payload_meta_create(
        m->ephemerality_settings->ttl, record_payload_bor(m->ephemerality_settings), tag,
        m->has_content_type ? (uint16_t)m->content_type : 0);
    payload *p = meta != NULL ? payload_create(meta, body) : NULL;
    if (p == NULL) {
        if (meta != NULL) {
            payload_meta_destroy(&meta);
        } else {
            crypto_buffer_destroy(&tag);
        }
        crypto_buffer_destroy_zero(&body);
    }
    record_free(&record->base);
    return p;
}

/* ---- packets on the wire ---- */

void packet_destroy(packet **p)
{
    if (p == NULL || *p == NULL) {
        return;
    }
    crypto_buffer_destroy(&(*p)->content);
    ecdsa_result_destroy(&(*p)->signature);
    crypto_free(*p);
    *p = NULL;
}

/* Takes ownership of content and signature on success. */
static packet *packet_create(uint8_t version, crypto_buffer *content, ecdsa_result *signature)
{
    if (!buffer_has_bytes(content) || signature == NULL) {
        return NULL;
    }
    packet *p = crypto_alloc_zero(sizeof *p);
    if (p == NULL) {
        return NULL;
    }
    p->version = version;
    p->content = content;
    p->signature = signature;
    return p;
}

crypto_buffer *packet_serialize(const packet *p)
{
    if (p == NULL || !buffer_has_bytes(p->content) || p->signature == NULL
        || p->signature->curve.curve_id >= 256) {
        return NULL;
    }
    crypto_buffer *sig = ecdsa_result_serialize(p->signature);
    if (sig == NULL || sig->length != p->signature->curve.signature_field_len) {
        crypto_buffer_destroy(&sig);
        return NULL;
    }
    const uint8_t head_bytes[2] = { p->version, (uint8_t)p->signature->curve.curve_id };
    crypto_buffer *head = crypto_buffer_create_with_bytes(head_bytes, sizeof head_bytes);
    const crypto_buffer *parts[3] = { head, p->content, sig };
    crypto_buffer *out = head != NULL ? crypto_buffer_concat_list(parts, 3) : NULL;
    crypto_buffer_destroy(&head);
    crypto_buffer_destroy(&sig);
    return out;
}

packet *packet_from_buffer(const crypto_buffer *buf)
{
    if (!buffer_has_bytes(buf) || buf->length <= 2) {
        return NULL;
    }
    const uint64_t len = buf->length;
    const uint8_t version = buf->bytes[0];
    if (version < 2 || version > 4) {
        return NULL;
    }
    const uint32_t curve_id = version == 2 ? (buf->bytes[1] & 0x0Fu) : buf->bytes[1];
    const ec_curve *curve = ec_curve_find(curve_id);
    if (curve == NULL) {
        return NULL;
    }
    const uint64_t field = curve->signature_field_len;
    if (field + 2 >= len) {
        return NULL;
    }
    crypto_buffer *sig_bytes = crypto_buffer_copy_section(buf, (size_t)(len - field), (size_t)field);
    ecdsa_result *sig = ecdsa_result_from_buffer(sig_bytes);
    crypto_buffer_destroy(&sig_bytes);
    if (sig == NULL || sig->digest.digest_id != DIGEST_SHA512 || sig->curve.curve_id != curve_id) {
        ecdsa_result_destroy(&sig);
        return NULL;
    }
    crypto_buffer *content = crypto_buffer_copy_section(buf, 2, (size_t)(len - 2 - field));
    packet *p = packet_create(version, content, sig);
    if (p == NULL) {
        crypto_buffer_destroy(&content);
        ecdsa_result_destroy(&sig);
    }
    return p;
}

/* ---- encoding ---- */

void packet_encode_result_destroy(packet_encode_result **result)
{
    if (result == NULL || *result == NULL) {
        return;
    }
    cipher_key_destroy(&(*result)->message_key);
    packet_destroy(&(*result)->packet);
    crypto_free(*result);
    *result = NULL;
}

/* The exchange handing the serialised message key to one node. */
static key_exchange *exchange_for(const crypto_ctx *ctx, const key_exchange_ctx *xctx,
                                  const crypto_buffer *message_key, node *n)
{
    if (n == NULL || n->ephemeral_keypair == NULL || n->ephemeral_keypair->ec_key == NULL
        || n->id_chain == NULL || n->id_chain->node == NULL) {
        return NULL;
    }
    kdf_meta *meta = key_exchange_meta(ctx->id_chain, n, NULL, ctx->packet_version);
    cipher_result *wrapped
        = meta != NULL ? key_exchange_encrypt(xctx, message_key, n->ephemeral_keypair->ec_key, meta)
                       : NULL;
    kdf_meta_destroy(&meta);
    crypto_buffer *id = wrapped != NULL ? crypto_buffer_copy(n->id_chain->node->identifier) : NULL;
    key_exchange *exchange = key_exchange_create(id, n->ephemeral_keypair->identifier, wrapped);
    if (exchange == NULL) {
        crypto_buffer_destroy(&id);
        cipher_result_destroy(&wrapped);
    }
    return exchange;
}

/* The encrypted header: the one-time public key and an exchange per node. */
static cipher_result *encrypt_header(const crypto_ctx *ctx, const cipher_key *message_key,
                                     ec_key *one_time, crypto_array *nodes)
{
    crypto_buffer *serialised_key = cipher_key_serialize(message_key);
    crypto_buffer *pub = crypto_buffer_copy(one_time->pub_data);
    ec_key *sender_pub = pub != NULL ? ec_key_create(one_time->curve, pub, NULL) : NULL;
    if (sender_pub == NULL) {
        crypto_buffer_destroy(&pub);
    }
    crypto_array *exchanges = key_exchange_array_create(nodes->count);
    /* One exchange context serves every node: the one-time key pair is the
     * same for all of them. */
    ec_key *local = ec_key_copy(one_time);
    key_exchange_ctx *xctx = local != NULL
                                 ? key_exchange_ctx_create(&ctx->engine, local, key_exchange_cipher())
                                 : NULL;
    if (xctx == NULL) {
        ec_key_destroy(&local);
    }
    bool ok = serialised_key != NULL && sender_pub != NULL && exchanges != NULL && xctx != NULL;
    for (uint32_t i = 0; ok && i < nodes->count; ++i) {
        key_exchange *exchange
            = exchange_for(ctx, xctx, serialised_key, crypto_array_get(nodes, i, false));
        ok = exchange != NULL && crypto_array_set(exchanges, i, exchange, false);
        if (!ok) {
            key_exchange_destroy(&exchange);
        }
    }
    key_exchange_ctx_destroy(&xctx);
    crypto_buffer_destroy_zero(&serialised_key);

    key_exchange_set *set = ok ? key_exchange_set_create(sender_pub, exchanges) : NULL;
    if (set == NULL) {
        ec_key_destroy(&sender_pub);
        crypto_array_destroy(&exchanges, true);
        return NULL;
    }
    cipher_result *sealed = key_exchange_set_encrypt(set, &ctx->engine, ctx->packet_header_key);
    key_exchange_set_destroy(&set);
    return sealed;
}

/* Every node verifies (a single invalid one stops the encoding). */
static bool nodes_usable(const crypto_ctx *ctx, crypto_array *nodes)
{
    if (nodes == NULL || nodes->item_type != CRYPTO_ARRAY_NODES || nodes->count == 0) {
        return false;
    }
    for (uint32_t i = 0; i < nodes->count; ++i) {
        node *n = crypto_array_get(nodes, i, false);
        if (n == NULL || !node_verify(n, &ctx->engine)) {
            return false;
        }
    }
    return true;
}

/* The packed record packet of the two encrypted parts. */
static crypto_buffer *pack_content(const cipher_result *header, const cipher_result *body)
{
    crypto_buffer *h = cipher_result_serialize(header);
    crypto_buffer *b = cipher_result_serialize(body);
    crypto_buffer *out = NULL;
    if (h != NULL && b != NULL) {
        Korvo__Proto__Packet record = KORVO__PROTO__PACKET__INIT;
        record.enc_header = view_of(h);
        record.enc_payload = view_of(b);
        out = record_pack(&record.base);
    }
    crypto_buffer_destroy(&h);
    crypto_buffer_destroy(&b);
    return out;
}

packet_encode_result *crypto_packet_encode(const crypto_ctx *ctx, const payload *p,
                                           crypto_array *nodes)
{
    if (ctx == NULL || p == NULL || ctx->id_chain == NULL || ctx->id_chain->node == NULL
        || ctx->id_chain->node->sig_key == NULL || ctx->id_chain->node->sig_key->pri_data == NULL
        || ctx->packet_header_key == NULL || !nodes_usable(ctx, nodes)) {
        return NULL;
    }
    const crypto_engine *engine = &ctx->engine;
    cipher_key *message_key = engine->random_key(engine->default_cipher);
    ec_key *one_time = message_key != NULL
                           ? ops_ec_generate_one_time(engine, engine->default_curve)
                           : NULL;
    cipher_result *header
        = one_time != NULL ? encrypt_header(ctx, message_key, one_time, nodes) : NULL;
    ec_key_destroy(&one_time);
    cipher_result *body = header != NULL ? payload_encrypt(p, engine, message_key) : NULL;
    crypto_buffer *content = body != NULL ? pack_content(header, body) : NULL;
    cipher_result_destroy(&header);
    cipher_result_destroy(&body);
    ecdsa_result *sig = content != NULL ? ops_sign_with(engine, ctx->id_chain->node->sig_key,
                                                        content, digest_sha512())
                                        : NULL;
    packet *pk = sig != NULL ? packet_create(ctx->packet_version, content, sig) : NULL;
    packet_encode_result *result = pk != NULL ? crypto_alloc_zero(sizeof *result) : NULL;
    if (result == NULL) {
        if (pk != NULL) {
            packet_destroy(&pk);
        } else {
            crypto_buffer_destroy(&content);
            ecdsa_result_destroy(&sig);
        }
        cipher_key_destroy(&message_key);
        return NULL;
    }
    result->message_key = message_key;
    result->packet = pk;
    return result;
}

/* ---- parsing ---- */

static void parse_result_destroy(packet_parse_result **result)
{
    if (result == NULL || *result == NULL) {
        return;
    }
    key_exchange_set_destroy(&(*result)->key_exchange_set);
    key_exchange_destroy(&(*result)->own_exchange);
    cipher_result_destroy(&(*result)->enc_payload);
    crypto_free(*result);
    *result = NULL;
}

void parsed_packet_destroy(parsed_packet **parsed)
{
    if (parsed == NULL || *parsed == NULL) {
        return;
    }
    packet_destroy(&(*parsed)->packet);
    identity_chain_destroy(&(*parsed)->sender_chain);
    parse_result_destroy(&(*parsed)->parse_result);
    crypto_free(*parsed);
    *parsed = NULL;
}

static void set_outcome(packet_parse_result *r, int32_t err, int32_t status)
{
    r->err = err;
    r->signature_status = status;
}

/* A cipher result held in a bytes field of a record. */
static cipher_result *result_from_field(ProtobufCBinaryData field)
{
    crypto_buffer *raw = record_bytes_to_buffer(true, field);
    cipher_result *result = cipher_result_from_buffer(raw);
    crypto_buffer_destroy(&raw);
    return result;
}

/* Decrypts the header with the sender's header key. */
static key_exchange_set *open_header(const crypto_engine *engine, ProtobufCBinaryData enc_header,
                                     const identity_chain *sender)
{
    cipher_result *sealed = result_from_field(enc_header);
    const cipher *c = sealed != NULL ? cipher_find((uint8_t)sealed->cipher.cipher_id) : NULL;
    cipher_key *key = c != NULL ? packet_header_key_derive(engine, *c, sender) : NULL;
    key_exchange_set *set = key != NULL ? key_exchange_set_decrypt(engine, sealed, key) : NULL;
    cipher_key_destroy(&key);
    cipher_result_destroy(&sealed);
    return set;
}

/* Checks the signature, opens the header, finds the own exchange (when
 * own_id is given) and reads the encrypted payload into r. */
static void parse_into(packet_parse_result *r, const crypto_ctx *ctx, const packet *p,
                       const identity_chain *sender, const crypto_buffer *own_id)
{
    const ec_key *node_key = sender->node != NULL ? sender->node->sig_key : NULL;
    if (node_key == NULL) {
        set_outcome(r, PACKET_ERR_INVALID, PACKET_SIGNATURE_NOT_VERIFIED);
        return;
    }
    if (node_key->curve.curve_id != p->signature->curve.curve_id) {
        set_outcome(r, PACKET_ERR_INVALID, PACKET_SIGNATURE_INVALID);
        return;
    }
    if (!ops_verify(&ctx->engine, p->signature, node_key, p->content)) {
        set_outcome(r, PACKET_ERR_SIGNATURE_INVALID, PACKET_SIGNATURE_INVALID);
        return;
    }
    set_outcome(r, PACKET_ERR_UNREADABLE, PACKET_SIGNATURE_VALID);
    Korvo__Proto__Packet *record = record_packet_unpack(p->content);
    if (record == NULL) {
        return;
    }
    key_exchange_set *set = open_header(&ctx->engine, record->enc_header, sender);
    key_exchange *own = set != NULL && own_id != NULL ? key_exchange_set_find(set, own_id) : NULL;
    if (set != NULL && own_id != NULL && own == NULL) {
        r->err = PACKET_ERR_NO_EXCHANGE;
    } else if (set != NULL) {
        r->enc_payload = result_from_field(record->enc_payload);
        if (r->enc_payload != NULL) {
            r->err = PACKET_OK;
            r->key_exchange_set = set;
            r->own_exchange = own;
            set = NULL;
            own = NULL;
        }
    }
    key_exchange_set_destroy(&set);
    key_exchange_destroy(&own);
    record_free(&record->base);
}

static parsed_packet *parse(const crypto_ctx *ctx, const crypto_buffer *bytes,
                            const identity_chain *sender, bool find_own)
{
    if (ctx == NULL || bytes == NULL || sender == NULL) {
        return NULL;
    }
    parsed_packet *parsed = crypto_alloc_zero(sizeof *parsed);
    if (parsed == NULL) {
        return NULL;
    }
    parsed->packet = packet_from_buffer(bytes);
    parsed->sender_chain = parsed->packet != NULL ? identity_chain_copy(sender) : NULL;
    parsed->parse_result = parsed->sender_chain != NULL
                               ? crypto_alloc_zero(sizeof *parsed->parse_result)
                               : NULL;
    if (parsed->parse_result == NULL) {
        parsed_packet_destroy(&parsed);
        return NULL;
    }
    const crypto_buffer *own_id = NULL;
    if (find_own) {
        own_id = ctx->id_chain != NULL && ctx->id_chain->node != NULL
                     ? ctx->id_chain->node->identifier
                     : NULL;
        if (own_id == NULL) {
            set_outcome(parsed->parse_result, PACKET_ERR_INVALID, PACKET_SIGNATURE_NOT_VERIFIED);
            return parsed;
        }
    }
    parse_into(parsed->parse_result, ctx, parsed->packet, sender, own_id);
    return parsed;
}

parsed_packet *crypto_ctx_parse_packet(const crypto_ctx *ctx, const crypto_buffer *bytes,
                                       const identity_chain *sender_chain)
{
    return parse(ctx, bytes, sender_chain, true);
}

parsed_packet *crypto_ctx_parse_packet_no_exchange(const crypto_ctx *ctx,
                                                   const crypto_buffer *bytes,
                                                   const identity_chain *sender_chain)
{
    return parse(ctx, bytes, sender_chain, false);
}

/* ---- decoding ---- */

packet_decode_result *packet_decode_result_create(payload *p, cipher_key *key)
{
    if (p == NULL || key == NULL) {
        return NULL;
    }
    packet_decode_result *result = crypto_alloc_zero(sizeof *result);
    if (result == NULL) {
        return NULL;
    }
    result->err = PACKET_OK;
    result->payload = p;
    result->message_key = key;
    return result;
}

void packet_decode_result_destroy(packet_decode_result **result)
{
    if (result == NULL || *result == NULL) {
        return;
    }
    cipher_key_destroy(&(*result)->message_key);
    payload_destroy(&(*result)->payload);
    crypto_free(*result);
    *result = NULL;
}

/* This device as a node: its msg_device_id and identity chain. */
static node *own_node(const crypto_ctx *ctx)
{
    if (ctx->dev_info == NULL) {
        return NULL;
    }
    crypto_buffer *dev_id = crypto_buffer_copy(ctx->dev_info->msg_device_id);
    identity_chain *chain = identity_chain_copy(ctx->id_chain);
    node *n = dev_id != NULL && chain != NULL ? node_create(dev_id, chain, NULL) : NULL;
    if (n == NULL) {
        crypto_buffer_destroy(&dev_id);
        identity_chain_destroy(&chain);
    }
    return n;
}

/* The message key unwrapped from the own exchange. */
static cipher_key *unwrap_message_key(const crypto_ctx *ctx, const parsed_packet *parsed,
                                      const ec_key *own_key)
{
    const packet_parse_result *r = parsed->parse_result;
    const cipher *c = cipher_find((uint8_t)r->own_exchange->exchange_data->cipher.cipher_id);
    ec_key *local = c != NULL ? ec_key_copy(own_key) : NULL;
    key_exchange_ctx *xctx = local != NULL ? key_exchange_ctx_create(&ctx->engine, local, *c) : NULL;
    if (xctx == NULL) {
        ec_key_destroy(&local);
        return NULL;
    }
    node *self = own_node(ctx);
    kdf_meta *meta = self != NULL ? key_exchange_meta(parsed->sender_chain, self, NULL,
                                                      parsed->packet->version)
                                  : NULL;
    crypto_buffer *plain = meta != NULL
                               ? key_exchange_decrypt(xctx, r->own_exchange->exchange_data,
                                                      r->key_exchange_set->sender_pub, meta)
                               : NULL;
    cipher_key *key = cipher_key_from_buffer(plain);
    crypto_buffer_destroy_zero(&plain);
    kdf_meta_destroy(&meta);
    node_destroy(&self);
    key_exchange_ctx_destroy(&xctx);
    return key;
}

packet_decode_result *crypto_packet_decode(const crypto_ctx *ctx, const parsed_packet *parsed,
                                           const ec_key *own_key)
{
    if (ctx == NULL || parsed == NULL || parsed->parse_result == NULL || parsed->packet == NULL
        || parsed->parse_result->err != PACKET_OK
        || parsed->parse_result->signature_status != PACKET_SIGNATURE_VALID || own_key == NULL) {
        return NULL;
    }
    packet_decode_result *result = crypto_alloc_zero(sizeof *result);
    if (result == NULL) {
        return NULL;
    }
    result->err = PACKET_ERR_DECODE_FAILED;
    if (parsed->parse_result->own_exchange == NULL
        || parsed->parse_result->key_exchange_set == NULL) {
        return result;
    }
    cipher_key *key = unwrap_message_key(ctx, parsed, own_key);
    payload *p = key != NULL ? payload_decrypt(&ctx->engine, parsed->parse_result->enc_payload, key)
                             : NULL;
    if (p == NULL) {
        cipher_key_destroy(&key);
        return result;
    }
    result->err = PACKET_OK;
    result->message_key = key;
    result->payload = p;
    return result;
}

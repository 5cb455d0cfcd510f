#include "messaging/KorvoComposePacketEncoder.h"

#include "node.h"
#include "packet.h"

namespace KorvoCore {

namespace {

crypto_buffer *toBuffer(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    return crypto_buffer_create_with_bytes(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                           size_t(bytes.size()));
}

QByteArray fromBuffer(const crypto_buffer *buffer)
{
    if (!buffer)
        return {};
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes), qsizetype(buffer->length));
}

} // namespace

bool KorvoComposePacketEncoder::encode(const crypto_ctx *ctx, const KorvoComposeEnvironment::PacketInput &in,
                                       KorvoComposeEnvironment::PacketOutput &out)
{
    if (!ctx || in.nodes.isEmpty())
        return false;
    crypto_buffer *tag = toBuffer(in.channelTag);
    payload_meta *meta = tag ? payload_meta_create(in.ttl, in.bor, tag, in.contentType) : nullptr;
    if (!meta) {
        crypto_buffer_destroy(&tag);
        return false;
    }
    crypto_buffer *bodyBuffer = toBuffer(in.body);
    payload *plain = bodyBuffer ? payload_create(meta, bodyBuffer) : nullptr;
    if (!plain) {
        payload_meta_destroy(&meta);
        crypto_buffer_destroy_zero(&bodyBuffer);
        return false;
    }
    // The array borrows the device key records for this call instead of
    // copying each one (a copy rebuilds its keys); the records outlive the
    // call through the input's shared pointers, and only the array itself is
    // freed. The library writes to a record only when verifying it the first
    // time; a send context's records come from its own validation, finished
    // before it encodes.
    crypto_array *nodes = node_array_create(uint32_t(in.nodes.size()));
    bool filled = nodes != nullptr;
    for (int i = 0; filled && i < in.nodes.size(); ++i)
        filled = in.nodes.at(i) && crypto_array_set(nodes, uint32_t(i), in.nodes.at(i).get(), false);
    packet_encode_result *encoded = filled ? crypto_packet_encode(ctx, plain, nodes) : nullptr;
    payload_destroy(&plain);
    if (nodes)
        crypto_array_destroy(&nodes, false);
    if (!encoded)
        return false;
    crypto_buffer *wire = packet_serialize(encoded->packet);
    crypto_buffer *key = cipher_key_serialize(encoded->message_key);
    out.packet = fromBuffer(wire);
    out.messageKey = fromBuffer(key);
    crypto_buffer_destroy(&wire);
    crypto_buffer_destroy_zero(&key);
    packet_encode_result_destroy(&encoded);
    return !out.packet.isEmpty();
}

} // namespace KorvoCore

#include "crypto/Base32.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int8_t kSkip = -1;
constexpr int8_t kInvalid = -2;

// Character -> value 0..31, kSkip for a separator, kInvalid for the rest.
std::array<int8_t, 256> makeDecodeTable()
{
    std::array<int8_t, 256> table{};
    table.fill(kInvalid);
    for (int value = 0; value < 32; ++value) {
        const auto upper = uint8_t(kAlphabet[value]);
        table[upper] = int8_t(value);
        if (upper >= 'A' && upper <= 'Z') {
            table[upper - 'A' + 'a'] = int8_t(value);
        }
    }
    for (const uint8_t separator : { ' ', '\t', '\r', '\n', '-' }) {
        table[separator] = kSkip;
    }
    return table;
}

const std::array<int8_t, 256> &decodeTable()
{
    static const std::array<int8_t, 256> table = makeDecodeTable();
    return table;
}

} // namespace

QByteArray base32Encode(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    uint32_t bits = 0;
    int pending = 0;
    for (const char byte : bytes) {
        bits = (bits << 8) | uint8_t(byte);
        pending += 8;
        while (pending >= 5) {
            pending -= 5;
            out.append(kAlphabet[(bits >> pending) & 31u]);
        }
    }
    if (pending > 0) {
        out.append(kAlphabet[(bits << (5 - pending)) & 31u]);
    }
    return out;
}

QByteArray base32Decode(const QByteArray &text)
{
    const std::array<int8_t, 256> &table = decodeTable();
    QByteArray out;
    out.reserve(text.size() * 5 / 8);
    uint32_t bits = 0;
    int pending = 0;
    for (const char ch : text) {
        const int8_t value = table[uint8_t(ch)];
        if (value == kSkip) {
            continue;
        }
        if (value == kInvalid) {
            return QByteArray();
        }
        bits = (bits << 5) | uint32_t(value);
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            out.append(char((bits >> pending) & 0xffu));
        }
    }
    return out;
}

QByteArray base32Decode(const QString &text)
{
    for (const QChar ch : text) {
        if (ch.unicode() > 0xff) {
            return QByteArray();
        }
    }
    return base32Decode(text.toLatin1());
}

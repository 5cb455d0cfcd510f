#include "messaging/KorvoUnlockAssist.h"

#include "packet.h"

#include <utility>

namespace KorvoCore {

namespace {

thread_local KorvoUnlockAssist *t_assist = nullptr;

} // namespace

KorvoPreparedUnlock::KorvoPreparedUnlock(KorvoPreparedUnlock &&other) noexcept
    : packet(std::move(other.packet))
    , chain(std::move(other.chain))
    , parsed(std::exchange(other.parsed, nullptr))
    , decoded(std::exchange(other.decoded, nullptr))
    , sealedKey(std::move(other.sealedKey))
{
}

KorvoPreparedUnlock &KorvoPreparedUnlock::operator=(KorvoPreparedUnlock &&other) noexcept
{
    if (this != &other) {
        reset();
        packet = std::move(other.packet);
        chain = std::move(other.chain);
        parsed = std::exchange(other.parsed, nullptr);
        decoded = std::exchange(other.decoded, nullptr);
        sealedKey = std::move(other.sealedKey);
    }
    return *this;
}

KorvoPreparedUnlock::~KorvoPreparedUnlock()
{
    reset();
}

void KorvoPreparedUnlock::reset()
{
    // The parse shares the chain's keys: it goes first.
    if (decoded)
        packet_decode_result_destroy(&decoded);
    if (parsed)
        parsed_packet_destroy(&parsed);
    decoded = nullptr;
    parsed = nullptr;
    chain.reset();
    packet.clear();
    sealedKey.clear();
}

KorvoUnlockAssist *KorvoUnlockAssist::current()
{
    return t_assist;
}

void KorvoUnlockAssist::setCurrent(KorvoUnlockAssist *assist)
{
    t_assist = assist;
}

} // namespace KorvoCore

// Device backup packing: our compressing stream against raw zlib on the same
// serialised backup, and the whole pack (serialise, compress, seal) and read.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include "ConvoBackup.pb.h"
#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"
#include "compression/ZlibStream.h"
#include "formats/DeviceLinkCipher.h"
#include "formats/DeviceLinkMessages.h"
#include "formats/DeviceLinkReceiver.h"

namespace {

class PlainCipher : public DeviceLinkCipher
{
public:
    QByteArray publicKey() const override { return "pub"; }
    QByteArray encrypt(const QByteArray &plain, const QByteArray &) override { return plain; }
    bool decrypt(const QByteArray &sealed, const QByteArray &, QByteArray *plain) override
    {
        *plain = sealed;
        return true;
    }
};

DeviceBackup sampleBackup(int messages)
{
    ConvoBackup convos;
    auto *convo = convos.add_convos();
    convo->set_vgroupid("d1");
    for (int i = 0; i < messages; ++i) {
        auto *m = convo->add_messages();
        m->set_identifier(std::to_string(1000000 + i));
        m->set_timestamp(1700000000000000ULL + quint64(i));
        m->set_content(std::string(160, char('a' + i % 26)) + std::to_string(i));
        m->set_usersender("ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12");
        m->set_messagetype(1000);
    }
    return DeviceLinkMessages::deviceBackup(ContactBackup(), convos, 60760801);
}

const QByteArray &serialised()
{
    static const QByteArray bytes = QByteArray::fromStdString(sampleBackup(2000).SerializeAsString());
    return bytes;
}

void BM_ZlibStreamCompress(benchmark::State &state)
{
    QByteArray out;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZlibStream::compress(serialised(), &out));
    state.SetBytesProcessed(int64_t(state.iterations()) * serialised().size());
}
BENCHMARK(BM_ZlibStreamCompress);

void BM_RawZlibCompress(benchmark::State &state)
{
    std::vector<Bytef> out(compressBound(uLong(serialised().size())));
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        benchmark::DoNotOptimize(compress2(out.data(), &size,
                                           reinterpret_cast<const Bytef *>(serialised().constData()),
                                           uLong(serialised().size()), Z_DEFAULT_COMPRESSION));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * serialised().size());
}
BENCHMARK(BM_RawZlibCompress);

void BM_ZlibStreamInflate(benchmark::State &state)
{
    QByteArray packed, out;
    ZlibStream::compress(serialised(), &packed);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZlibStream::inflate(packed, &out));
    state.SetBytesProcessed(int64_t(state.iterations()) * serialised().size());
}
BENCHMARK(BM_ZlibStreamInflate);

void BM_RawZlibInflate(benchmark::State &state)
{
    QByteArray packed;
    ZlibStream::compress(serialised(), &packed);
    std::vector<Bytef> out(size_t(serialised().size()));
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &size,
                                            reinterpret_cast<const Bytef *>(packed.constData()),
                                            uLong(packed.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * serialised().size());
}
BENCHMARK(BM_RawZlibInflate);

void BM_DeviceBackupPackAndRead(benchmark::State &state)
{
    const DeviceBackup backup = sampleBackup(2000);
    PlainCipher cipher;
    for (auto _ : state) {
        DeviceToDevice message;
        DeviceLinkMessages::backup(&cipher, backup, "peer", &message, nullptr);
        DeviceLinkReceiver receiver(&cipher, nullptr);
        benchmark::DoNotOptimize(receiver.receive(DeviceLinkMessages::serialize(message)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * serialised().size());
}
BENCHMARK(BM_DeviceBackupPackAndRead);

} // namespace

BENCHMARK_MAIN();

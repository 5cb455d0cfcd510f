#include "KorvoMlsDelivery.h"

#include <map>
#include <mutex>

namespace KorvoMlsSdk {

namespace {

struct Registry
{
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<DeliveryService>> services;
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

void register_delivery(const std::string &host, std::shared_ptr<DeliveryService> service)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().services[host] = std::move(service);
}

void unregister_delivery(const std::string &host)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().services.erase(host);
}

std::shared_ptr<DeliveryService> find_delivery(const std::string &host)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().services.find(host);
    return it == registry().services.end() ? nullptr : it->second;
}

} // namespace KorvoMlsSdk

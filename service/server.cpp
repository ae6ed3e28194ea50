// The service as a whole: what it is made of, and its start and stop. Its parts: server_listen.cpp (the
// address and the accepting), connection.h (each connection), server_counters.h (/stats).
#include "server.h"

#include <set>

#include "connection.h"
#include "gateway/upstream.h"
#include "mihuotong/config.h"

namespace mihuotong::service {

namespace net = boost::asio;
namespace beast = boost::beast;

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Service::~Service() {
    stop();
    for (auto& t : impl_->threads) {
        t.join();
    }
    impl_->workers.join();
    // Their strands and sockets belong to the io_context, which goes before them as members go.
    impl_->backends.clear();
}

std::unique_ptr<Service> Service::create(const ServiceOptions& options, std::string& error) {
    auto impl = std::make_unique<Impl>(options);
    // The port is bound before the catalogue is filled, so a taken port is reported at once.
    if (!impl->listen(error)) {
        return nullptr;
    }
    impl->base_url = "http://" + host_port(options.host, impl->port);

    std::unique_ptr<Service> service(new Service(std::move(impl)));
    Impl& im = *service->impl_;
    im.catalogue = Catalogue::open(options.catalogue, error);
    if (!im.catalogue) {
        return nullptr;
    }
    im.faults = std::make_unique<FaultPlan>(options.fault_rate, options.faults, options.fault_seed);
    std::set<std::string> publishers(options.publishers.begin(), options.publishers.end());
    if (options.gateway && !options.gateway->publishers.empty()) {
        publishers.insert(options.gateway->publishers.begin(), options.gateway->publishers.end());
    } else {
        publishers.insert(config::pub_id);
    }
    im.protocol = std::make_unique<Protocol>(*im.catalogue, std::move(publishers), im.base_url,
                                             [raw = &im](const std::string& text) { raw->log(text); });
    im.catalogue_backend = make_catalogue_backend(*im.protocol, im.workers);
    if (!im.make_backends(error)) {
        return nullptr;
    }
    return service;
}

bool Service::Impl::make_backends(std::string& error) {
    if (!options.gateway) {
        return true;
    }
    const GatewayConfig& g = *options.gateway;
    BackendContext context;
    context.io = io.get_executor();
    context.state_dir = options.state_dir;
    context.log = [this](const std::string& text) { log(text); };
    client_searches = std::make_unique<PerMinute>(g.client_searches_per_minute, config::gateway_max_clients);
    context.client_searches = client_searches.get();
    context.client_searches_per_minute = g.client_searches_per_minute;
    for (const auto& [source, platform] : g.platforms) {
        const PlatformStyle* style = find_platform(source);
        if (platform.backend == BackendKind::catalogue || style == nullptr) {
            continue;
        }
        if (!context.tls && !(context.tls = upstream_tls(g.ca_file, error))) {
            return false;
        }
        auto backend = platform.backend == BackendKind::union_api
                           ? make_union_backend(*style, platform, context, error)
                           : make_relay_backend(*style, platform, context, error);
        if (!backend) {
            return false;
        }
        backends[platform_index(*style)] = std::move(backend);
    }
    return true;
}

void Service::start() {
    Impl& im = *impl_;
    if (im.started) {
        return;
    }
    im.started = true;
    im.accept();
    for (int k = 0; k < io_threads; ++k) {
        im.threads.emplace_back([&im] { im.run_io(); });
    }
}

void Service::stop() {
    Impl& im = *impl_;
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard<std::mutex> lock(im.connections_mutex);
        if (im.stopping) {
            return;
        }
        im.stopping = true;
        for (const auto& [raw, weak] : im.open) {
            if (auto c = weak.lock()) {
                open.push_back(std::move(c));
            }
        }
    }
    for (auto& [index, backend] : im.backends) {
        backend->stop();
    }
    net::post(im.acceptor.get_executor(), [&im] {
        beast::error_code ignored;
        im.acceptor.close(ignored);
        im.accept_retry.cancel();
    });
    for (auto& c : open) {
        net::post(c->executor(), [c] { c->stop(); });
    }
}

int Service::port() const {
    return impl_->port;
}
const std::string& Service::base_url() const {
    return impl_->base_url;
}
Catalogue& Service::catalogue() {
    return *impl_->catalogue;
}
std::string Service::stats_json() const {
    return impl_->stats_json();
}

}  // namespace mihuotong::service

#include "fake_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace test_support {

namespace {
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (same_name(k, name))
            return v;
    return {};
}

bool RecordedRequest::has_header(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& kv) { return same_name(kv.first, name); });
}

Answer redirect(std::string location) {
    Answer a{302, "", "text/plain"};
    a.headers.emplace_back("Location", std::move(location));
    return a;
}

namespace {
std::size_t serving_threads = 0;
}  // namespace

void set_serving_threads(std::size_t threads) {
    serving_threads = threads;
}

FakeService::FakeService() : FakeService(std::make_unique<httplib::Server>(), "http") {}

FakeService::FakeService(const TlsFiles& tls)
    : FakeService(std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str()),
                  "https") {}

FakeService::FakeService(FixedPort port)
    : FakeService(std::make_unique<httplib::Server>(), "http", port.port) {}

FakeService::FakeService(std::unique_ptr<httplib::Server> server, const char* scheme, int port)
    : server_(std::move(server)), scheme_(scheme) {
    if (!server_->is_valid())
        throw std::runtime_error("fake service: cannot set up its server (certificate or key unusable?)");
    server_->set_keep_alive_max_count(100000);
    // stop() waits for idle kept connections to time out, so keep them only briefly.
    server_->set_keep_alive_timeout(2);
    server_->set_tcp_nodelay(true);
    if (serving_threads > 0)
        server_->new_task_queue = [n = serving_threads] { return new httplib::ThreadPool(n); };
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    // Binding also listens, so a client may connect before the serving thread runs: no start-up race. A fixed
    // port may still be held for a moment by the program that used it last (an end-to-end test before this
    // one, stopping): it gets ten seconds to let go.
    if (port > 0) {
        for (int tries = 0; tries < 100 && port_ <= 0; ++tries) {
            if (server_->bind_to_port("127.0.0.1", port)) {
                port_ = port;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    } else {
        port_ = server_->bind_to_any_port("127.0.0.1");
    }
    if (port_ <= 0)
        throw std::runtime_error("fake service: cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server that has not started serving yet, so wait for that.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
    stop();
}

std::string FakeService::base_url() const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

std::string FakeService::url(const std::string& path) const {
    return base_url() + path;
}

void FakeService::queue(const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[path].push_back(std::move(answer));
}

void FakeService::on(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[path] = std::move(handler);
}

void FakeService::on(const std::string& path, Answer answer) {
    on(path, [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

void FakeService::set_recording(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = on;
}

void FakeService::hold(const std::string& gate) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_gates_.insert(gate);
}

void FakeService::release(const std::string& gate) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_gates_.erase(gate);
    }
    wake_cv_.notify_all();
}

std::size_t FakeService::held_at(const std::string& gate) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = waiting_at_gate_.find(gate);
    return it == waiting_at_gate_.end() ? 0 : it->second;
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeService::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (RecordedRequest& r : requests())
        if (r.path == path)
            out.push_back(std::move(r));
    return out;
}

std::size_t FakeService::connection_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return client_ports_.size();
}

void FakeService::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_cv_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

Answer FakeService::answer_for(const RecordedRequest& r) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto q = queued_.find(r.path);
        if (q != queued_.end() && !q->second.empty()) {
            Answer a = std::move(q->second.front());
            q->second.pop_front();
            return a;
        }
        auto h = handlers_.find(r.path);
        if (h == handlers_.end())
            return Answer{404, "", "text/plain"};
        handler = h->second;
    }
    return handler(r);  // outside the lock: a handler may script the service itself
}

void FakeService::wait_before_answer(const Answer& a) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!a.gate.empty()) {
        ++waiting_at_gate_[a.gate];
        wake_cv_.wait(lock, [&] { return stopping_ || held_gates_.count(a.gate) == 0; });
        --waiting_at_gate_[a.gate];
    }
    if (a.delay.count() > 0)
        wake_cv_.wait_for(lock, a.delay, [this] { return stopping_; });
}

void FakeService::serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.body = req.body;
    r.client_port = req.remote_port;
    for (const auto& [k, v] : req.headers)
        r.headers.emplace(k, v);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (recording_) {
            requests_.push_back(r);
            if (std::find(client_ports_.begin(), client_ports_.end(), r.client_port) == client_ports_.end())
                client_ports_.push_back(r.client_port);
        }
    }
    Answer a = answer_for(r);
    wait_before_answer(a);
    res.status = a.status;
    for (const auto& [k, v] : a.headers)
        res.set_header(k, v);
    if (a.chunked) {
        auto body = std::make_shared<std::string>(std::move(a.body));
        res.set_chunked_content_provider(a.content_type, [body](size_t offset, httplib::DataSink& sink) {
            if (offset < body->size()) {
                const size_t n = std::min<size_t>(64 * 1024, body->size() - offset);
                sink.write(body->data() + offset, n);
            } else {
                sink.done();
            }
            return true;
        });
    } else {
        res.set_content(a.body, a.content_type);
    }
}

int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace test_support

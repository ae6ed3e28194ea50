// A loopback HTTP service for the result-action tests: serves fixed bodies per path and counts the requests
// that reach each path.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace actions_test {

// What the service sends for one path. A location that is not empty decides the kind of response:
// the body, content type and chunked flag are then ignored.
struct Answer {
    int status = 200;
    std::string content_type = "application/octet-stream";
    std::string body;
    std::string location;  // set: a redirect to it
    bool chunked = false;  // sent without a declared length
};

inline Answer body(int status, std::string content_type, std::string bytes, bool chunked = false) {
    Answer a;
    a.status = status;
    a.content_type = std::move(content_type);
    a.body = std::move(bytes);
    a.chunked = chunked;
    return a;
}

inline Answer redirect(std::string location) {
    Answer a;
    a.status = 302;
    a.location = std::move(location);
    return a;
}

// The handler runs on the library's threads while the test calls set() and the hit counters from
// its own, so both maps are touched only under mutex_.
class LoopbackServer {
  public:
    // Plain HTTP, or HTTPS with the given certificate and key files.
    explicit LoopbackServer(const std::string& cert_file = {}, const std::string& key_file = {})
        : server_(cert_file.empty()
                      ? std::make_unique<httplib::Server>()
                      : std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())),
          scheme_(cert_file.empty() ? "http" : "https") {
        server_->set_tcp_nodelay(true);
        // One pattern takes every GET path and looks it up at request time, so a test can add or
        // change answers while the server runs.
        server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        // Binding happens here, before the thread starts, so the port is known and url() is usable
        // once the constructor returns.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Waits for the listening loop, so that a request or a stop() straight after construction
        // meets a running server.
        while (!server_->is_running()) {
            std::this_thread::yield();
        }
    }
    ~LoopbackServer() {
        // stop() makes listen_after_bind() return; without it the join would wait forever. The
        // join comes before the members are destroyed, as the listening thread uses them.
        server_->stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(const std::string& path) const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

    void set(const std::string& path, Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[path] = std::move(answer);
    }
    int hits(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        // find() adds no entry, so asking about a path that was never requested gives 0 and leaves
        // the map as it was.
        const auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }
    int total_hits() const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& [path, count] : hits_) {
            n += count;
        }
        return n;
    }

  private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        Answer a;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted before the lookup, so a request for a path without an answer, which gets the
            // 404, is a hit too.
            ++hits_[req.path];
            const auto it = answers_.find(req.path);
            if (it == answers_.end()) {
                res.status = 404;
                res.set_content("<html><body>not here</body></html>", "text/html");
                return;
            }
            // Copied so that the lock is released before the response is built, and a later set()
            // cannot change an answer in use.
            a = it->second;
        }
        res.status = a.status;
        if (!a.location.empty()) {
            res.set_header("Location", a.location);
            return;
        }
        if (!a.chunked) {
            res.set_content(a.body, a.content_type.c_str());
            return;
        }
        // The provider is called after this function has returned, so it owns the body. It sends
        // at most 64 KiB a call: 150000 bytes go as 65536, 65536 and 18928, and the next call
        // finds 0 left and ends the response.
        res.set_chunked_content_provider(
            a.content_type.c_str(), [body = std::move(a.body)](size_t offset, httplib::DataSink& sink) {
                const size_t n = std::min<size_t>(64 * 1024, body.size() - offset);
                if (n == 0) {
                    sink.done();
                    return true;
                }
                return sink.write(body.data() + offset, n);
            });
    }

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> hits_;
};

// A loopback port on which nothing listens: bound for a moment to learn a free number, then closed.
inline int closed_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then writes the chosen number into
    // addr, in network byte order.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace actions_test

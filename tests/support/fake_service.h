// Loopback helpers for tests, with no Qt in them: a scriptable HTTP service, and a port where nothing
// listens.
//
// The service listens on 127.0.0.1 at a free port chosen by the system, over plain HTTP or, given a
// certificate and its key, over HTTPS. It serves in a thread of its own from construction until stop() or
// destruction, and answers GET and POST on every path. Connections are kept alive for many requests (an idle
// one for 2 s) and Nagle's delay is off, so a client that reuses one connection sees it reused.
//
// What it answers, per path, in this order of precedence:
//   1. the next answer queued for the path with queue() (each used once, in order);
//   2. the handler or the fixed answer set for the path with on();
//   3. otherwise status 404 with an empty body.
// Every request is recorded (method, path, body, headers, the client's port) before it is answered, and the
// distinct client ports that sent requests are counted as connections: a client that keeps its connection
// sends every request from one port. A connection that never sends a request is not counted.
//
// A benchmark that sends very many requests turns the recording off, so that the fake's memory stays flat.
//
// Typical use:
//   test_support::FakeService fake;
//   fake.queue("/union/search", {200, R"({"data":[]})"});
//   ... point the client at fake.base_url() ...
//   EXPECT_EQ(fake.requests().size(), 1u);
//
// An answer can be delayed (to make a client's time limit run out), or held at a named gate until the test
// releases it, so that answers to clients on other threads come in an order the test decides:
//   test_support::Answer a{200, R"({"data":[]})"};
//   a.gate = "jd";
//   fake.queue("/union/search", a);
//   fake.hold("jd");     // answers naming gate "jd" wait from now on
//   ... start the client; wait for fake.held_at("jd") == 1 when it matters ...
//   fake.release("jd");  // the held answer goes; later ones pass at once
// stop() and the destructor cut every delay and hold short, so a test never waits for one to end.
// Thread-safe: scripting and reading may happen while a client runs on another thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace test_support {

struct RecordedRequest {
    std::string method;  // "GET" or "POST"
    std::string path;    // percent-decoded
    std::string target;  // the request line's target as the client sent it: path and query, still encoded
    std::string body;
    std::multimap<std::string, std::string> headers;  // as httplib received them
    int client_port = -1;

    // The first value of a header (names compare without regard to case), or "" when it is missing.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers{};  // extra response headers, e.g. Location
    std::chrono::milliseconds delay{0};  // wait before answering (cut short by stop())
    bool chunked = false;                // send the body with chunked transfer encoding, without a length
    std::string gate{};                  // wait while this gate is held (see FakeService::hold)
};

// Status 302 to `location`.
Answer redirect(std::string location);

// Files of a certificate and its private key, in PEM.
struct TlsFiles {
    std::string cert_file;
    std::string key_file;
};

// A fixed loopback port to listen on instead of a free one, for a program that has its service's address
// built in (the end-to-end tests run the window against a fake on it).
struct FixedPort {
    int port;
};

class FakeService {
  public:
    using Handler = std::function<Answer(const RecordedRequest&)>;

    FakeService();
    explicit FakeService(const TlsFiles& tls);
    explicit FakeService(FixedPort port);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (https over TLS), no trailing slash.
    std::string base_url() const;
    // base_url() + path
    std::string url(const std::string& path) const;

    void queue(const std::string& path, Answer answer);
    void on(const std::string& path, Handler handler);
    void on(const std::string& path, Answer answer);  // the same answer every time
    // On by default. Off, requests are answered but neither recorded nor counted.
    void set_recording(bool on);

    // A held gate keeps every answer naming it waiting (after its request is recorded) until the gate is
    // released; a gate never held lets answers through. Releasing a gate that is not held does nothing.
    void hold(const std::string& gate);
    void release(const std::string& gate);
    // Answers waiting at the gate now.
    std::size_t held_at(const std::string& gate) const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    std::size_t connection_count() const;

    // Stops serving: pending delays and holds end at once, then the listening socket and every connection
    // close. Later requests are refused. Called by the destructor. A client that holds an idle connection
    // open (for instance the caller's own session) makes it wait up to 2 s for that connection to time out.
    void stop();

  private:
    FakeService(std::unique_ptr<httplib::Server> server, const char* scheme, int port = 0);
    void serve(const httplib::Request& req, httplib::Response& res);
    Answer answer_for(const RecordedRequest& r);
    void wait_before_answer(const Answer& a);

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    std::thread thread_;
    int port_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable wake_cv_;  // stop() and release() wake waiting answers
    bool stopping_ = false;
    std::set<std::string> held_gates_;
    std::map<std::string, std::size_t> waiting_at_gate_;
    std::map<std::string, std::deque<Answer>> queued_;
    std::map<std::string, Handler> handlers_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> client_ports_;
    bool recording_ = true;
};

// How many threads each service made after this call serves with; 0, the HTTP library's default. The library
// gives every connection a thread for as long as it stays open, so a benchmark whose client opens many
// connections at once (a gateway making a page's links in parallel) asks for more. Call before any service
// is made.
void set_serving_threads(std::size_t threads);

// A loopback TCP port that nothing listens on: bound to find a free one, then closed. -1 when none was found.
int closed_port();

}  // namespace test_support

// A loopback TCP peer for the ways an HTTP exchange breaks that an HTTP server library does not produce on
// purpose: it reads each request whole, then writes fixed bytes (a body cut short, bytes that are not HTTP,
// nothing at all) and closes the connection, or resets it. It serves every connection that way, in a thread
// of its own, until destroyed.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace test_support {

class RawPeer {
  public:
    enum class End { close, reset };

    RawPeer(std::string reply, End end);
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }

  private:
    void serve();
    void answer(int fd);

    std::string reply_;
    End end_;
    int listener_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace test_support

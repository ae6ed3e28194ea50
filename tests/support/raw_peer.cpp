#include "raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace test_support {

namespace {

// Reads until the request's headers and the body their Content-Length announces are in, or the peer stops
// sending: answering before the request is read would make the client see a failed send, not the reply.
void read_request(int fd) {
    std::string in;
    char buffer[4096];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || in.size() < need) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        in.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = in.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
            std::size_t length = 0;
            const std::size_t at = in.find("Content-Length:");
            if (at != std::string::npos && at < end)
                length = std::strtoul(in.c_str() + at + 15, nullptr, 10);
            need = end + 4 + length;
        }
    }
}

}  // namespace

RawPeer::RawPeer(std::string reply, End end) : reply_(std::move(reply)), end_(end) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("raw peer: cannot listen on a loopback port");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RawPeer::~RawPeer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

void RawPeer::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            answer(fd);
    }
}

void RawPeer::answer(int fd) {
    read_request(fd);
    ++requests_;
    if (!reply_.empty())
        (void)!::write(fd, reply_.data(), reply_.size());
    if (end_ == End::reset) {
        // A linger time of zero makes close() send a reset instead of the orderly end.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(fd);
}

}  // namespace test_support

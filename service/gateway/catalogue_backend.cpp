// The generated catalogue behind the protocol, as the reference service has always answered.
#include <boost/asio/post.hpp>

#include "backend.h"

namespace mihuotong::service {

namespace {

class CatalogueBackend : public Backend {
  public:
    CatalogueBackend(Protocol& protocol, boost::asio::thread_pool& workers)
        : protocol_(protocol), workers_(workers) {}

    void handle(ProtocolCall call, Reply reply) override {
        boost::asio::post(workers_, [this, call = std::move(call), reply = std::move(reply)] {
            // The thread pool's entry: nothing thrown may end it.
            Answer a;
            try {
                a = protocol_.answer(call);
            } catch (...) {
                a = error_answer(code_internal, "服务器内部错误", 500);
            }
            reply(std::move(a));
        });
    }

    // A query under way is finished: it holds no connection and ends soon.
    void stop() override {}

  private:
    Protocol& protocol_;
    boost::asio::thread_pool& workers_;
};

}  // namespace

std::unique_ptr<Backend> make_catalogue_backend(Protocol& protocol, boost::asio::thread_pool& workers) {
    return std::make_unique<CatalogueBackend>(protocol, workers);
}

}  // namespace mihuotong::service

#include "http.h"

// Placeholder until the HTTP layer is written.
namespace getdata::http {
void global_init() {}
struct Session::Impl {};
Session::Session(Limits) : impl_(std::make_unique<Impl>()) {}
Session::~Session() = default;
Response Session::post_json(const std::string&, const std::string&) { return {}; }
Response Session::get(const std::string&) { return {}; }
}  // namespace getdata::http

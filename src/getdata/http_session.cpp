#include "http.h"

#include <curl/curl.h>

#include <limits>
#include <utility>
#include <vector>

#include "curl_library.h"
#include "http_failures.h"

namespace getdata::http {

namespace {

// Where the answer just received redirects to: its Location made absolute against the address asked, as
// libcurl would follow it (any scheme, so that the caller can say which it refuses). The raw Location when
// it is no address; "" when there is none. Read from the headers, so that it is known also when the body
// was never read.
std::string redirect_target(CURL* h) {
    curl_header* location = nullptr;
    if (curl().easy_header(h, "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK || !location->value[0])
        return {};
    const char* asked = nullptr;
    const UrlHandle url(curl().url());
    char* absolute = nullptr;
    const bool made =
        url && curl().easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &asked) == CURLE_OK && asked &&
        curl().url_set(url.get(), CURLUPART_URL, asked, 0) == CURLUE_OK &&
        curl().url_set(url.get(), CURLUPART_URL, location->value, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl().url_get(url.get(), CURLUPART_URL, &absolute, 0) == CURLUE_OK;
    const CurlText owned(absolute);
    return made ? std::string(absolute) : std::string(location->value);
}

// Where the write callback collects the body; it refuses to grow past the cap so a hostile or broken peer
// cannot make us hold more than that.
struct Sink {
    std::string body;
    std::size_t cap = 0;
    bool over_cap = false;
    bool headers_only = false;  // the body is not wanted: the first byte of it ends the transfer
    bool body_refused = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->headers_only) {
        sink->body_refused = true;
        return 0;  // CURLE_WRITE_ERROR, after the status and headers have been read
    }
    const size_t n = size * count;
    if (n > sink->cap - sink->body.size()) {
        sink->over_cap = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body.append(data, n);
    return n;
}

}  // namespace

// Sets options on a handle one after another and keeps the first refusal: a request goes out with all of its
// options (time limits, protocols, size cap) or not at all.
class Options {
  public:
    template <class Value>
    void operator()(CURL* h, CURLoption option, Value value) {
        if (refused_ != CURLE_OK)
            return;
        refused_ = curl().easy_setopt(h, option, value);
        option_ = option;
    }

    bool refused() const { return refused_ != CURLE_OK; }

    // Which option the library refused and its reason.
    std::string refusal() const {
        const curl_easyoption* known = curl().easy_option_by_id(option_);
        const std::string name =
            known && known->name ? std::string("CURLOPT_") + known->name : "选项 " + std::to_string(option_);
        return "网络库 libcurl 不接受请求的设置 " + name + "（" + curl().easy_strerror(refused_) +
               "），请求没有发出";
    }

  private:
    CURLcode refused_ = CURLE_OK;
    CURLoption option_ = CURLOPT_URL;
};

namespace {

// curl's --resolve entries as the list libcurl takes; null when memory runs out.
HeaderList resolve_list(const std::vector<std::string>& entries) {
    HeaderList list;
    for (const std::string& entry : entries) {
        curl_slist* head = curl().slist_append(list.get(), entry.c_str());
        if (!head)
            return nullptr;
        if (!list)
            list.reset(head);  // the head never changes once there is one
    }
    return list;
}

}  // namespace

struct Session::Impl {
    Limits limits;
    const long
        own_total_timeout_ms;  // the limit the session was made with, which limit_total_time never exceeds
    EasyHandle easy;  // made with the first request, and anew after a request whose options were refused
    HeaderList json_headers;
    HeaderList resolve;
    char error_buffer[CURL_ERROR_SIZE] = {};

    Network network;

    Impl(Limits l, Network n) : limits(l), own_total_timeout_ms(l.total_timeout_ms), network(std::move(n)) {}

    // Sets up the handle and the lists it is given; when they cannot be, a response with the reason.
    std::optional<Response> prepare() {
        const Curl& c = curl();
        if (!c.error.empty())
            return failed(FailureKind::network_unusable, c.error);
        if (!easy)
            easy.reset(c.easy_init());
        if (!json_headers) {
            HeaderList list(c.slist_append(nullptr, "Content-Type: application/json"));
            curl_slist* more = list ? c.slist_append(list.get(), "Expect:") : nullptr;
            if (more)
                json_headers.reset(list.release());
        }
        // A name left unmapped would send the request elsewhere.
        const bool resolved = resolve || network.resolve.empty() || (resolve = resolve_list(network.resolve));
        if (!resolved || !easy || !json_headers)
            return failed(FailureKind::out_of_memory, "无法建立 HTTP 会话：内存不足");
        return std::nullopt;
    }

    static Response failed(FailureKind kind, std::string error) {
        Response r;
        r.failure = kind;
        r.error = std::move(error);
        return r;
    }

    // Options that every request carries; set again each time because curl_easy_reset is not used and a
    // previous POST leaves its own options behind.
    void set_common(const std::string& url, Sink& sink, Options& set) {
        CURL* h = easy.get();
        set(h, CURLOPT_URL, url.c_str());
        set(h, CURLOPT_NOSIGNAL, 1L);
        set(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
        set(h, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
        set(h, CURLOPT_PROTOCOLS_STR, "http,https");
        set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(h, CURLOPT_FOLLOWLOCATION, limits.max_redirects > 0 ? 1L : 0L);
        set(h, CURLOPT_MAXREDIRS, limits.max_redirects > 0 ? limits.max_redirects : 0L);
        set(h, CURLOPT_WRITEFUNCTION, &write_body);
        set(h, CURLOPT_WRITEDATA, &sink);
        set(h, CURLOPT_ERRORBUFFER, error_buffer);
        // The names go into the handle's own name cache, which libcurl consults before the system's resolver.
        if (resolve)
            set(h, CURLOPT_RESOLVE, resolve.get());
        // With OpenSSL, libcurl verifies against both CAINFO and CAPATH. Debian's libcurl is built with the
        // system's bundle as CAINFO and its hashed directory /etc/ssl/certs as CAPATH: replacing CAINFO
        // leaves CAPATH, so the extra file adds to the system's authorities instead of replacing them.
        if (!network.extra_ca_file.empty())
            set(h, CURLOPT_CAINFO, network.extra_ca_file.c_str());
        // A declared length over the cap is refused before any byte is read; a body that is not read at all
        // may declare any length (0: no limit).
        if (sink.headers_only)
            set(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
        else if (limits.max_body_bytes <= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))
            set(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
        error_buffer[0] = '\0';
    }

    Response perform(Sink& sink) {
        Response r;
        CURL* h = easy.get();
        const CURLcode rc = curl().easy_perform(h);
        if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.body_refused)) {
            r.failure.reset();
            curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
            r.body = std::move(sink.body);
            if (r.status >= 300 && r.status < 400)
                r.location = redirect_target(h);
            return r;
        }
        if (sink.over_cap || rc == CURLE_FILESIZE_EXCEEDED) {
            r.failure = FailureKind::too_large;
            r.error = "应答超过 " + std::to_string(limits.max_body_bytes) + " 字节的上限";
            return r;
        }
        long os_error = 0;
        curl().easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
        long request_bytes = 0;  // 0 while no request left, so the connection was never made
        curl().easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
        r.failure = failure_kind(rc, request_bytes > 0);
        // libcurl's own text stays beside ours: it names the host, the port and the library's view.
        const std::string detail = without_elapsed_time(
            error_buffer[0] ? std::string(error_buffer) : std::string(curl().easy_strerror(rc)));
        r.error = failure_words(rc, os_error, request_bytes > 0, limits) + "（" + detail + "）";
        return r;
    }

    Response request(const std::string& url, const std::string* json_body, bool headers_only = false) {
        if (std::optional<Response> unprepared = prepare())
            return std::move(*unprepared);
        Response r;
        Sink sink;
        sink.cap = limits.max_body_bytes;
        sink.headers_only = headers_only;
        Options set;
        set_common(url, sink, set);
        CURL* h = easy.get();
        if (json_body) {
            set(h, CURLOPT_POST, 1L);
            set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body->size()));
            set(h, CURLOPT_POSTFIELDS, json_body->data());
            set(h, CURLOPT_HTTPHEADER, json_headers.get());
        } else {
            set(h, CURLOPT_HTTPGET, 1L);
            set(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        }
        const bool sent = !set.refused();
        if (sent)
            r = perform(sink);
        // The body pointer belongs to the caller; do not let the handle keep it past this call.
        if (json_body)
            set(h, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        if (set.refused()) {
            // The handle may hold part of the new options, or the caller's body pointer: a later request
            // starts from a new one.
            easy.reset();
            if (!sent)
                r = failed(FailureKind::network_unusable, set.refusal());
        }
        return r;
    }
};

Session::Session(Limits limits, const Network& network) : impl_(std::make_unique<Impl>(limits, network)) {}
Session::~Session() = default;

Response Session::post_json(const std::string& url, const std::string& body) {
    return impl_->request(url, &body);
}

Response Session::get(const std::string& url) {
    return impl_->request(url, nullptr);
}

Response Session::get_headers(const std::string& url) {
    return impl_->request(url, nullptr, true);
}

void Session::limit_total_time(long time_left_ms) {
    impl_->limits.total_timeout_ms = std::min(impl_->own_total_timeout_ms, time_left_ms);
}

}  // namespace getdata::http

#include "http.h"

#include <curl/curl.h>

#include <limits>
#include <mutex>

namespace getdata::http {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Where the write callback collects the body; it refuses to grow past the cap so a hostile or broken peer
// cannot make us hold more than that.
struct Sink {
    std::string body;
    std::size_t cap = 0;
    bool over_cap = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (n > sink->cap - sink->body.size()) {
        sink->over_cap = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body.append(data, n);
    return n;
}

// Errors where no complete answer arrived because the peer is unreachable, gone or too slow.
bool is_transport_error(CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct Session::Impl {
    Limits limits;
    EasyHandle easy;
    HeaderList json_headers;
    char error_buffer[CURL_ERROR_SIZE] = {};

    explicit Impl(Limits l) : limits(l) {
        global_init();
        easy.reset(curl_easy_init());
        curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
        if (list) {
            curl_slist* more = curl_slist_append(list, "Expect:");
            if (more)
                list = more;
        }
        json_headers.reset(list);
    }

    // Options that every request carries; set again each time because curl_easy_reset is not used and a
    // previous POST leaves its own options behind.
    void set_common(const std::string& url, Sink& sink) {
        CURL* h = easy.get();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, limits.max_redirects > 0 ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.max_redirects > 0 ? limits.max_redirects : 0L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
        // A declared length over the cap is refused before any byte is read.
        if (limits.max_body_bytes <= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
        error_buffer[0] = '\0';
    }

    Response perform(Sink& sink) {
        Response r;
        CURL* h = easy.get();
        const CURLcode rc = curl_easy_perform(h);
        if (rc == CURLE_OK) {
            r.ok = true;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
            r.body = std::move(sink.body);
            return r;
        }
        if (sink.over_cap || rc == CURLE_FILESIZE_EXCEEDED) {
            r.error = "应答超过 " + std::to_string(limits.max_body_bytes) + " 字节的上限";
            return r;
        }
        r.transport_failure = is_transport_error(rc);
        r.error = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
        return r;
    }

    Response request(const std::string& url, const std::string* json_body) {
        if (!easy) {
            Response r;
            r.error = "无法建立 HTTP 会话";
            return r;
        }
        Sink sink;
        sink.cap = limits.max_body_bytes;
        set_common(url, sink);
        CURL* h = easy.get();
        if (json_body) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body->size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, json_body->data());
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, json_headers.get());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        }
        Response r = perform(sink);
        // The body pointer belongs to the caller; do not let the handle keep it past this call.
        if (json_body)
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        return r;
    }
};

Session::Session(Limits limits) : impl_(std::make_unique<Impl>(limits)) {}
Session::~Session() = default;

Response Session::post_json(const std::string& url, const std::string& body) {
    return impl_->request(url, &body);
}

Response Session::get(const std::string& url) {
    return impl_->request(url, nullptr);
}

}  // namespace getdata::http

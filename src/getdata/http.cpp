#include "http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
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

// "5 秒", "0.3 秒": a time limit as people read it.
std::string seconds_text(long ms) {
    std::string s = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        s += "." + fraction;
    }
    return s + " 秒";
}

// What went wrong, in words a user understands; the system's error number tells a refused connection from
// an unreachable network and a reset from other receive errors, which libcurl's code alone does not.
std::string failure_words(CURLcode rc, long os_error, bool request_sent, const Limits& limits) {
    switch (rc) {
        case CURLE_COULDNT_CONNECT:
            if (os_error == ECONNREFUSED)
                return "连接被拒绝：该地址上没有服务在运行";
            if (os_error == ENETUNREACH || os_error == EHOSTUNREACH)
                return "网络不可达";
            if (os_error == ETIMEDOUT)
                return "连接超时";
            return "无法连接到服务器";
        case CURLE_OPERATION_TIMEDOUT:
            if (!request_sent)
                return "连接超时：" +
                       seconds_text(std::min(limits.connect_timeout_ms, limits.total_timeout_ms)) +
                       "内没有连上服务器";
            return "等待应答超时：" + seconds_text(limits.total_timeout_ms) + "内没有收到完整的应答";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            if (os_error == ECONNRESET)
                return "连接被服务器重置";
            if (os_error == EPIPE)
                return "连接已被服务器关闭";
            return rc == CURLE_SEND_ERROR ? "发送请求失败" : "接收应答失败";
        case CURLE_GOT_NOTHING:
            return "服务器没有应答就关闭了连接";
        case CURLE_PARTIAL_FILE:
            return "应答不完整：连接在应答传完之前断开";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "无法解析服务器的主机名";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "无法解析代理服务器的主机名";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "服务器的证书未通过验证：不是受信任的机构签发、已过期或与地址不符";
        case CURLE_SSL_CONNECT_ERROR:
            return "TLS 握手失败";
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return "无法读取证书文件";
        case CURLE_WEIRD_SERVER_REPLY:
            return "服务器的应答不是 HTTP";
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return "HTTP/2 传输出错";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "不支持的协议：只允许 http 和 https";
        case CURLE_URL_MALFORMAT:
            return "地址格式不正确";
        case CURLE_TOO_MANY_REDIRECTS:
            return "重定向次数过多";
        case CURLE_OUT_OF_MEMORY:
            return "内存不足";
        default:
            return "网络请求失败";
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
        long os_error = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
        long request_bytes = 0;  // 0 while no request left, so the connection was never made
        curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
        r.transport_failure = is_transport_error(rc);
        // libcurl's own text stays beside ours: it names the host, the port and the library's view.
        const std::string detail =
            error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
        r.error = failure_words(rc, os_error, request_bytes > 0, limits) + "（" + detail + "）";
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

#include "http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace getdata::http {

namespace {

// libcurl is loaded when the first session is made, not with the program: with the thirty-odd libraries it
// brings (TLS, Kerberos, LDAP, SSH, IDN...) and the set-up of its TLS library it would otherwise cost every
// start of the window some 20 ms and 6 MB, before anyone searches. The functions used are looked up once
// into this table; calls go through it.
struct Curl {
    decltype(&curl_version_info) version_info = nullptr;
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_option_by_id) easy_option_by_id = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_easy_header) easy_header = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_free) free = nullptr;
    std::string error;  // why libcurl cannot be used; empty when it can
};

// The loader's own words on its last failure, when it has any: dlsym may find nothing without an error (a
// symbol whose value is null), and dlerror() then gives a null pointer.
std::string loader_words() {
    const char* words = dlerror();
    return words ? std::string("（") + words + "）" : std::string();
}

// An opened library, and the first function that was looked for in it and is missing.
struct Library {
    void* handle = nullptr;
    std::string missing;
};

template <class Function>
bool look_up(Library& library, const char* name, Function& function) {
    dlerror();  // so that what it says afterwards is about this look-up
    function = reinterpret_cast<Function>(dlsym(library.handle, name));
    if (!function && library.missing.empty())
        library.missing = std::string(name) + loader_words();
    return function != nullptr;
}

// The soname of libcurl's ABI, which the headers describe (unchanged since libcurl 7.16).
constexpr const char* curl_soname = "libcurl.so.4";

// What the code needs of the library: the version of the build settings (CURLOPT_PROTOCOLS_STR); https needs
// TLS; and its global set-up must be safe while other threads run (CURL_VERSION_THREADSAFE), since the window
// loads it on a pool thread beside the GUI thread.
constexpr unsigned int minimum_version = mihuotong::config::curl_min_version;

std::string version_text(unsigned int number) {
    return std::to_string(number >> 16) + "." + std::to_string((number >> 8) & 0xFF) + "." +
           std::to_string(number & 0xFF);
}

// Why this libcurl falls short of what the code needs; empty when it does not.
std::string shortcoming(const std::string& file, const curl_version_info_data* v) {
    const std::string library = "网络库 " + file;
    if (!v)
        return library + " 没有给出它的版本";
    const std::string version = v->version ? v->version : version_text(v->version_num);
    if (v->version_num < minimum_version)
        return library + " 的版本 " + version + " 太旧：本程序至少需要 " +
               mihuotong::config::curl_min_version_text;
    if (!(v->features & CURL_VERSION_SSL))
        return library + "（版本 " + version + "）不支持 TLS，无法访问 https 地址";
    if (!(v->features & CURL_VERSION_THREADSAFE))
        return library + "（版本 " + version + "）的全局初始化不是线程安全的";
    return {};
}

Curl load_curl(const std::string& file) {
    Curl c;
    dlerror();
    Library library{dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL), {}};
    if (!library.handle) {
        c.error = "无法加载网络库 " + file + loader_words();
        return c;
    }
    // The version first: a library too old for the code may lack functions too, and its age is the reason.
    const bool versioned = look_up(library, "curl_version_info", c.version_info);
    if (versioned)
        c.error = shortcoming(file, c.version_info(CURLVERSION_NOW));
    const bool found =
        versioned && c.error.empty() && look_up(library, "curl_global_init", c.global_init) &&
        look_up(library, "curl_easy_init", c.easy_init) &&
        look_up(library, "curl_easy_cleanup", c.easy_cleanup) &&
        look_up(library, "curl_easy_setopt", c.easy_setopt) &&
        look_up(library, "curl_easy_perform", c.easy_perform) &&
        look_up(library, "curl_easy_getinfo", c.easy_getinfo) &&
        look_up(library, "curl_easy_strerror", c.easy_strerror) &&
        look_up(library, "curl_easy_option_by_id", c.easy_option_by_id) &&
        look_up(library, "curl_slist_append", c.slist_append) &&
        look_up(library, "curl_slist_free_all", c.slist_free_all) &&
        // where a redirect leads, read from the headers alone
        look_up(library, "curl_easy_header", c.easy_header) && look_up(library, "curl_url", c.url) &&
        look_up(library, "curl_url_cleanup", c.url_cleanup) && look_up(library, "curl_url_set", c.url_set) &&
        look_up(library, "curl_url_get", c.url_get) && look_up(library, "curl_free", c.free);
    if (!found && c.error.empty())
        c.error = "网络库 " + file + " 缺少函数 " + library.missing;
    if (found) {
        const CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK)
            c.error = "网络库 " + file + " 初始化失败（" + c.easy_strerror(rc) + "）";
    }
    // Kept loaded only when it serves: libcurl's global state and the TLS library's then live as long as the
    // process.
    if (!c.error.empty())
        dlclose(library.handle);
    return c;
}

// Loaded and set up once, by whichever thread asks first while any others wait (a function-local static is
// initialised exactly once, thread-safely), so no thread reaches libcurl before curl_global_init has
// returned. That set-up may run while other threads live: load_curl refuses a libcurl that does not allow it.
const Curl& curl() {
    static const Curl loaded = load_curl(curl_soname);
    return loaded;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl().easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl().url_cleanup(u); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl().free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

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

// What kind of failure libcurl's code is. A connection that timed out before any request left never came
// about; an answer that did not come in time tells of a peer that was reached.
FailureKind failure_kind(CURLcode rc, bool request_sent) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return FailureKind::unreachable;
        case CURLE_OPERATION_TIMEDOUT:
            return request_sent ? FailureKind::timed_out : FailureKind::unreachable;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return FailureKind::cut_off;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return FailureKind::insecure;
        case CURLE_WEIRD_SERVER_REPLY:
            return FailureKind::not_http;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_TOO_MANY_REDIRECTS:
            return FailureKind::bad_address;
        case CURLE_OUT_OF_MEMORY:
            // Once the request is out, what libcurl cannot hold is what came back (see failure_words).
            return request_sent ? FailureKind::too_large : FailureKind::out_of_memory;
        default:
            return FailureKind::network_failed;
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
            // Once the request is out, what libcurl cannot hold is what came back: a header line beyond
            // the size it takes.
            return request_sent ? "应答的头部太大，无法读取" : "内存不足";
        default:
            return "网络请求失败";
    }
}

// libcurl's text of a refused connection or a time-out carries the time it took ("... port 80 after 2 ms:
// ...",
// "... timed out after 300 milliseconds with ..."): a figure that differs from one request to the next, so
// that one failure of five platforms would read as five different ones. Our own words name the time limit.
std::string without_elapsed_time(std::string text) {
    const std::size_t at = text.find(" after ");
    if (at == std::string::npos)
        return text;
    std::size_t end = at + 7;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == at + 7)
        return text;
    for (const std::string_view unit : {" milliseconds", " ms"}) {
        if (text.compare(end, unit.size(), unit) == 0) {
            text.erase(at, end + unit.size() - at);
            break;
        }
    }
    return text;
}

}  // namespace

bool transport_failure(FailureKind kind) {
    switch (kind) {
        case FailureKind::unreachable:
        case FailureKind::timed_out:
        case FailureKind::cut_off:
        case FailureKind::insecure:
        case FailureKind::not_http:
        case FailureKind::bad_address:
            return true;
        default:
            return false;
    }
}

std::string global_init() {
    return curl().error;
}

std::string library_problem(const std::string& file) {
    return load_curl(file).error;
}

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
    EasyHandle easy;  // made with the first request, and anew after a request whose options were refused
    HeaderList json_headers;
    HeaderList resolve;
    char error_buffer[CURL_ERROR_SIZE] = {};

    Network network;

    Impl(Limits l, Network n) : limits(l), network(std::move(n)) {}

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

void Session::limit_total_time(long total_timeout_ms) {
    impl_->limits.total_timeout_ms = total_timeout_ms;
}

}  // namespace getdata::http

#include "http.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "http_failures.h"

namespace getdata::http {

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

namespace {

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

}  // namespace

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

}  // namespace getdata::http

// libcurl as the client reaches it: loaded by dlopen with the first session, its functions in one table.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace getdata::http {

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

// The library loaded from `file` and set up, or why it cannot be used.
Curl load_curl(const std::string& file);

// The library of the sessions, loaded once.
const Curl& curl();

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

}  // namespace getdata::http

/*
 * Calls the openssl command line to fill one temporary directory with keys and certificates.
 * make() decides on the file names, creates the authority first when its certificate is not there
 * yet, and hands its options to the private run(), which puts the common ones in front. Failures
 * are not thrown but collect in ok_, so ok() has to be read after the calls.
 */
#include "certificates.h"

#include <stdlib.h>

#include <filesystem>

#include "child_process.h"

namespace test_support {

Certificates::Certificates() {
    // An array and not a literal, because mkdtemp writes the chosen name over the X's.
    char name[] = "/tmp/mihuotong-tls-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
        ok_ = false;
        return;
    }
    dir_ = name;
}

Certificates::~Certificates() {
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

TlsFiles Certificates::make(const std::string& name, const std::vector<std::string>& hosts,
                            const std::string& authority) {
    std::string names = "subjectAltName=IP:127.0.0.1";
    for (const std::string& h : hosts)
        names += ",DNS:" + h;
    const TlsFiles files{dir_ + "/" + name + ".pem", dir_ + "/" + name + ".key"};
    std::vector<std::string> signer;
    if (!authority.empty()) {
        const std::string key = dir_ + "/" + authority + ".key";
        if (!std::filesystem::exists(authority_file(authority)))
            run({"-subj", "/CN=" + authority, "-keyout", key, "-out", authority_file(authority)});
        signer = {"-CA", authority_file(authority), "-CAkey", key};
    }
    std::vector<std::string> args = {"-subj", "/CN=" + (hosts.empty() ? "127.0.0.1" : hosts.front()),
                                     "-addext", names};
    args.insert(args.end(), signer.begin(), signer.end());
    args.insert(args.end(), {"-keyout", files.key_file, "-out", files.cert_file});
    run(args);
    return files;
}

std::string Certificates::authority_file(const std::string& authority) const {
    return dir_ + "/" + authority + ".ca.pem";
}

void Certificates::rehash(const std::string& directory) {
    ok_ = ok_ && test_support::run(OPENSSL_PATH, {"rehash", directory}).exit_status == 0;
}

// A key on the P-256 curve, which openssl makes at once, and a certificate valid for a day.
void Certificates::run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {
        "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1"};
    all.insert(all.end(), args.begin(), args.end());
    // After one failure the && skips openssl in every later call, so ok_ never turns true again.
    ok_ = ok_ && !dir_.empty() && test_support::run(OPENSSL_PATH, all).exit_status == 0;
}

}  // namespace test_support

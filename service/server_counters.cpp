#include "server_counters.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace mihuotong::service {

namespace {

std::string stats_key(std::string_view path) {
    for (const char* exact : {"/union/search", "/union/convert", "/union/jingxuan", "/stats"}) {
        if (path == exact) {
            return exact;
        }
    }
    for (std::string_view prefix : {"/go/", "/img/"}) {
        if (path.substr(0, prefix.size()) == prefix) {
            return std::string(prefix.substr(0, prefix.size() - 1));
        }
    }
    return "other";
}

// The counters as a JSON object, by key; returns their sum.
std::uint64_t write_counts(rapidjson::Writer<rapidjson::StringBuffer>& w,
                           const std::map<std::string, std::uint64_t>& counts) {
    std::uint64_t total = 0;
    w.StartObject();
    for (const auto& [key, n] : counts) {
        w.Key(key.c_str());
        w.Uint64(n);
        total += n;
    }
    w.EndObject();
    return total;
}

}  // namespace

void Counters::request(std::string_view path) {
    count(requests_, stats_key(path));
}

void Counters::fault(Fault f) {
    count(faults_, fault_name(f));
}

void Counters::count(std::map<std::string, std::uint64_t>& counters, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters[key];
}

std::string Counters::json(std::uint64_t clicks) const {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    std::lock_guard<std::mutex> lock(mutex_);
    w.StartObject();
    w.Key("uptime_ms");
    w.Int64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
                .count());
    w.Key("connections");
    w.Uint64(connections_.load());
    w.Key("requests");
    const std::uint64_t total = write_counts(w, requests_);
    w.Key("requests_total");
    w.Uint64(total);
    w.Key("faults");
    write_counts(w, faults_);
    w.Key("clicks");
    w.Uint64(clicks);
    w.EndObject();
    return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace mihuotong::service

// One worker thread per platform and search cycle. Each runs one client call on its own copy of the search
// parameters and hands its report over only through its signal.
#pragma once

#include <QMetaType>
#include <QString>
#include <QThread>
#include <optional>
#include <string>
#include <utility>

#include "getdata/getdata.h"
#include "getdata/product_row.h"

namespace tablelist {

// What one platform's worker hands over in a cycle: its rows, and why its search failed when it did. It names
// no platform: field 0 of each row does.
struct PlatformReport {
    PlatformReport(getdata::ProductList rows = {}, std::optional<getdata::Failure> failure = std::nullopt)
        : rows(std::move(rows)), failure(std::move(failure)) {}

    getdata::ProductList rows;
    std::optional<getdata::Failure> failure;

    // The platform gave nothing but a reason: the service could not be reached or its answer not read. Rows
    // with a failure are a search cut short, which still found something.
    bool failed() const { return failure.has_value() && rows.empty(); }
};

// The report of one platform's client call. The client's calls are the thread's one catch boundary: whatever
// escapes their work comes back as a failure (out of memory included, with its reason made without memory),
// never as an empty report, which would read as "nothing found". So nothing is caught here again, and the
// reason becomes text for the window only on the GUI thread.
template <class Call>
PlatformReport report_of(Call&& call) noexcept {
    static_assert(noexcept(call()), "only a client call, which gives what escapes it as its failure");
    getdata::CallResult result = call();
    return PlatformReport(std::move(result.rows), std::move(result.failure));
}

}  // namespace tablelist

Q_DECLARE_METATYPE(tablelist::PlatformReport)

class Search_Thread_base : public QThread {
    Q_OBJECT
  public:
    Search_Thread_base(getdata::Platform platform, const QString& keyword, long long pagecount,
                       long long pagenum);

    // For a worker whose thread could not be started: its one report, a failure with its reason, sent from
    // the GUI thread once the event loop runs again, so that the cycle still ends and the cycle's start
    // finishes first.
    void report_not_started();

  protected:
    // Runs the client call and reports exactly once, also when its work throws (report_of): without its
    // report the search cycle would never end.
    void run() final;
    virtual void report(const tablelist::PlatformReport& r) = 0;

  private:
    getdata::Platform platform_;
    std::string keyword_;
    long long pagecount_;
    long long pagenum_;
};

class Search_Thread_jd : public Search_Thread_base {
    Q_OBJECT
  public:
    Search_Thread_jd(const QString& keyword, long long pagecount, long long pagenum);
  signals:
    void signal_jd(const tablelist::PlatformReport& report);

  protected:
    void report(const tablelist::PlatformReport& r) override { emit signal_jd(r); }
};

class Search_Thread_pdd : public Search_Thread_base {
    Q_OBJECT
  public:
    Search_Thread_pdd(const QString& keyword, long long pagecount, long long pagenum);
  signals:
    void signal_pdd(const tablelist::PlatformReport& report);

  protected:
    void report(const tablelist::PlatformReport& r) override { emit signal_pdd(r); }
};

class Search_Thread_tb : public Search_Thread_base {
    Q_OBJECT
  public:
    Search_Thread_tb(const QString& keyword, long long pagecount, long long pagenum);
  signals:
    void signal_tb(const tablelist::PlatformReport& report);

  protected:
    void report(const tablelist::PlatformReport& r) override { emit signal_tb(r); }
};

class Search_Thread_vip : public Search_Thread_base {
    Q_OBJECT
  public:
    Search_Thread_vip(const QString& keyword, long long pagecount, long long pagenum);
  signals:
    void signal_vip(const tablelist::PlatformReport& report);

  protected:
    void report(const tablelist::PlatformReport& r) override { emit signal_vip(r); }
};

class Search_Thread_douyin : public Search_Thread_base {
    Q_OBJECT
  public:
    Search_Thread_douyin(const QString& keyword, long long pagecount, long long pagenum);
  signals:
    void signal_douyin(const tablelist::PlatformReport& report);

  protected:
    void report(const tablelist::PlatformReport& r) override { emit signal_douyin(r); }
};

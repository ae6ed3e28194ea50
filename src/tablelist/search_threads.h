// One worker thread per platform and search cycle. Each runs one client call on its own copy of the search
// parameters and hands its rows over only through its signal.
#pragma once

#include <QMetaType>
#include <QString>
#include <QThread>

#include "getdata/product_row.h"

Q_DECLARE_METATYPE(getdata::ProductList)

class Search_Thread_base : public QThread {
    Q_OBJECT
  public:
    using ClientCall = getdata::ProductList (*)(long long, long long, const std::string&);

    Search_Thread_base(ClientCall call, const QString& keyword, long long pagecount, long long pagenum);

  protected:
    // Runs the client call and reports exactly once, also when the call throws: without its report the
    // search cycle would never end.
    void run() final;
    virtual void report(const getdata::ProductList& rows) = 0;

  private:
    ClientCall call_;
    std::string keyword_;
    long long pagecount_;
    long long pagenum_;
};

class Search_Thread_jd : public Search_Thread_base {
    Q_OBJECT
  public:
    Search_Thread_jd(const QString& keyword, long long pagecount, long long pagenum);
  signals:
    void signal_jd(const getdata::ProductList& rows);

  protected:
    void report(const getdata::ProductList& rows) override { emit signal_jd(rows); }
};

class Search_Thread_pdd : public Search_Thread_base {
    Q_OBJECT
  public:
    Search_Thread_pdd(const QString& keyword, long long pagecount, long long pagenum);
  signals:
    void signal_pdd(const getdata::ProductList& rows);

  protected:
    void report(const getdata::ProductList& rows) override { emit signal_pdd(rows); }
};

class Search_Thread_tb : public Search_Thread_base {
    Q_OBJECT
  public:
    Search_Thread_tb(const QString& keyword, long long pagecount, long long pagenum);
  signals:
    void signal_tb(const getdata::ProductList& rows);

  protected:
    void report(const getdata::ProductList& rows) override { emit signal_tb(rows); }
};

class Search_Thread_vip : public Search_Thread_base {
    Q_OBJECT
  public:
    Search_Thread_vip(const QString& keyword, long long pagecount, long long pagenum);
  signals:
    void signal_vip(const getdata::ProductList& rows);

  protected:
    void report(const getdata::ProductList& rows) override { emit signal_vip(rows); }
};

class Search_Thread_douyin : public Search_Thread_base {
    Q_OBJECT
  public:
    Search_Thread_douyin(const QString& keyword, long long pagecount, long long pagenum);
  signals:
    void signal_douyin(const getdata::ProductList& rows);

  protected:
    void report(const getdata::ProductList& rows) override { emit signal_douyin(rows); }
};

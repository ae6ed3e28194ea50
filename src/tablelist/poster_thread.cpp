#include "poster_thread.h"

#include <QFile>
#include <utility>

#include "poster/poster.h"

Poster_Thread_1::Poster_Thread_1(getdata::ProductRow row, const QString& path)
    : job_(std::make_shared<const Job>(Job{std::move(row), QFile::encodeName(path).toStdString()})) {}

void Poster_Thread_1::run() {
    const std::shared_ptr<const Job> job = job_;
    QString failure;
    try {
        if (const auto why = poster::write(job->row, job->path)) {
            failure = QString::fromStdString(*why);
        }
    } catch (...) {
        // Nothing may cross the thread's edge; the user still hears that there is no poster.
        failure = QStringLiteral("生成海报时出错");
    }
    emit poster_signal(failure);
}

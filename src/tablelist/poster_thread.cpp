#include "poster_thread.h"

#include <QFile>
#include <utility>

#include "poster/poster.h"

Poster_Thread_1::Poster_Thread_1(getdata::ProductRow row, QString path)
    : row_(std::move(row)), path_(std::move(path)) {}

void Poster_Thread_1::run() {
    QString failure;
    try {
        if (const auto why = poster::write(row_, QFile::encodeName(path_).toStdString())) {
            failure = QString::fromStdString(*why);
        }
    } catch (...) {
        // Nothing may cross the thread's edge; the user still hears that there is no poster.
        failure = QStringLiteral("生成海报时出错");
    }
    emit poster_signal(failure);
}

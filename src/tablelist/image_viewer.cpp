#include "image_viewer.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "tablelist.h"

namespace tablelist::viewer {
namespace {
// xdg-mime is a shell script that reads a few small files: it answers well within this.
constexpr int query_timeout_ms = 3000;
}  // namespace

std::optional<QString> default_application(const QString& mime_type) {
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime_type});
    if (!query.waitForFinished(query_timeout_ms)) {
        query.kill();
        query.waitForFinished();
        return std::nullopt;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

bool png_viewer_present() {
    const std::optional<QString> app = default_application(QStringLiteral("image/png"));
    if (!app) {
        return true;  // cannot tell: leave it to the hand-over
    }
    // A removed application can stay named in mimeapps.list or a stale mimeinfo.cache.
    return !app->isEmpty() && !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, *app).isEmpty();
}

}  // namespace tablelist::viewer

bool tablelist::show_in_image_viewer(const QString& png_path) {
    // Asked once: xdg-mime is a shell script that takes 30 to 200 ms, on the GUI thread, and the desktop's
    // associations hardly change while the program runs. A viewer installed meanwhile is used after a
    // restart.
    static const bool viewer_present = viewer::png_viewer_present();
    return viewer_present && QDesktopServices::openUrl(QUrl::fromLocalFile(png_path));
}

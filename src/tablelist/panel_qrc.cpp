// The QR button: the purchase link of the current row as a QR code, shown by the desktop's image viewer.
#include <QDesktopServices>
#include <QFile>
#include <QStandardItemModel>
#include <QTableView>
#include <QUrl>
#include <QVariant>

#include "qrcode.h"
#include "tablelist.h"
#include "thread_release.h"

bool tablelist::show_in_image_viewer(const QString& png_path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(png_path));
}

void QTableViewPanel::thread_qrc() {
    tablelist::start_in_place(Qrc_Thread_1, new ::Qrc_Thread_1, &::Qrc_Thread_1::qrc_signal, this,
                              &QTableViewPanel::create_qrcode);
}

// Every way this can fail (no link, a link no symbol holds, no file, no viewer) ends silently.
void QTableViewPanel::create_qrcode() {
    const QModelIndex current = table_view->currentIndex();
    if (!current.isValid()) {
        return;
    }
    const QVariant link = model->index(current.row(), getdata::col_purchase_link).data(Qt::DisplayRole);
    if (link.userType() != QMetaType::QString) {
        return;
    }
    const QImage image = tablelist::qr::render(link.toString().toUtf8());
    if (image.isNull()) {
        return;
    }
    const QString path = tablelist::qr::save_png(image);
    if (path.isEmpty()) {
        return;
    }
    if (!open_image(path)) {
        QFile::remove(path);  // nobody will look at it
    }
}

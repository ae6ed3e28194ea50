// The QR button: the purchase link of the current row as a QR code, shown by the desktop's image viewer, or
// by the program itself when the desktop cannot show it.
#include <QFile>
#include <QStandardItemModel>
#include <QTableView>
#include <QVariant>

#include "qr_window.h"
#include "qrcode.h"
#include "tablelist.h"
#include "thread_release.h"

void QTableViewPanel::thread_qrc() {
    tablelist::start_in_place(Qrc_Thread_1, new ::Qrc_Thread_1, &::Qrc_Thread_1::qrc_signal, this,
                              &QTableViewPanel::create_qrcode);
}

// No link, or a link no symbol holds, ends silently. Once there is an image it is always shown: what the
// desktop cannot show (no file, no viewer) appears in a window of the program's own.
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
    if (!path.isEmpty() && open_image(path)) {
        return;
    }
    if (!path.isEmpty()) {
        QFile::remove(path);  // nobody will look at it
    }
    auto* window = new QrImageWindow(image, link.toString(), this);
    window->show();
    window->raise();
    window->activateWindow();
}

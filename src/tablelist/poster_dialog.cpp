/*
 * Turns a product row into a proposed file path for its poster, then lets the user accept or
 * change that path. Text from the row is cleaned before the folder and ".png" are joined to it, so
 * it cannot add folders of its own. Nothing here writes the poster.
 */
#include "poster_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace tablelist {

namespace {

// Characters, not bytes: 60 CJK characters and ".png" stay well under the 255 bytes of a file name.
constexpr int longest_name = 60;

QString text_of(const getdata::ProductRow& row, int column) {
    return QString::fromStdString(getdata::field_text(getdata::field_at(row, column)));
}

QString safe_file_name(QString name) {
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    name = name.trimmed();
    // Trimming after every dot keeps the loop going: ". .x" becomes ".x", then "x".
    while (name.startsWith(QLatin1Char('.'))) {
        name = name.mid(1).trimmed();
    }
    // The size counts UTF-16 units. When the 60th opens a surrogate pair, 59 are kept.
    if (name.size() > longest_name) {
        // Never half of a character outside the basic plane.
        name.truncate(name.at(longest_name - 1).isHighSurrogate() ? longest_name - 1 : longest_name);
    }
    return name;
}

QString folder_for_pictures() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt can name a pictures folder that does not exist, hence the check on disk.
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

}  // namespace

QString suggested_poster_path(const getdata::ProductRow& row) {
    const QString label = text_of(row, getdata::col_platform);
    const QString name = text_of(row, getdata::col_goods_name);
    QString base =
        safe_file_name(label + (label.isEmpty() || name.isEmpty() ? QString() : QStringLiteral("-")) + name);
    // Reached when both fields are empty, or hold just dots and white space.
    if (base.isEmpty()) {
        base = QStringLiteral("推广海报");
    }
    return QDir(folder_for_pictures()).filePath(base + QStringLiteral(".png"));
}

QString choose_poster_file(QWidget* parent, const QString& suggested) {
    QFileDialog dialog(parent, QStringLiteral("保存推广海报"), QFileInfo(suggested).absolutePath(),
                       QStringLiteral("PNG 图片 (*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets this one: "a" becomes "a.png".
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.selectFile(QFileInfo(suggested).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

}  // namespace tablelist

#include "desktop_app.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include <mihuotong/config.h>

namespace tablelist {

void set_high_dpi_attributes() {
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

void set_application_identity() {
    QApplication::setApplicationName(QStringLiteral("mihuotong"));
    QApplication::setApplicationVersion(QLatin1String(mihuotong::config::version));
    QGuiApplication::setDesktopFileName(QLatin1String(mihuotong::config::app_id));
}

bool load_qt_chinese_texts() {
    // qtbase holds every text of Qt's widgets; Debian's qttranslations5-l10n installs it.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QFont window_font(int point_size, QFont::Weight weight) {
    return QFont(QStringLiteral("黑体"), point_size, weight);
}

void set_application_font() {
    QApplication::setFont(window_font(12));
}

}  // namespace tablelist

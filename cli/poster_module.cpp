// The poster module of mihuotong-cli (see posters.h): the one place where the command line meets Qt.
#include <QGuiApplication>
#include <QtGlobal>
#include <memory>

#include "poster/poster.h"
#include "posters.h"

namespace {

// Qt's own notes (a runtime directory it would like, a plugin it looked for) are not for the user of a
// command line, whose stderr carries its own messages; a fatal one still ends the program as Qt decides.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class QtPosterMaker final : public cli::PosterMaker {
  public:
    QtPosterMaker() : app_(offscreen_application()) {}

    std::optional<std::string> make(const getdata::ProductRow& row, const std::string& path) override {
        return poster::write(row, path);
    }

  private:
    // Drawing text needs a QGuiApplication; the offscreen platform needs no display, whatever QT_QPA_PLATFORM
    // says, and a command line given to it would only be read for Qt's own options.
    static std::unique_ptr<QGuiApplication> offscreen_application() {
        qInstallMessageHandler(quiet);
        static char name[] = "mihuotong-cli";
        static char platform_option[] = "-platform";
        static char platform[] = "offscreen";
        static char* argv[] = {name, platform_option, platform, nullptr};
        static int argc = 3;
        return std::make_unique<QGuiApplication>(argc, argv);
    }

    std::unique_ptr<QGuiApplication> app_;
};

}  // namespace

extern "C" Q_DECL_EXPORT cli::PosterMaker* mihuotong_cli_poster_maker() {
    return new QtPosterMaker;
}

#include "qrcode.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "app_exit.h"

namespace tablelist::qr {
namespace {

QImage draw(const qrsymbol::Matrix& m) {
    QImage image(m.pixel_side(), m.pixel_side(), QImage::Format_Grayscale8);
    if (image.isNull()) {
        return {};
    }
    qrsymbol::draw_gray(m, image.bits(), static_cast<std::size_t>(image.bytesPerLine()));
    return image;
}

std::unique_ptr<QTemporaryDir>& private_dir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// A directory's name is this prefix, the pid of the run that made it, '-' and six random letters or digits.
constexpr std::string_view dir_prefix = "mihuotong-qr-";
constexpr std::size_t random_part = 6;

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool ascii_alnum(char c) {
    return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The pid in the name of one of our image directories; no value for any other name.
std::optional<pid_t> pid_in_name(std::string_view name) {
    if (name.substr(0, dir_prefix.size()) != dir_prefix) {
        return std::nullopt;
    }
    name.remove_prefix(dir_prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || name.size() - dash - 1 != random_part) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(0, dash), random = name.substr(dash + 1);
    if (digits.empty() || digits.front() == '0' || !std::all_of(digits.begin(), digits.end(), &ascii_digit) ||
        !std::all_of(random.begin(), random.end(), &ascii_alnum)) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return pid;
}

// Only ESRCH says the process is gone: EPERM means it runs under another user, and a reused pid keeps a
// directory that could have gone, never the other way round.
bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Leftovers in one parent: directories of ours by name, owned by this user, whose run has ended. Symbolic
// links are neither followed nor removed. Plain readdir: a temporary directory can hold thousands of entries,
// and only the few with our prefix are looked at more closely.
void remove_stale_dirs_in(const QString& parent) {
    DIR* dir = ::opendir(QFile::encodeName(parent).constData());
    if (dir == nullptr) {
        return;
    }
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> pid = pid_in_name(entry->d_name);
        struct stat st {};
        if (!pid || *pid == ::getpid() || ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || !process_gone(*pid)) {
            continue;
        }
        // Removes the symbolic links inside as links, without descending into them.
        QDir(parent + QLatin1Char('/') + QFile::decodeName(entry->d_name)).removeRecursively();
    }
    ::closedir(dir);
}

// The user's runtime directory when it is private to the user, as the XDG base directory rules require;
// otherwise empty. Unlike Qt's own lookup it never creates one nor changes its permissions.
QString private_runtime_dir() {
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!dir.startsWith('/') || ::stat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700) {
        return {};
    }
    return QFile::decodeName(dir);
}

// QTemporaryDir makes the directory with mkdtemp: an unpredictable name, owner-only permissions.
QTemporaryDir* ensure_dir() {
    auto& dir = private_dir();
    if (!dir) {
        // Leftovers of killed runs are looked for here rather than at start-up: only runs that made QR codes
        // leave any, and the look costs a readdir of the temporary directory.
        remove_stale_dirs();
        const QString parent = images_parent();
        if (parent.isEmpty()) {
            return nullptr;  // an empty parent would put the directory at the root of the file system
        }
        auto made = std::make_unique<QTemporaryDir>(parent + QLatin1Char('/') +
                                                    QLatin1String(dir_prefix.data(), int(dir_prefix.size())) +
                                                    QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
        if (!made->isValid()) {
            return nullptr;
        }
        dir = std::move(made);
        // The process can end through _Exit, which skips static destructors.
        tablelist::at_end(&remove_images);
    }
    return dir.get();
}

}  // namespace

QImage render(const QByteArray& text) {
    const qrsymbol::Encoded code = qrsymbol::encode(std::string_view(text.constData(), text.size()));
    if (!code.matrix) {
        return {};
    }
    return draw(*code.matrix);
}

QString save_png(const QImage& image) {
    QTemporaryDir* dir = ensure_dir();
    if (dir == nullptr) {
        return {};
    }
    QTemporaryFile file(dir->filePath(QStringLiteral("qr-XXXXXX.png")));
    file.setAutoRemove(false);  // the viewer reads it later; the directory goes at the end
    if (!file.open() || !image.save(&file, "PNG") || !file.flush()) {
        file.remove();
        return {};
    }
    return file.fileName();
}

QString images_parent() {
    const QString runtime = private_runtime_dir();
    // QDir::tempPath() is empty when TMPDIR names a path that does not exist.
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

void remove_stale_dirs() {
    const QString runtime = private_runtime_dir();
    const QString temp = QDir::tempPath();
    // A killed run may have had another environment: both places are looked at.
    if (!runtime.isEmpty()) {
        remove_stale_dirs_in(runtime);
    }
    if (!temp.isEmpty() && temp != runtime) {
        remove_stale_dirs_in(temp);
    }
}

QString image_dir() {
    const auto& dir = private_dir();
    return dir ? dir->path() : QString();
}

void remove_images() {
    private_dir().reset();
}

}  // namespace tablelist::qr

/*
 * Puts the fill lock and the use lock on bytes 0 and 1 of one file, so a single descriptor carries
 * both and either can change without touching the other. open has to succeed first; try_fill,
 * release_fill and use then go through lock, which reports a conflict instead of waiting. Closing
 * the descriptor gives up both locks, so whichever object holds fd_ owns them.
 */
#include "catalogue_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace mihuotong::service {

namespace {

// Linux's open-file-description locks; elsewhere process locks, which still keep two processes apart.
#ifdef F_OFD_SETLK
constexpr int set_lock = F_OFD_SETLK;
#else
constexpr int set_lock = F_SETLK;
#endif

constexpr int fill_byte = 0;
constexpr int use_byte = 1;

}  // namespace

CatalogueLock::~CatalogueLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The source is left with -1, so its destructor closes nothing and the locks pass on unbroken.
CatalogueLock::CatalogueLock(CatalogueLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

CatalogueLock& CatalogueLock::operator=(CatalogueLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool CatalogueLock::open(const std::string& catalogue_path, std::string& error) {
    path_ = catalogue_path + ".lock";
    // Read and write access are both needed: F_RDLCK wants a readable descriptor, F_WRLCK a
    // writable one.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "无法打开锁文件 " + path_ + "（" + std::strerror(errno) + "）";
        return false;
    }
    return true;
}

CatalogueLock::Result CatalogueLock::lock(int byte, short type, std::string& error) {
    // Zeroed because the open-file-description commands require l_pid to be 0.
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = byte;
    l.l_len = 1;
    if (::fcntl(fd_, set_lock, &l) == 0) {
        return Result::taken;
    }
    if (errno == EAGAIN || errno == EACCES) {
        return Result::busy;
    }
    error = "无法锁定 " + path_ + "（" + std::strerror(errno) + "）";
    return Result::failed;
}

CatalogueLock::Result CatalogueLock::try_fill(std::string& error) {
    return lock(fill_byte, F_WRLCK, error);
}

void CatalogueLock::release_fill() {
    std::string ignored;
    lock(fill_byte, F_UNLCK, ignored);
}

CatalogueLock::Result CatalogueLock::use(bool exclusive, std::string& error) {
    return lock(use_byte, exclusive ? F_WRLCK : F_RDLCK, error);
}

}  // namespace mihuotong::service

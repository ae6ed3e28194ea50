// Which service may use or replace a catalogue file, among the services running on this machine. Services
// started with the same --db share the file; the file is replaced only while no other service answers from
// it.
#pragma once

#include <atomic>
#include <string>

namespace mihuotong::service {

// Two locks on PATH.lock beside the catalogue: the fill lock, held by one service at a time while it decides
// whether the file is current and, if need be, fills it; and the use lock, held shared by every service that
// answers from the file and exclusively by one that replaces it. They are locks of the open file
// description, so two services in one process exclude each other as two processes do, and the kernel drops
// them when their holder ends, however it ends. The lock file stays: removing it would let two services
// lock two different files.
class CatalogueLock {
  public:
    CatalogueLock() = default;
    ~CatalogueLock();
    CatalogueLock(CatalogueLock&& other) noexcept;
    CatalogueLock& operator=(CatalogueLock&& other) noexcept;
    CatalogueLock(const CatalogueLock&) = delete;
    CatalogueLock& operator=(const CatalogueLock&) = delete;

    // Opens (creating) the lock file of the catalogue at `catalogue_path`.
    bool open(const std::string& catalogue_path, std::string& error);

    enum class Result { taken, busy, failed };
    // Takes the fill lock without waiting: busy while another service is deciding or filling.
    Result try_fill(std::string& error);
    void release_fill();
    // The use lock: shared to answer from the file, exclusive to replace it (busy while another service uses
    // it). Changing between the two is atomic, so nobody can slip in between a fill and its use.
    Result use(bool exclusive, std::string& error);

    const std::string& path() const { return path_; }

  private:
    Result lock(int byte, short type, std::string& error);
    std::string path_;
    int fd_ = -1;
};

}  // namespace mihuotong::service

// Files written whole or not at all, with the reasons of a failure in Chinese: the command line's QR pictures
// and the posters of the window and the command line. No Qt.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace wholefile {

// The system's reason for an error number, in Chinese for the causes a user can do something about
// ("目录不存在", "没有权限", "磁盘空间不足"...).
std::string system_reason(int e);

// Why a path cannot be opened as a file to read or write, when it names (through any symbolic links) a named
// pipe, a socket or a block device: "它是命名管道（FIFO），不是普通文件". Opening a pipe waits for its other
// end, which may never come; a socket cannot be opened; a disk is no file. No value for a regular file, a
// directory, a character device (a terminal, /dev/null) or a path that does not exist.
std::optional<std::string> special_file_reason(const std::string& path);

// Has `fill` write the file: into a temporary file in the same directory, renamed over the target only once
// everything reached it, so that a write that fails midway (a full disk, a killed process) leaves the target
// as it was and no partial file behind. The file replaced keeps its mode, a file the user may not write is
// refused as the shell's ">" would refuse it, and a symbolic link is followed to its target, which is
// replaced beside itself. A target that special_file_reason refuses is refused before it is opened;
// a character device (/dev/stdout at a terminal, /dev/null) is written in place: renaming over it would
// replace it. `fill` returns false when it
// could not write everything. No value when written, else the reason, which names the target whatever file
// the failure happened in. The temporary file's name says which process writes it: one left by a writer that
// is gone (killed midway) is removed by the next write into that directory.
std::optional<std::string> write(const std::string& path, const std::function<bool(std::FILE*)>& fill);

}  // namespace wholefile

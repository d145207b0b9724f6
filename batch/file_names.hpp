// What a path names: the file it leads to through its links, and whether
// two paths name one file. The output keeps off the database's own files
// by these, and the file of -o is written through its links by them.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace duxam::batch {

// Whether two paths name one existing file (the same device and inode,
// through links too): `-o` naming one of the database's own files would
// replace it with the run's rows, so the run must refuse it first
// (FindOutputOnDatabase).
bool SameFile(const std::string& a, const std::string& b);

// The path that `path` leads to once every symbolic link at its end is
// followed, as open() would follow them: `path` itself when it is no link
// (or cannot be read as one: open() then tells why), a dangling link's
// target. A chain of more links than the system follows (a loop) sets
// `error` to ELOOP.
std::filesystem::path FollowLinks(std::filesystem::path path, std::error_code& error);

}  // namespace duxam::batch

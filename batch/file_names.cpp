#include "batch/file_names.hpp"

#include <sys/stat.h>

namespace duxam::batch {
namespace {

constexpr int kMaxLinks = 40;  // as many as Linux follows in one path

}  // namespace

std::filesystem::path FollowLinks(std::filesystem::path path, std::error_code& error) {
  error.clear();
  for (int links = 0;; ++links) {
    std::error_code not_a_link;
    const std::filesystem::path target = std::filesystem::read_symlink(path, not_a_link);
    if (not_a_link) return path;
    if (links == kMaxLinks) {
      error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return path;
    }
    // A relative target is read from the link's own folder.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace duxam::batch

/*
 * Joins build-time relative paths to the folder of the running executable and returns the first
 * that exists.
 */
#include "batch/cli/module_path.hpp"

#include <filesystem>
#include <system_error>

namespace duxam::batch {

std::string DefaultModulePath() {
  namespace fs = std::filesystem;
  // Set by the build: each path relative to the folder of duxam-run.
  const fs::path installed = DUXAM_INSTALLED_MODULE;
  const fs::path in_build_tree = DUXAM_BUILD_TREE_MODULE;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  // Still relative here, so it resolves from the working directory.
  if (error) return installed.string();
  const fs::path folder = program.parent_path();
  for (const fs::path& candidate : {installed, in_build_tree}) {
    // The error-code overload makes a failed check count as absent instead of throwing.
    if (fs::exists(folder / candidate, error)) return (folder / candidate).lexically_normal().string();
  }
  return (folder / installed).lexically_normal().string();
}

}  // namespace duxam::batch

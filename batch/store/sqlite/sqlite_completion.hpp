// The names bash's completion offers of an SQLite file
// (batch/store/completion.hpp): this file's .cpp holds their SQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "batch/store/completion.hpp"

namespace duxam::batch {

std::vector<std::string> SqliteNamesToComplete(const std::string& path, Completed what, std::string_view prefix,
                                               std::string_view periodo);

}  // namespace duxam::batch

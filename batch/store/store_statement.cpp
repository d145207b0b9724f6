/*
 * Builds SQL text that walks a column's distinct values upward by recursion.
 */
#include "batch/store/store_statement.hpp"

#include "batch/store/store_checks.hpp"

namespace duxam::batch {

// Values 3, 3, 5 make `used` 3, 5, NULL; the NULL ends the recursion, and the outer test drops it,
// even when `runs` is empty.
std::string UnrecordedRunSql(std::string_view table, std::string_view column, std::string_view runs) {
  const std::string t(table), c(column);
  return "WITH RECURSIVE used(n) AS (SELECT min(" + c + ") FROM " + t + " UNION ALL SELECT (SELECT min(" + c +
         ") FROM " + t + " WHERE " + c + " > used.n) FROM used WHERE used.n IS NOT NULL)"
         " SELECT n FROM used WHERE n IS NOT NULL AND n NOT IN (SELECT Run FROM " + std::string(runs) + ") LIMIT 1";
}

}  // namespace duxam::batch

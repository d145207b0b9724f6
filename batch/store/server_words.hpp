// The words a database on a server shares with every other such database's
// backend (batch/store/postgres/, batch/store/mariadb/): the command that
// shows a period's runs, a period held by another run, a commit whose
// outcome is unknown, and the command line's texts that must be UTF-8.
// Written once here, so that each server's backend says them alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/store/store_kind.hpp"

namespace duxam::batch {

// The command that lists a period's runs in a database (and schema), each
// word quoted for the shell: what a message gives to paste.
std::string RunsCommand(std::string_view database, std::string_view periodo,
                        const std::optional<std::string>& schema);

// "DATABASE: period 'P' is being stored by another run; waited 2 s for it (--wait)".
std::string PeriodHeldMessage(std::string_view database, std::string_view periodo, std::chrono::milliseconds wait);

// Why a commit's outcome is unknown (`why`: "the connection was lost during
// the commit"), the run it was to store, and the command that shows it.
std::string OutcomeUnknownMessage(std::string_view database, std::string_view why,
                                  std::optional<std::int64_t> recorded, std::string_view periodo,
                                  const std::optional<std::string>& schema);

// A session whose texts are UTF-8 (`kind` names its database: "a PostgreSQL
// database"): a text of the command line that goes to the server and is not
// UTF-8 is refused before connecting, named by its option. Paths (-o,
// --module) never go to the server.
std::optional<std::string> NotUtf8(const NamedTexts& texts, std::string_view kind);

}  // namespace duxam::batch

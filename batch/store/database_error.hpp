// What a store throws when its database fails it, whatever the database.
#pragma once

#include <stdexcept>

namespace duxam::batch {

// The database refused a connection or a statement: not a database of
// this program, locked, unreadable, full, gone. The message names the
// database and gives its own words.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The connection went while the database committed: whether the commit
// took place is unknown.
class OutcomeUnknown : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

}  // namespace duxam::batch

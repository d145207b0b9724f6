// How a command opens its database.
#pragma once

namespace duxam::batch {

enum class Access {
  // The database must exist; nothing is written to it. An SQLite file is
  // opened for writing when the file allows it, so that SQLite can roll
  // back the journal of a transaction that did not finish and remove a WAL
  // database's -wal and -shm files at the close; statements that would
  // change it are refused.
  kReadOnly,
  kReadWrite,  // the database must exist
  kCreate,     // an SQLite file is created when it does not exist
  // An SQLite file read as it lies, for bash's completion: read-only and
  // immutable, so that no lock is taken or waited for, no journal rolled
  // back and no file made beside it (a WAL database's latest commits may be
  // missed); statements that would change it are refused.
  kPeek,
};

}  // namespace duxam::batch

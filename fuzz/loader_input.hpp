// One fuzz input for the batch host's loading: a row of each table it reads
// (TNM, CPR, CMP, MSP, SLDMSP, VSV), each column a value of any storage
// class, as the database could hold it.
//
// Layout: the tables in that order, each column in its table's order, each
// value as one kind byte (its value modulo 5: NULL, INTEGER, REAL, TEXT,
// BLOB) and then: nothing for NULL; 8 bytes, little-endian, for INTEGER and
// REAL; a length byte and that many bytes for TEXT and BLOB. Past the end of
// the input every value is NULL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/store/field_value.hpp"

namespace duxam::fuzz {

// The order of the tables in an input.
enum LoaderTable : std::size_t { kTnm, kCpr, kCmp, kMsp, kSldmsp, kVsv, kLoaderTables };

// One row per table. Text and blob values point into the input's bytes, or
// into whatever the caller keeps alive.
using LoaderRows = std::array<std::vector<batch::FieldValue>, kLoaderTables>;

LoaderRows DecodeLoaderRows(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> EncodeLoaderRows(const LoaderRows& rows);

// Puts each row through the loader's checks, as a run does, and the four
// record rows, when they pass, into the calling thread's records. Checks
// that each row ends either in an input error that names its table and the
// first field that cannot go into the records, or in records (and values)
// that hold exactly the row's values. Returns one line for each broken
// rule; empty when all hold.
std::string CheckLoaderRows(const LoaderRows& rows);

}  // namespace duxam::fuzz

#pragma once
// The integrity check of a table's files, without changing anything: data length,
// headers, row counts, every live row's key and index entries, order, row numbers.
#include <string>
#include <vector>

namespace kelmora {

class Session;

// One line per problem found in the files of tableName in the session's data folder,
// each naming the table, the file and, where there is one, the row; empty when sound.
// The files are read under shared locks; a lock refused is a RuntimeError (70).
std::vector<std::string> CheckTableFiles(Session& s, const std::string& tableName);

}  // namespace kelmora

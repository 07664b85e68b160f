#pragma once

#include "db/connection.h"
#include "industrial/regional_format.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace molvanta::industrial {

using Json = nlohmann::ordered_json;

// A column's value as a document holds it: always text; NULL is "".
std::string documentValue(const db::Value& value, const RegionalSettings& regional);

// The labels of a statement's columns as document keys: a label that
// occurs again gets "_1", then "_2", ... so no pair is lost.
std::vector<std::string> documentLabels(const db::ResultSet& result);

// Adds the pairs of columns first..last (inclusive) of the current row.
void addRowPairs(Json& document, const db::Query& query, std::size_t first, std::size_t last,
                 const RegionalSettings& regional);
// Adds the pairs of every column of the current row.
void addRowPairs(Json& document, const db::Query& query, const RegionalSettings& regional);

// As `last` below: every column to the end of the row.
inline constexpr std::size_t todasAsColunas = std::numeric_limits<std::size_t>::max();

// One object per row of an open query with the pairs of columns
// first..last; `parts` adds the nested parts of each row's object.
Json rowsAsArray(db::Query& query, std::size_t first, std::size_t last, const RegionalSettings& regional,
                 const std::function<void(Json& row)>& parts = {});

// The first row of an open query as one object with every column's pair;
// every value is "" when the query has no row.
Json firstRowAsObject(db::Query& query, const RegionalSettings& regional);

// Closes a statement, sets its parameters and opens it again.
void reopen(db::Query& query, const db::NamedParams& params);

// Compact JSON text of a document or answer: no white space; strings
// escaped as JSON requires, non-ASCII letters kept as UTF-8.
std::string renderDocument(const Json& value);

}  // namespace molvanta::industrial

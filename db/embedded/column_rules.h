#pragma once

#include "db/sql_tokenizer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace molvanta::db {

// What Oracle holds a column's values to, read from its declared type:
// VARCHAR2(n [BYTE|CHAR]) and CHAR(n) lengths, NUMBER(p,s) precision and
// scale, numbers checked at the write, DATE in whole seconds.
struct ColumnRule {
    enum class Kind { None, Text, Number, Date, Timestamp };
    Kind kind = Kind::None;
    int length = 0;           // Text: the most bytes, or characters
    bool characters = false;  // Text: the length counts characters
    bool padded = false;      // CHAR: blank-padded to the length
    std::optional<int> precision;  // Number: none for a plain NUMBER or FLOAT
    int scale = 0;
};

// The rule of a declared type as SQLite keeps it ("VARCHAR2(10 CHAR)",
// "NUMBER(12, 3)", "DATE"); Kind::None for types held to nothing (CLOB, ...).
ColumnRule columnRule(std::string_view declared);

// The column types of a CREATE TABLE or ALTER TABLE in a form SQLite takes:
// "VARCHAR2(10 CHAR)" becomes one quoted type name, so the declaration is
// kept whole, and CHAR columns compare blank-padded (COLLATE RTRIM). Other
// statements come back as they are.
std::vector<Token> declareColumnTypes(const std::vector<Token>& statement);

// "SCHEMA.TABLE" of a CREATE TABLE or ALTER TABLE; none for other statements.
std::optional<std::string> definedTable(const std::vector<Token>& statement);

// Registers ora_column_value(value, declared type, column label), which
// returns the value as the column stores it or fails with Oracle's error.
void registerColumnRules(sqlite3* db);

// Puts the rows `table` holds through its columns' rules, then (re)creates
// the triggers that put every value written into it through them, on
// INSERT and UPDATE alike, whatever wrote it.
void enforceColumnRules(sqlite3* db, const std::string& table);

}  // namespace molvanta::db

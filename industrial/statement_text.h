#pragma once

// Statements assembled at compile time from the pieces a family of them
// shares. The text is laid out as a person would write it, so that what
// reaches Oracle reads well in a trace: every item of a clause starts seven
// columns in from its SELECT, and the lines of a multi-line item (a
// subquery) are written relative to the item's first column.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace molvanta::industrial {

class StatementText {
public:
    // Room for the largest statement of a family; an overflow stops the
    // compile (array::at throws, which no constant expression may do).
    static constexpr std::size_t capacity = 12288;

    constexpr StatementText& operator<<(std::string_view piece) { return put(piece, 0); }

    // `piece`, each of its line breaks followed by `indent` blanks.
    constexpr StatementText& put(std::string_view piece, std::size_t indent) {
        for (const char c : piece) {
            chars_.at(size_++) = c;
            if (c == '\n') blanks(indent);
        }
        return *this;
    }

    constexpr StatementText& blanks(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) chars_.at(size_++) = ' ';
        return *this;
    }

    constexpr std::string_view view() const { return {chars_.data(), size_}; }
    constexpr std::size_t size() const { return size_; }

private:
    std::array<char, capacity> chars_{};
    std::size_t size_ = 0;
};

// A condition of a WHERE list. A tagged one is left out by the members of
// the family whose mask holds its tag.
struct Condition {
    std::string_view text;
    unsigned tag = 0;
};

// One SELECT block. Empty items stand for parts a member does not carry
// and are skipped.
struct Select {
    std::initializer_list<std::string_view> columns;
    std::initializer_list<std::string_view> from;
    std::initializer_list<Condition> where;
    std::initializer_list<std::string_view> groupBy = {};
    std::initializer_list<std::string_view> orderBy = {};
};

namespace statement_detail {

constexpr void newLine(StatementText& sql, std::size_t indent, std::string_view keyword) {
    (sql << "\n").blanks(indent) << keyword;
}

// One item a line: "SELECT a,\n       b" or "  FROM t1,\n       t2".
constexpr void itemLines(StatementText& sql, std::size_t indent, std::string_view keyword,
                         std::initializer_list<std::string_view> items, bool onNewLine) {
    bool first = true;
    for (const auto item : items) {
        if (item.empty()) continue;
        if (first && onNewLine) newLine(sql, indent, keyword);
        else if (first) sql << keyword;
        else newLine(sql << ",", indent + 7, "");
        sql.put(item, indent + 7);
        first = false;
    }
}

constexpr void oneLine(StatementText& sql, std::size_t indent, std::string_view keyword,
                       std::initializer_list<std::string_view> items) {
    bool first = true;
    for (const auto item : items) {
        if (item.empty()) continue;
        if (first) newLine(sql, indent, keyword);
        else sql << ", ";
        sql << item;
        first = false;
    }
}

}  // namespace statement_detail

// Appends `s` with its SELECT where the text stands, which is column
// `indent` of the line; conditions whose tag is in `leftOut` are skipped.
constexpr void appendSelect(StatementText& sql, const Select& s, std::size_t indent = 0, unsigned leftOut = 0) {
    using namespace statement_detail;
    itemLines(sql, indent, "SELECT ", s.columns, false);
    itemLines(sql, indent, "  FROM ", s.from, true);
    bool first = true;
    for (const auto& condition : s.where) {
        if (condition.text.empty() || (condition.tag & leftOut) != 0) continue;
        newLine(sql, indent, first ? " WHERE " : "   AND ");
        sql.put(condition.text, indent + 7);
        first = false;
    }
    oneLine(sql, indent, " GROUP BY ", s.groupBy);
    oneLine(sql, indent, " ORDER BY ", s.orderBy);
}

// The text `assemble(Shape)` builds, NUL-terminated, in static storage of
// its own length: built once by the compiler, never at run time.
template <auto Shape>
inline constexpr auto builtStatement = [] {
    constexpr StatementText built = assemble(Shape);
    std::array<char, built.size() + 1> text{};
    for (std::size_t i = 0; i < built.size(); ++i) text[i] = built.view()[i];
    return text;
}();

}  // namespace molvanta::industrial

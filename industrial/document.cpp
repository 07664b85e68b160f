/*
 * Turns query rows into JSON documents in which every value is text, and renders them compactly.
 * Values become text through ValueText with the regional settings; documentLabels gives each
 * column a unique key. addRowPairs fills one object from the current row, and rowsAsArray and
 * firstRowAsObject build on it. renderDocument writes objects, arrays and strings itself, so the
 * output keeps the order of ordered_json and leaves bytes of 0x80 and above as raw UTF-8.
 */
#include "industrial/document.h"

#include "common/text.h"

#include <cstdio>
#include <map>

namespace molvanta::industrial {

namespace {

struct ValueText {
    const RegionalSettings& regional;
    // The empty alternative, a NULL column, becomes "".
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(double number) const { return regional.number(number); }
    std::string operator()(const db::Decimal& number) const { return regional.decimal(number); }
    std::string operator()(const db::DateTime& moment) const { return regional.dateTime(moment); }
    std::string operator()(const db::Binary& bytes) const { return utf8FromOutside(bytes.bytes); }
};

void writeString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void write(std::string& out, const Json& value) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            write(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out += ',';
            write(out, value[i]);
        }
        out += ']';
    } else if (value.is_string()) {
        writeString(out, value.get_ref<const std::string&>());
    } else {
        // Numbers, booleans and null are left to the library's own text.
        out += value.dump();
    }
}

}  // namespace

std::string documentValue(const db::Value& value, const RegionalSettings& regional) {
    return std::visit(ValueText{regional}, value);
}

std::vector<std::string> documentLabels(const db::ResultSet& result) {
    std::vector<std::string> labels;
    std::map<std::string, int> seen;
    for (const auto& column : result.columns) {
        // Example: labels A, B, A, A give A, B, A_1, A_2.
        const int occurrence = seen[column.label]++;
        labels.push_back(occurrence == 0 ? column.label : column.label + "_" + std::to_string(occurrence));
    }
    return labels;
}

void addRowPairs(Json& document, const db::Query& query, std::size_t first, std::size_t last,
                 const RegionalSettings& regional) {
    const auto labels = documentLabels(query.result());
    // The bound on fieldCount lets todasAsColunas mean "to the end". Labels are rebuilt on every
    // call, and a repeated key overwrites the earlier pair.
    for (std::size_t i = first; i <= last && i < query.fieldCount(); ++i) {
        document[labels[i]] = documentValue(query.field(i).value(), regional);
    }
}

void addRowPairs(Json& document, const db::Query& query, const RegionalSettings& regional) {
    // The guard avoids computing 0 - 1 for a row with no columns.
    if (query.fieldCount() > 0) addRowPairs(document, query, 0, query.fieldCount() - 1, regional);
}

Json rowsAsArray(db::Query& query, std::size_t first, std::size_t last, const RegionalSettings& regional,
                 const std::function<void(Json& row)>& parts) {
    Json rows = Json::array();
    // first() rewinds, so the array always starts at the first row; parts runs after a row's own
    // pairs are set.
    for (query.first(); !query.eof(); query.next()) {
        Json row = Json::object();
        addRowPairs(row, query, first, last, regional);
        if (parts) parts(row);
        rows.push_back(std::move(row));
    }
    return rows;
}

Json firstRowAsObject(db::Query& query, const RegionalSettings& regional) {
    Json row = Json::object();
    query.first();
    if (!query.eof()) {
        addRowPairs(row, query, regional);
        return row;
    }
    // With no row, every label is still present with "", so the document keeps the same keys.
    for (const auto& label : documentLabels(query.result())) row[label] = "";
    return row;
}

void reopen(db::Query& query, const db::NamedParams& params) {
    // Closing first lets the new parameters take effect when the query opens again.
    query.close();
    for (const auto& [name, value] : params) query.setParam(name, value);
    query.open();
}

std::string renderDocument(const Json& value) {
    std::string out;
    write(out, value);
    return out;
}

}  // namespace molvanta::industrial

#include "industrial/document.h"

#include <cstdio>
#include <map>

namespace molvanta::industrial {

namespace {

struct ValueText {
    const RegionalSettings& regional;
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(double number) const { return regional.number(number); }
    std::string operator()(const db::Decimal& number) const { return regional.decimal(number); }
    std::string operator()(const db::DateTime& moment) const { return regional.dateTime(moment); }
    std::string operator()(const db::Binary& bytes) const { return ensureUtf8(bytes.bytes); }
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
        out += value.dump();
    }
}

// Length of the UTF-8 sequence starting at text[i], or 0 when invalid.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

bool validUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto length = utf8Length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::string documentValue(const db::Value& value, const RegionalSettings& regional) {
    return std::visit(ValueText{regional}, value);
}

std::vector<std::string> documentLabels(const db::ResultSet& result) {
    std::vector<std::string> labels;
    std::map<std::string, int> seen;
    for (const auto& column : result.columns) {
        const int occurrence = seen[column.label]++;
        labels.push_back(occurrence == 0 ? column.label : column.label + "_" + std::to_string(occurrence));
    }
    return labels;
}

void addRowPairs(Json& document, const db::Query& query, std::size_t first, std::size_t last,
                 const RegionalSettings& regional) {
    const auto labels = documentLabels(query.result());
    for (std::size_t i = first; i <= last && i < query.fieldCount(); ++i) {
        document[labels[i]] = documentValue(query.field(i).value(), regional);
    }
}

void addRowPairs(Json& document, const db::Query& query, const RegionalSettings& regional) {
    if (query.fieldCount() > 0) addRowPairs(document, query, 0, query.fieldCount() - 1, regional);
}

Json rowsAsObjects(db::Query& query, const RegionalSettings& regional) {
    Json rows = Json::array();
    for (query.first(); !query.eof(); query.next()) {
        Json row = Json::object();
        addRowPairs(row, query, regional);
        rows.push_back(std::move(row));
    }
    return rows;
}

Json rowsAsArray(db::Query& query, std::size_t first, std::size_t last, const RegionalSettings& regional,
                 const std::function<void(Json& row)>& parts) {
    Json rows = Json::array();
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
    for (const auto& label : documentLabels(query.result())) row[label] = "";
    return row;
}

void reopen(db::Query& query, const db::NamedParams& params) {
    query.close();
    for (const auto& [name, value] : params) query.setParam(name, value);
    query.open();
}

std::string renderDocument(const Json& value) {
    std::string out;
    write(out, value);
    return out;
}

std::string ensureUtf8(const std::string& text) {
    if (validUtf8(text)) return text;
    std::string converted;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            converted += c;
        } else {
            converted += static_cast<char>(0xC0 | (byte >> 6));
            converted += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return converted;
}

}  // namespace molvanta::industrial

#pragma once

// Holds a server's answer against an OpenAPI description: the status must be
// described, the body must fit the schema of its media type, the described
// headers must be there and fit theirs. JSON Schema as far as the
// description uses it: $ref, type, const, required, properties,
// additionalProperties false, items, minItems, maxItems, anyOf, pattern,
// minimum.

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

namespace molvanta::host::test {

using Json = nlohmann::ordered_json;

class OpenApiCheck {
public:
    explicit OpenApiCheck(Json document) : document_(std::move(document)) {}

    const Json& document() const { return document_; }

    // Faults found with `value` against `schema`; empty when it fits.
    std::vector<std::string> check(const Json& schema, const Json& value, const std::string& where = "$") const {
        std::vector<std::string> faults;
        checkInto(schema, value, where, faults);
        return faults;
    }

    // Faults of one answer of the operation at `path` (the description's
    // template) with verb `verb`.
    std::vector<std::string> checkAnswer(const std::string& path, const std::string& verb, int status,
                                         const std::string& contentType, const std::string& body,
                                         const std::vector<std::pair<std::string, std::string>>& headers) const {
        const Json& responses = document_.at("paths").at(path).at(verb).at("responses");
        const auto code = std::to_string(status);
        if (!responses.contains(code)) return {"status " + code + " is not described"};
        const Json& response = resolve(responses.at(code));
        std::vector<std::string> faults;
        const Json describedHeaders = response.value("headers", Json::object());
        for (const auto& [name, described] : describedHeaders.items()) {
            const std::string* value = nullptr;
            for (const auto& [headerName, headerValue] : headers)
                if (sameName(headerName, name)) value = &headerValue;
            if (!value) {
                faults.push_back("header " + name + " is missing");
                continue;
            }
            const Json& schema = resolve(described).at("schema");
            const Json typed = resolve(schema).value("type", "") == "integer" ? Json::parse(*value, nullptr, false) : Json(*value);
            checkInto(schema, typed, "header " + name, faults);
        }
        const auto mediaType = contentType.substr(0, contentType.find(';'));
        const Json content = response.value("content", Json::object());
        if (!content.contains(mediaType)) {
            faults.push_back("media type \"" + mediaType + "\" is not described for " + code);
            return faults;
        }
        const Json& schema = content.at(mediaType).at("schema");
        if (resolve(schema).value("type", "") == "string") return faults;  // a plain text
        const Json parsed = Json::parse(body, nullptr, false);
        if (parsed.is_discarded()) {
            faults.push_back("the body is not JSON: " + body.substr(0, 200));
            return faults;
        }
        checkInto(schema, parsed, "body", faults);
        return faults;
    }

private:
    static bool sameName(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
        return true;
    }

    const Json& resolve(const Json& node) const {
        if (!node.is_object() || !node.contains("$ref")) return node;
        const auto where = node.at("$ref").get<std::string>();
        return resolve(document_.at(Json::json_pointer(where.substr(1))));
    }

    static bool hasType(const Json& value, const std::string& type) {
        if (type == "object") return value.is_object();
        if (type == "array") return value.is_array();
        if (type == "string") return value.is_string();
        if (type == "number") return value.is_number();
        if (type == "integer") return value.is_number_integer() || (value.is_number() && value.get<double>() == static_cast<long long>(value.get<double>()));
        if (type == "boolean") return value.is_boolean();
        if (type == "null") return value.is_null();
        return false;
    }

    void checkInto(const Json& node, const Json& value, const std::string& where, std::vector<std::string>& faults) const {
        if (node.is_boolean()) {
            if (!node.get<bool>()) faults.push_back(where + ": nothing is allowed here");
            return;
        }
        const Json& schema = resolve(node);
        if (schema.contains("anyOf")) {
            bool any = false;
            for (const auto& choice : schema.at("anyOf")) any = any || check(choice, value, where).empty();
            if (!any) faults.push_back(where + ": fits none of the described shapes: " + value.dump());
        }
        if (schema.contains("type") && !hasType(value, schema.at("type").get<std::string>())) {
            faults.push_back(where + ": not of type " + schema.at("type").get<std::string>() + ": " + value.dump());
            return;
        }
        if (schema.contains("const") && schema.at("const") != value) faults.push_back(where + ": not " + schema.at("const").dump());
        if (schema.contains("pattern") && value.is_string() &&
            !std::regex_search(value.get<std::string>(), std::regex(schema.at("pattern").get<std::string>())))
            faults.push_back(where + ": \"" + value.get<std::string>() + "\" does not match " + schema.at("pattern").dump());
        if (schema.contains("minimum") && value.is_number() && value.get<double>() < schema.at("minimum").get<double>())
            faults.push_back(where + ": below the minimum");
        if (value.is_object()) {
            for (const auto& member : schema.value("required", Json::array()))
                if (!value.contains(member.get<std::string>())) faults.push_back(where + ": member " + member.dump() + " is missing");
            const Json properties = schema.value("properties", Json::object());
            for (const auto& [name, member] : value.items()) {
                if (properties.contains(name)) checkInto(properties.at(name), member, where + "." + name, faults);
                else if (schema.contains("additionalProperties") && schema.at("additionalProperties") == false)
                    faults.push_back(where + ": member \"" + name + "\" is not described");
            }
        }
        if (value.is_array()) {
            if (schema.contains("minItems") && value.size() < schema.at("minItems").get<std::size_t>())
                faults.push_back(where + ": fewer items than described");
            if (schema.contains("maxItems") && value.size() > schema.at("maxItems").get<std::size_t>())
                faults.push_back(where + ": more items than described");
            if (schema.contains("items"))
                for (std::size_t i = 0; i < value.size(); ++i)
                    checkInto(schema.at("items"), value[i], where + "[" + std::to_string(i) + "]", faults);
        }
    }

    Json document_;
};

}  // namespace molvanta::host::test

/*
 * Builds the OpenAPI 3.1 document of the REST surface from the class registry and the notes each
 * class carries. composeOpenApi first walks the classes to collect one tag per class and the
 * component schemas (each class's answer shapes plus a "Resposta<Class>" union), then walks every
 * context, class and method to emit one GET operation per path. Operations share their error
 * answers, headers and sign-in schemes through $ref links into the fixed components built here, so
 * each is written once. methodsWithoutSummary and notesWithoutMethod only check the notes against
 * the registry.
 */
#include "rest/openapi.h"

namespace molvanta::rest {

namespace {

// The REST layer sets no content type of its own: the listener labels its
// answers "text/html; charset=UTF-8", and the body is ASCII JSON text.
constexpr const char* restMediaType = "text/html";
// Media type of the plain-text refusals (malformed request, oversized request header), kept apart
// from the JSON answers so a client can tell the two bodies apart in one response.
constexpr const char* refusalMediaType = "text/plain";

// One URL family of the same methods: every registered method is described once per entry of
// contexts, and the entries differ only in path prefix, operation id start and answer wrapping.
struct Context {
    const char* prefix;  // "/datasnap/rest/"
    const char* id;      // start of operation ids
    bool wrapped;        // the answer travels inside {"result":[...]}
};

// Two entries give two operations per method, e.g. "datasnap_Foo_bar" and "api_Foo_bar"; the
// distinct id starts keep operationIds unique across the document.
constexpr Context contexts[] = {{"/datasnap/rest/", "datasnap", true}, {"/api/rest/", "api", false}};

// Every shared schema, header and response is linked through this, so a component is defined once
// under components and referenced everywhere else.
Json schemaRef(const std::string& where) { return Json{{"$ref", where}}; }

// JSON answers are keyed under text/html, not application/json, because that is the label the
// listener puts on every REST answer.
Json jsonContent(Json schema) { return Json{{restMediaType, Json{{"schema", std::move(schema)}}}}; }

Json textContent() { return Json{{refusalMediaType, Json{{"schema", Json{{"type", "string"}}}}}}; }

// An object with exactly one required string member and nothing else, the shape of {"error":
// "..."} and {"SessionExpired": "..."} bodies.
Json stringMemberObject(const std::string& member, const std::string& description) {
    return Json{{"type", "object"},
                {"required", Json::array({member})},
                {"properties", Json{{member, Json{{"type", "string"}}}}},
                {"additionalProperties", false},
                {"description", description}};
}

// The fixed error shapes; composeOpenApi writes the classes' answer shapes into this same object
// by name, so a class shape named ErroRest or SessaoExpirada would replace the entry here.
Json schemas() {
    Json result;
    result["ErroRest"] = stringMemberObject(
        "error",
        "Falha da chamada: método ou classe não encontrados (\"<Classe>.<Metodo> method not found in the server "
        "method list\"), argumentos a mais (\"Server method … consumed only …\"), número inválido "
        "(\"Parameter … expects a number, got …\"), falha do banco de dados (ORA-…) ou do próprio método.");
    result["SessaoExpirada"] = stringMemberObject(
        "SessionExpired",
        "Sessão desconhecida, expirada (20 minutos sem uso) ou encerrada: chame de novo sem o identificador.");
    return result;
}

Json headers() {
    return Json{
        {"Pragma",
         Json{{"description",
               "Identificador da sessão e milissegundos até ela expirar. Envie de volta \"dssession=<id>\" para "
               "continuar na mesma sessão (e no mesmo login)."},
              {"schema", Json{{"type", "string"}, {"pattern", "^dssession=[^,]+,dssessionexpires=[0-9]+$"}}}}},
        {"Retry-After", Json{{"description", "Segundos a esperar antes de tentar de novo."},
                             {"schema", Json{{"type", "integer"}, {"minimum", 0}}}}}};
}

Json pragmaHeader() { return Json{{"Pragma", schemaRef("#/components/headers/Pragma")}}; }

Json responses() {
    Json result;
    result["SessaoExpirada"] = Json{{"description", "Session has expired"},
                                    {"content", jsonContent(schemaRef("#/components/schemas/SessaoExpirada"))}};
    result["ErroDaChamada"] = Json{{"description", "Falha da chamada ou do método; a sessão continua válida."},
                                   {"headers", pragmaHeader()},
                                   {"content", jsonContent(schemaRef("#/components/schemas/ErroRest"))}};
    Json retryHeaders = pragmaHeader();
    retryHeaders["Retry-After"] = schemaRef("#/components/headers/Retry-After");
    result["LoginRetido"] = Json{
        {"description",
         "O guarda de logins reteve o login no banco (senha recusada há pouco, recusas demais): espere Retry-After "
         "segundos e corrija a senha antes."},
        {"headers", std::move(retryHeaders)},
        {"content", jsonContent(schemaRef("#/components/schemas/ErroRest"))}};
    result["CabecalhosGrandes"] = Json{
        {"description",
         "Cabeçalho Authorization acima de 4096 bytes (objeto \"error\"), ou cabeçalho da requisição grande demais "
         "(texto simples; a conexão é fechada)."},
        {"content", [] {
             // update merges the text/plain entry into the text/html one, so the 431 answer lists
             // both bodies: the JSON error for a long Authorization and plain text for an
             // oversized request header.
             Json content = jsonContent(schemaRef("#/components/schemas/ErroRest"));
             content.update(textContent());
             return content;
         }()}};
    result["RequisicaoInvalida"] =
        Json{{"description", "Requisição malformada (linha, cabeçalhos, enquadramento): texto simples; a conexão é fechada."},
             {"content", textContent()}};
    // The busy refusal is a bare string under text/html, not an {"error"} object.
    result["Ocupado"] = Json{
        {"description",
         "Mais de 32 chamadas ao mesmo tempo: \"Maximum number of concurrent connections exceeded.  Please try again "
         "later\". Tente de novo."},
        {"content", Json{{restMediaType, Json{{"schema", Json{{"type", "string"}}}}}}}};
    return result;
}

// Four independent ways to reach a session; composeOpenApi lists each as its own security
// requirement, and in OpenAPI separate requirements are alternatives, so any one of them is
// enough.
Json securitySchemes() {
    return Json{
        {"basic", Json{{"type", "http"},
                       {"scheme", "basic"},
                       {"description",
                        "Usuário e senha do Oracle de quem chama. Lidos só quando a chamada abre uma sessão; numa "
                        "sessão já aberta o cabeçalho é ignorado."}}},
        {"sessaoPragma", Json{{"type", "apiKey"},
                              {"in", "header"},
                              {"name", "Pragma"},
                              {"description", "\"dssession=<id>\", o identificador recebido no Pragma de uma resposta."}}},
        {"sessaoSID", Json{{"type", "apiKey"},
                           {"in", "query"},
                           {"name", "SID"},
                           {"description", "O identificador da sessão como parâmetro de consulta."}}},
        {"sessaoSESSIONID", Json{{"type", "apiKey"},
                                 {"in", "query"},
                                 {"name", "SESSIONID"},
                                 {"description", "O identificador da sessão como parâmetro de consulta."}}}};
}

// E.g. class "Foo" gets the union schema "RespostaFoo", the name both classAnswerSchema's entry
// and every operation's 200 answer use.
std::string answerSchemaName(const ClassInfo& info) { return "Resposta" + info.name; }

// Every shape the class's methods answer with, and null for no object.
Json classAnswerSchema(const ClassInfo& info) {
    // E.g. shapes A and B give anyOf [A, B, null]; null stays because invoke writes null when a
    // method returns no object.
    Json choices = Json::array();
    for (const auto& shape : info.notes.answers) choices.push_back(schemaRef("#/components/schemas/" + shape.name));
    // A class with no described shapes still admits any object, so the union never consists of
    // null alone.
    if (choices.empty()) choices.push_back(Json{{"type", "object"}});
    choices.push_back(Json{{"type", "null"}});
    return Json{{"anyOf", std::move(choices)}};
}

// note may be null (a method with no notes); then only the generic type text is written.
Json parameter(const ParamInfo& param, const MethodNote* note) {
    const ParamNote* paramNote = nullptr;
    if (note) {
        // The loop does not stop at the first match, so with duplicate notes for one parameter the
        // last one wins.
        for (const auto& candidate : note->params)
            if (candidate.param == param.name) paramNote = &candidate;
    }
    // Only Number maps to "number"; every other parameter type is described as a string.
    Json schema{{"type", param.type == ParamType::Number ? "number" : "string"}};
    std::string description = param.type == ParamType::Number
                                  ? "Número decimal (4711, -1.5, 1e3)."
                                  : "Texto, codificado por cento (%2F para uma barra).";
    description += " O segmento null passa um valor nulo.";
    if (paramNote) {
        if (!paramNote->codes.empty()) schema["examples"] = paramNote->codes;
        // The note's own text comes first, e.g. "Código do cliente. Número decimal (...). O
        // segmento null passa um valor nulo."
        if (!paramNote->description.empty()) description = paramNote->description + " " + description;
    }
    return Json{{"name", param.name},
                {"in", "path"},
                {"required", true},
                {"description", description},
                {"schema", std::move(schema)}};
}

Json operation(const Context& context, const ClassInfo& info, const MethodInfo& method) {
    const auto* note = info.notes.findMethod(method.name);
    Json parameters = Json::array();
    for (const auto& param : method.params) parameters.push_back(parameter(param, note));

    const Json answer = schemaRef("#/components/schemas/" + answerSchemaName(info));
    // The wrapped form mirrors invoke: an object whose "result" list holds exactly one answer,
    // e.g. {"result":[{...}]}; unwrapped, the answer schema itself.
    Json success = context.wrapped ? Json{{"type", "object"},
                                          {"required", Json::array({"result"})},
                                          {"properties", Json{{"result", Json{{"type", "array"},
                                                                              {"minItems", 1},
                                                                              {"maxItems", 1},
                                                                              {"items", answer}}}}},
                                          {"additionalProperties", false}}
                                   : answer;
    // E.g. context "datasnap", class Foo, method bar gives "datasnap_Foo_bar"; the tag groups all
    // of a class's operations.
    Json op{{"operationId", std::string(context.id) + "_" + info.name + "_" + method.name},
            {"tags", Json::array({info.name})}};
    if (note && !note->summary.empty()) op["summary"] = note->summary;
    op["description"] = context.wrapped
                            ? "A resposta do método vem como único elemento da lista \"result\"."
                            : "A resposta do método vem sozinha (null quando não há objeto).";
    op["parameters"] = std::move(parameters);
    // 2xx answers reference the shared components so the texts and schemas above stay the single
    // definition.
    op["responses"] = Json{
        {"200", Json{{"description",
                      "O método terminou. Atenção: o objeto pode ser a recusa do serviço externo; veja os formatos."},
                     {"headers", pragmaHeader()},
                     {"content", jsonContent(std::move(success))}}},
        {"400", schemaRef("#/components/responses/RequisicaoInvalida")},
        {"403", schemaRef("#/components/responses/SessaoExpirada")},
        {"429", schemaRef("#/components/responses/LoginRetido")},
        {"431", schemaRef("#/components/responses/CabecalhosGrandes")},
        {"500", schemaRef("#/components/responses/ErroDaChamada")},
        {"503", schemaRef("#/components/responses/Ocupado")}};
    return op;
}

// E.g. "/datasnap/rest/" with class Foo, method bar and parameters a, b gives
// "/datasnap/rest/Foo/bar/{a}/{b}", one template segment per parameter in declaration order.
std::string path(const Context& context, const ClassInfo& info, const MethodInfo& method) {
    std::string result = std::string(context.prefix) + info.name + "/" + method.name;
    for (const auto& param : method.params) result += "/{" + param.name + "}";
    return result;
}

constexpr const char* apiDescription =
    "Métodos do servidor de integração, chamados com GET. Em /datasnap/rest/ a resposta vem em "
    "{\"result\":[<objeto>]}; em /api/rest/ vem o objeto sozinho. Argumentos são segmentos do caminho, na ordem "
    "dos parâmetros; argumentos finais omitidos chegam nulos. A primeira chamada abre uma sessão com o login "
    "Basic (o usuário Oracle de quem chama) e devolve seu identificador no cabeçalho Pragma; envie-o de volta "
    "(Pragma: dssession=<id>, ou ?SID=<id>) para continuar na sessão. As respostas são JSON em ASCII (\\uXXXX "
    "para o resto), rotuladas text/html. Um status 200 pode trazer a recusa de um serviço externo: veja os "
    "formatos de cada classe e o guia docs/calling.md.";

}  // namespace

// Schemas are gathered before any path is built, so every $ref an operation writes already has its
// target by the time the document is returned.
Json composeOpenApi(const ServerClassRegistry& registry, const ApiInfo& info) {
    Json paths = Json::object();
    Json tags = Json::array();
    Json allSchemas = schemas();
    for (const auto& classInfo : registry.classes()) {
        tags.push_back(Json{{"name", classInfo.name},
                            {"description", classInfo.notes.description.empty() ? classInfo.name
                                                                                 : classInfo.notes.description}});
        for (const auto& shape : classInfo.notes.answers) {
            // Copied so the description is added to the document's schema and the registry's notes
            // stay unchanged.
            Json schema = shape.schema;
            if (!shape.description.empty()) schema["description"] = shape.description;
            allSchemas[shape.name] = std::move(schema);
        }
        // Written after the class's own shapes so the union's $ref targets sit beside it in the
        // same components object.
        allSchemas[answerSchemaName(classInfo)] = classAnswerSchema(classInfo);
    }
    // Contexts outermost: all /datasnap/rest/ paths are produced, then all /api/rest/ ones.
    for (const auto& context : contexts) {
        for (const auto& classInfo : registry.classes()) {
            for (const auto& method : classInfo.methods) {
                paths[path(context, classInfo, method)] = Json{{"get", operation(context, classInfo, method)}};
            }
        }
    }
    return Json{
        {"openapi", "3.1.0"},
        {"info", Json{{"title", info.title}, {"version", info.version}, {"description", apiDescription}}},
        {"servers", Json::array({Json{{"url", "/"}, {"description", "Este servidor"}}})},
        {"security", Json::array({Json{{"basic", Json::array()}}, Json{{"sessaoPragma", Json::array()}},
                                  Json{{"sessaoSID", Json::array()}}, Json{{"sessaoSESSIONID", Json::array()}}})},
        {"tags", std::move(tags)},
        {"paths", std::move(paths)},
        {"components", Json{{"securitySchemes", securitySchemes()},
                            {"headers", headers()},
                            {"schemas", std::move(allSchemas)},
                            {"responses", responses()}}}};
}

std::vector<std::string> methodsWithoutSummary(const ServerClassRegistry& registry) {
    std::vector<std::string> missing;
    for (const auto& classInfo : registry.classes()) {
        for (const auto& method : classInfo.methods) {
            // A method counts as missing both when it has no note at all and when its note has an
            // empty summary.
            const auto* note = classInfo.notes.findMethod(method.name);
            if (!note || note->summary.empty()) missing.push_back(classInfo.name + "." + method.name);
        }
    }
    return missing;
}

std::vector<std::string> notesWithoutMethod(const ServerClassRegistry& registry) {
    std::vector<std::string> stray;
    for (const auto& classInfo : registry.classes()) {
        for (const auto& note : classInfo.notes.methods) {
            // A note is stray when its method is not registered, or when any of its parameter
            // notes names a parameter the method lacks: e.g. a note for bar with a parameter note
            // x, where bar takes a and b, reports "Foo.bar".
            const auto* method = classInfo.findMethod(note.method);
            bool paramsKnown = method != nullptr;
            if (method) {
                for (const auto& paramNote : note.params) {
                    bool found = false;
                    // found stays true once any parameter matches; paramsKnown then needs every
                    // parameter note to have found one.
                    for (const auto& param : method->params) found = found || param.name == paramNote.param;
                    paramsKnown = paramsKnown && found;
                }
            }
            // One entry per stray note, so two stray notes for the same method report its name
            // twice.
            if (!paramsKnown) stray.push_back(classInfo.name + "." + note.method);
        }
    }
    return stray;
}

}  // namespace molvanta::rest

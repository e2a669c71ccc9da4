/*
 * Turns the endpoint's answer into a checked `Manifest`, or into a display text at the first thing
 * wrong. `parse_manifest` reads the version and the optional texts from the top-level object, then
 * picks the object that holds the package, a platform entry or the top level itself, and takes
 * both `url` and `signature` from that one place. The two helpers decide what counts as missing.
 */
#include "update/manifiesto.hpp"

#include "update/semver.hpp"

#include <nlohmann/json.hpp>

namespace vantorel::actualizacion {
namespace {

using nlohmann::json;

// A member that may be absent or null, else must be text.
Resultado<std::optional<std::string>> optional_text(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return fallo(std::string("el campo \"") + key + "\" del manifiesto no es un texto");
    return std::optional<std::string>{it->get<std::string>()};
}

// Absent, null, non-text and empty all count as missing and give the same message; `where` only
// tells which object was searched.
Resultado<std::string> required_text(const json& j, const char* key, const std::string& where) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return fallo("al manifiesto le falta el campo \"" + std::string(key) + "\"" + where);
    return it->get<std::string>();
}

}  // namespace

Resultado<Manifest> parse_manifest(std::string_view text, const std::vector<std::string>& platform_keys) {
    json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return fallo("el manifiesto de actualizaciones no es JSON válido");
    if (!j.is_object()) return fallo("el manifiesto de actualizaciones no es un objeto JSON");

    Manifest m;
    auto version = required_text(j, "version", "");
    if (!version) return fallo(version.error());
    if (!parse_semver(*version)) return fallo("el manifiesto ofrece una versión que no es válida: \"" + *version + "\"");
    m.version = std::move(*version);

    auto notes = optional_text(j, "notes");
    if (!notes) return fallo(notes.error());
    m.notes = std::move(*notes);
    auto date = optional_text(j, "pub_date");
    if (!date) return fallo(date.error());
    m.pub_date = std::move(*date);

    const json* package = nullptr;
    std::string where;
    if (auto p = j.find("platforms"); p != j.end() && !p->is_null()) {
        if (!p->is_object()) return fallo("el campo \"platforms\" del manifiesto no es un objeto");
        // The caller's order decides, not the manifest's: with keys A and B and entries for both,
        // A is taken. Once found, an entry must be complete, since the search stops without trying
        // B or the top level.
        for (const auto& key : platform_keys) {
            if (auto it = p->find(key); it != p->end()) {
                if (!it->is_object()) return fallo("la plataforma \"" + key + "\" del manifiesto no es un objeto");
                package = &*it;
                where = " en la plataforma \"" + key + "\"";
                break;
            }
        }
    }
    if (!package) {
        // If just one of the two is present the top level is still chosen, so that `required_text`
        // can name the missing one.
        if (!j.contains("url") && !j.contains("signature"))
            return fallo("el manifiesto no trae un paquete para esta plataforma (" +
                         (platform_keys.empty() ? std::string("ninguna clave") : platform_keys.front()) + ")");
        package = &j;
    }
    auto url = required_text(*package, "url", where);
    if (!url) return fallo(url.error());
    auto signature = required_text(*package, "signature", where);
    if (!signature) return fallo(signature.error());
    m.url = std::move(*url);
    m.signature = std::move(*signature);
    // With `replace`, `dump` substitutes invalid UTF-8 instead of throwing.
    m.raw_json = j.dump(-1, ' ', false, json::error_handler_t::replace);
    return m;
}

}  // namespace vantorel::actualizacion

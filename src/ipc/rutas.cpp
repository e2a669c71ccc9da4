/*
 * Handles slash-separated paths as plain text. unir and resolver assemble a string and leave the
 * clean-up to normalizar, while the name, folder and extension functions first drop trailing
 * slashes. Only resolver can fail, because it may need the current folder.
 */
#include "ipc/rutas.hpp"

#include "shell/texto.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace vantorel::rutas {
namespace {

// Stops at one character so that the root survives: "a//" becomes "a", "///" becomes "/".
std::string sin_barras_finales(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

// Keeps a leading and a trailing slash: "/a/./b/../c/" becomes "/a/c/".
std::string normalizar(const std::string& p) {
    if (p.empty()) return ".";
    const bool absoluta = p.front() == '/';
    const bool barra_final = p.back() == '/';
    std::vector<std::string> partes;
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string parte = p.substr(i, j - i);
        i = j + 1;
        if (parte.empty() || parte == ".") continue;
        // Removes the previous name, but never an earlier "..": "../../a" stays whole, while
        // "/../a" becomes "/a".
        if (parte == "..") {
            if (!partes.empty() && partes.back() != "..") partes.pop_back();
            else if (!absoluta) partes.push_back("..");  // above the root is the root
            continue;
        }
        partes.push_back(std::move(parte));
    }
    std::string r = absoluta ? "/" : "";
    for (std::size_t k = 0; k < partes.size(); ++k) r += (k ? "/" : "") + partes[k];
    // Everything cancelled out in a relative path: "a/.." gives "." and "a/../" gives "./".
    if (r.empty()) return barra_final ? "./" : ".";
    if (barra_final && r != "/") r += '/';
    return r;
}

// A later absolute part does not start over: "a" and "/b" give "a/b".
std::string unir(const std::vector<std::string>& partes) {
    std::string r;
    for (const auto& p : partes) {
        if (p.empty()) continue;
        if (!r.empty()) r += '/';
        r += p;
    }
    return normalizar(r);
}

// For "/a", "/c", "d" it takes "d", then "/c", and stops with "/c/d".
Resultado<std::string> resolver(const std::vector<std::string>& partes) {
    std::string r;
    for (auto it = partes.rbegin(); it != partes.rend() && (r.empty() || r.front() != '/'); ++it)
        if (!it->empty()) r = r.empty() ? *it : *it + "/" + r;
    if (r.empty() || r.front() != '/') {
        std::error_code ec;
        auto actual = std::filesystem::current_path(ec);
        if (ec) return fallo(fmt::format("No se pudo saber la carpeta actual: {}", ec.message()));
        auto texto_actual = texto::utf8_de_ruta_generica(actual);
        r = r.empty() ? texto_actual : texto_actual + "/" + r;
    }
    r = normalizar(r);
    // normalizar keeps a trailing slash; here it goes, except for the root.
    if (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

std::string nombre_base(const std::string& p, const std::string& extension) {
    std::string s = sin_barras_finales(p);
    if (s == "/") return "";
    std::string base = s.substr(s.rfind('/') == std::string::npos ? 0 : s.rfind('/') + 1);
    // A name equal to the extension stays whole: ".txt" without ".txt" is still ".txt".
    if (!extension.empty() && base != extension && base.ends_with(extension))
        base.resize(base.size() - extension.size());
    return base;
}

// "/a/b/" gives "/a"; "/a" leaves nothing before its slash, so the answer is "/".
std::string carpeta_de(const std::string& p) {
    if (p.empty()) return ".";
    std::string s = sin_barras_finales(p);
    auto pos = s.rfind('/');
    if (pos == std::string::npos) return ".";
    s = sin_barras_finales(s.substr(0, pos));
    return s.empty() ? "/" : s;
}

std::string extension_de(const std::string& p) {
    std::string base = nombre_base(p, "");
    auto pos = base.rfind('.');
    // A leading dot starts no extension, so ".perfil" has none; ".." needs its own test because
    // its last dot is at position 1.
    if (pos == std::string::npos || pos == 0 || base == "..") return "";
    return base.substr(pos);
}

bool es_absoluta(const std::string& p) { return !p.empty() && p.front() == '/'; }

}  // namespace vantorel::rutas

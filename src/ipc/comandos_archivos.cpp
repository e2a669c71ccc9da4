// Files: the file-open dialog, modal to the calling window, and opening a
// path with the desktop's program for it or showing it in its folder. The
// page never picks the program and never runs one; the backend only shows
// the dialog and opens.
#include "ipc/en_pagina.hpp"
#include "ipc/respuesta_comando.hpp"
#include "shell/texto.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace vantorel::registro {
namespace {

using Json = arg::Json;

// The same rule everywhere: ASCII letters and digits, '.', '_' and '-'.
bool extension_valida(const std::string& e) {
    if (e == "*") return true;
    return !e.empty() && std::all_of(e.begin(), e.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
               ch == '_' || ch == '-';
    });
}

// Settles the page's call once: the dialog may answer, or fail to show.
struct RespuestaUnica {
    Respuesta respuesta;
    std::atomic<bool> dada{false};
    void dar(Resultado<Json> r) {
        if (!dada.exchange(true)) responder(respuesta, std::move(r));
    }
};

// What the user chose: the path, the list of paths (multiple), or null when cancelled.
Json elegidas(const std::vector<std::string>& rutas, bool varias) {
    if (rutas.empty()) return nullptr;
    if (!varias) return rutas.front();
    return Json(rutas);
}

// An absolute path that exists.
Resultado<std::filesystem::path> existente(const std::string& ruta) {
    const auto p = texto::ruta_de_utf8(ruta);
    if (!p.is_absolute()) return fallo(fmt::format("La ruta «{}» tiene que ser absoluta.", ruta));
    std::error_code ec;
    (void)std::filesystem::status(p, ec);
    if (ec == std::errc::no_such_file_or_directory) return fallo(fmt::format("No existe «{}».", ruta));
    if (ec) return fallo(fmt::format("No se pudo leer «{}»: {}", ruta, ec.message()));
    return p;
}

Resultado<Json> abierta(const std::string& ruta, Resultado<void> r) {
    if (!r) return fallo(fmt::format("No se pudo abrir «{}»: {}", ruta, r.error()));
    return Json(nullptr);
}

Resultado<FileDialogOptions> opciones_de_dialogo(std::string_view comando, const Json& args) {
    FileDialogOptions o;
    const Json vacio = Json::object();
    const Json& op = arg::presente(args, "options") ? args["options"] : vacio;
    if (!op.is_object()) return arg::mal_tipo(comando, "options", "un objeto");
    auto titulo = arg::texto_opcional(op, comando, "title");
    if (!titulo) return fallo(titulo.error());
    auto carpeta = arg::booleano_o(op, comando, "directory", false);
    if (!carpeta) return fallo(carpeta.error());
    auto varios = arg::booleano_o(op, comando, "multiple", false);
    if (!varios) return fallo(varios.error());
    auto inicial = arg::texto_opcional(op, comando, "defaultPath");
    if (!inicial) return fallo(inicial.error());
    o.directory = *carpeta;
    o.multiple = *varios;
    o.title = titulo->value_or(o.directory ? "Elegir carpeta" : "Abrir");
    o.default_path = *inicial;
    if (arg::presente(op, "filters")) {
        const auto mal = arg::mal_tipo(comando, "filters", "una lista de {name, extensions}");
        if (!op["filters"].is_array()) return mal;
        for (const auto& f : op["filters"]) {
            if (!f.is_object()) return mal;
            auto nombre = arg::texto(f, comando, "name");
            if (!nombre) return fallo(nombre.error());
            auto extensiones = arg::textos(f, comando, "extensions");
            if (!extensiones) return fallo(extensiones.error());
            for (const auto& e : *extensiones)
                if (!extension_valida(e))
                    return fallo(fmt::format("La extensión «{}» del filtro «{}» no vale.", e, *nombre));
            o.filters.push_back(FileFilter{*nombre, *extensiones});
        }
    }
    return o;
}

}  // namespace

// {options: {title?, directory?, multiple?, filters?, defaultPath?}}. The
// handler returns once the dialog is on screen; the page's answer comes when
// the user answers or the window goes, and no thread waits for it.
void abrir_dialogo(const App& app, Pedido p, Respuesta r) {
    auto unica = std::make_shared<RespuestaUnica>();
    unica->respuesta = std::move(r);
    auto mostrado = en_pagina(app.shell(), p, [&](const EnPagina& c) -> Resultado<Json> {
        auto o = opciones_de_dialogo(c.comando, c.args);
        if (!o) return fallo(o.error());
        const bool varias = o->multiple;
        auto visto = c.nativos.open_file_dialog(c.label, *o, [unica, varias](Resultado<std::vector<std::string>> e) {
            if (!e) return unica->dar(fallo(e.error()));
            unica->dar(elegidas(*e, varias));
        });
        if (!visto) return fallo(visto.error());
        return Json(nullptr);
    });
    if (!mostrado) unica->dar(fallo(mostrado.error()));
}

namespace {

constexpr ComandoDePagina APERTURAS[] = {
    // {path, with?}: the desktop's program for that kind of file.
    {"opener.open_path",
     [](const EnPagina& c) -> Resultado<Json> {
         auto ruta = arg::texto(c.args, c.comando, "path");
         if (!ruta) return fallo(ruta.error());
         if (arg::presente(c.args, "with"))
             return fallo("Elegir el programa no está permitido: se abre con el que el escritorio usa para ese tipo "
                          "de archivo.");
         auto e = existente(*ruta);
         if (!e) return fallo(e.error());
         if (c.nativos.is_program(*e))
             return fallo(fmt::format("«{}» es un programa: desde una página no se ejecuta.", *ruta));
         return abierta(*ruta, c.nativos.open_path(*e));
     }},
    // {path}: shows it in its folder.
    {"opener.reveal_item_in_dir",
     [](const EnPagina& c) -> Resultado<Json> {
         auto ruta = arg::texto(c.args, c.comando, "path");
         if (!ruta) return fallo(ruta.error());
         auto e = existente(*ruta);
         if (!e) return fallo(e.error());
         return abierta(*ruta, c.nativos.reveal_path(*e));
     }},
};

}  // namespace

void comando_apertura(const App& app, Pedido p, Respuesta r) { responder_en_pagina(app, p, r, APERTURAS); }

}  // namespace vantorel::registro

// The pages' platform commands that GTK 3 + WebKitGTK still read and run
// themselves (images, menus, page trays, the file dialog): one table
// from the command's name to what it does. The window and web-view commands
// are the core's (ipc/comandos_ventana.cpp) over ventana_nativa_gtk.cpp; so
// are the app, path and event commands.
#include "platform/linux/comandos_gtk.hpp"

#include "platform/linux/comandos_tabla.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <future>
#include <map>
#include <string_view>
#include <variant>

namespace vantorel::linux_backend {
namespace {

const Tabla& tabla() {
    static const Tabla t = [] {
        Tabla r;
        sumar_imagenes(r);
        sumar_menus(r);
        sumar_bandejas(r);
        sumar_archivos(r);
        return r;
    }();
    return t;
}

}  // namespace

namespace {

Resultado<std::string> texto_de(Resultado<Json> r) {
    if (!r) return fallo(r.error());
    return r->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string version_motor_web() {
    return fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
}

std::optional<Resultado<std::string>> comando_gtk(AnfitrionGtk& anfitrion, const std::string& label,
                                                  const std::string& comando, const std::string& args_json) {
    auto it = tabla().find(comando);
    if (it == tabla().end()) return std::nullopt;
    Json args = Json::parse(args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object())
        return Resultado<std::string>(fallo(fmt::format("Los argumentos del comando {} no son un objeto JSON.", comando)));

    if (auto* libre = std::get_if<Libre>(&it->second)) return texto_de((*libre)(Llamada{anfitrion, label, comando, args}));
    if (auto* diferido = std::get_if<Diferido>(&it->second)) {
        // Whoever calls this form waits for the user; the UI thread never may.
        if (anfitrion.en_hilo_ui())
            return Resultado<std::string>(fallo("El diálogo no se puede esperar desde el hilo de la interfaz."));
        auto promesa = std::make_shared<std::promise<Resultado<Json>>>();
        auto futuro = promesa->get_future();
        (*diferido)(Llamada{anfitrion, label, comando, args}, [promesa](Resultado<Json> r) { promesa->set_value(std::move(r)); });
        return texto_de(futuro.get());
    }

    DeVentana hacer = std::get<DeVentana>(it->second);
    return anfitrion.correr_en_ui([&]() -> Resultado<std::string> {
        for (const auto& v : anfitrion.vistas())
            if (v.label == label) return texto_de(hacer(v, Llamada{anfitrion, label, comando, args}));
        return fallo(SIN_VENTANA);
    });
}

bool comando_gtk_diferido(AnfitrionGtk& anfitrion, const std::string& label, const std::string& comando,
                          const std::string& args_json, std::function<void(Resultado<std::string>)> listo) {
    auto it = tabla().find(comando);
    if (it == tabla().end()) return false;
    auto* diferido = std::get_if<Diferido>(&it->second);
    if (!diferido) {
        listo(*comando_gtk(anfitrion, label, comando, args_json));
        return true;
    }
    Json args = Json::parse(args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
        listo(fallo(fmt::format("Los argumentos del comando {} no son un objeto JSON.", comando)));
        return true;
    }
    (*diferido)(Llamada{anfitrion, label, comando, args},
                [listo = std::move(listo)](Resultado<Json> r) { listo(texto_de(std::move(r))); });
    return true;
}

}  // namespace vantorel::linux_backend

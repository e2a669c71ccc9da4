#pragma once
// Inside the pages' platform commands: the shape of a table entry, the
// argument readers every group shares, and the groups that add their entries.
#include "ipc/argumentos.hpp"
#include "platform/linux/comandos_gtk.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <variant>

namespace vantorel::linux_backend {

using Json = vantorel::arg::Json;  // nlohmann::ordered_json: keys stay in the page's order

inline constexpr const char* SIN_VENTANA = "La ventana que llamó ya no existe.";

struct Llamada {
    AnfitrionGtk& anfitrion;
    const std::string& label;
    const std::string& comando;
    const Json& args;
};

// Runs on the UI thread with the calling window.
using DeVentana = Resultado<Json> (*)(const VistaGtk& v, const Llamada& c);
// Needs no window: runs on the calling thread.
using Libre = Resultado<Json> (*)(const Llamada& c);

// Waits on the user: shows what it needs and answers through `listo` later,
// exactly once, from the UI thread.
using Listo = std::function<void(Resultado<Json>)>;
using Diferido = void (*)(const Llamada& c, Listo listo);

using Tabla = std::map<std::string_view, std::variant<DeVentana, Libre, Diferido>>;

void sumar_imagenes(Tabla& t);
void sumar_menus(Tabla& t);
void sumar_bandejas(Tabla& t);
void sumar_archivos(Tabla& t);  // the file-open dialog and opening paths

// --- arguments ---------------------------------------------------------------

// The core's readers (ipc/argumentos.hpp): `arg::texto(c.args, c.comando, "x")`.
namespace arg = vantorel::arg;

}  // namespace vantorel::linux_backend

// The table's names, roles and decoders, sorted by name at build time. Only
// constant evaluation reads COMANDOS here, so this file needs none of the
// handlers (the permission check links without the core's runtime).
#include "ipc/registro_comandos.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vantorel::registro {
namespace {

constexpr auto ordenar(const auto& comandos) {
    std::array<FichaComando, std::tuple_size_v<std::remove_cvref_t<decltype(comandos)>>> r{};
    for (std::size_t i = 0; i < r.size(); ++i) {
        const auto& e = comandos[i];
        r[i] = FichaComando{e.nombre, e.rol, e.lugar, e.propio, e.decodificar, i};
    }
    std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.nombre < b.nombre; });
    return r;
}

constexpr auto FICHAS = ordenar(COMANDOS);

// Sorting puts equal names side by side, so comparing neighbours is enough. A repeated name stops
// the build; otherwise the search would only ever find one of its entries.
constexpr bool un_nombre_una_entrada() {
    for (std::size_t i = 1; i < FICHAS.size(); ++i)
        if (FICHAS[i - 1].nombre == FICHAS[i].nombre) return false;
    return true;
}
static_assert(un_nombre_una_entrada(), "cada comando, una sola vez");

}  // namespace

std::span<const FichaComando> fichas() { return FICHAS; }

// lower_bound gives the first name not less than the one asked for, so equality must still be
// checked: "app.nam" lands on "app.name" and yields null. The pointer refers to the static table
// and stays valid.
const FichaComando* ficha(std::string_view nombre) {
    auto it = std::lower_bound(FICHAS.begin(), FICHAS.end(), nombre,
                               [](const FichaComando& f, std::string_view n) { return f.nombre < n; });
    if (it == FICHAS.end() || it->nombre != nombre) return nullptr;
    return &*it;
}

// --- decoders ---------------------------------------------------------------------

Resultado<Argumentos> sin_argumentos(std::string_view, const arg::Json&) { return Argumentos{SinArgumentos{}}; }

// Both texts are required. They are read in order, so when both are bad the page hears about juego
// only.
Resultado<Argumentos> decodificar_juego(std::string_view comando, const arg::Json& args) {
    auto juego = arg::texto(args, comando, "juego");
    if (!juego) return fallo(juego.error());
    auto pase = arg::texto(args, comando, "pase");
    if (!pase) return fallo(pase.error());
    return Argumentos{PedidoJuego{std::move(*juego), std::move(*pase)}};
}

Resultado<Argumentos> decodificar_ruta(std::string_view comando, const arg::Json& args) {
    auto p = arg::texto(args, comando, "path");
    if (!p) return fallo(p.error());
    return Argumentos{UnaRuta{std::move(*p)}};
}

// Keeps the order of the paths, on which both joining and resolving depend.
Resultado<Argumentos> decodificar_rutas(std::string_view comando, const arg::Json& args) {
    auto p = arg::textos(args, comando, "paths");
    if (!p) return fallo(p.error());
    return Argumentos{VariasRutas{std::move(*p)}};
}

// A missing ext becomes the empty text, which means that no ending is to be removed; an ext that
// cannot be read is an error instead.
Resultado<Argumentos> decodificar_nombre_base(std::string_view comando, const arg::Json& args) {
    auto p = arg::texto(args, comando, "path");
    if (!p) return fallo(p.error());
    auto ext = arg::texto_opcional(args, comando, "ext");
    if (!ext) return fallo(ext.error());
    return Argumentos{NombreBase{std::move(*p), ext->value_or("")}};
}

// A missing path becomes empty and stands for the folder itself. A leading slash is refused: "a/b"
// passes, "/a/b" does not.
Resultado<Argumentos> decodificar_carpeta(std::string_view comando, const arg::Json& args) {
    auto nombre = arg::texto(args, comando, "directory");
    if (!nombre) return fallo(nombre.error());
    auto dentro = arg::texto_opcional(args, comando, "path");
    if (!dentro) return fallo(dentro.error());
    std::string p = dentro->value_or("");
    if (!p.empty() && p.front() == '/') return fallo(fmt::format("La ruta «{}» tiene que ser relativa a la carpeta.", p));
    return Argumentos{CarpetaPedida{std::move(*nombre), std::move(p)}};
}

// Shared by the monitor query and the cursor placement; both coordinates are required, despite the
// zero defaults in UnPunto.
Resultado<Argumentos> decodificar_punto(std::string_view comando, const arg::Json& args) {
    auto x = arg::numero(args, comando, "x");
    if (!x) return fallo(x.error());
    auto y = arg::numero(args, comando, "y");
    if (!y) return fallo(y.error());
    return Argumentos{UnPunto{*x, *y}};
}

// The flag has to be present: a missing one is an error, not taken as false.
Resultado<Argumentos> decodificar_agarre(std::string_view comando, const arg::Json& args) {
    auto g = arg::booleano(args, comando, "grab");
    if (!g) return fallo(g.error());
    return Argumentos{AgarrePuntero{*g}};
}

Resultado<Argumentos> decodificar_direccion(std::string_view comando, const arg::Json& args) {
    auto url = arg::texto(args, comando, "url");
    if (!url) return fallo(url.error());
    return Argumentos{UnaDireccion{std::move(*url)}};
}

}  // namespace vantorel::registro

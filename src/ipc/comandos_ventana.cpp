// The pages' window.* and webview.* commands over the backend's native window,
// and opening an address with the desktop's handler. Sizes and positions are
// physical pixels.
#include "ipc/en_pagina.hpp"
#include "ipc/respuesta_comando.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vantorel::registro {
namespace {

using Json = arg::Json;

Json punto(PixelPoint p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json tamano(PixelSize t) { return Json{{"width", t.width}, {"height", t.height}}; }

// No monitor is a valid answer, JSON null, and not an error. A monitor without a name keeps its
// "name" key with null, so the object's shape stays the same.
Json monitor(const std::optional<MonitorInfo>& m) {
    if (!m) return nullptr;
    return Json{{"name", m->name ? Json(*m->name) : Json(nullptr)},
                {"position", punto(m->position)},
                {"size", tamano(m->size)},
                {"workArea", {{"position", punto(m->work_position)}, {"size", tamano(m->work_size)}}},
                {"scaleFactor", m->scale_factor}};
}

// Fits an operation without a value to the table's result type: success becomes JSON null and an
// error keeps its message.
Resultado<Json> nulo(Resultado<void> r) {
    if (!r) return fallo(r.error());
    return Json(nullptr);
}

using Hacer = Resultado<Json> (*)(Shell& shell, NativeWindow& v, const Argumentos& a);

// The action is a template parameter so that each instance is a plain function with the Hacer
// signature, which a table row can point to without carrying extra data.
template <WindowAction A>
Resultado<Json> accion(Shell&, NativeWindow& v, const Argumentos&) {
    return nulo(v.act(A));
}

// Reading a flag has no failure path here, so the boolean is wrapped directly; lugar and medida
// must check theirs.
template <WindowFlag F>
Resultado<Json> bandera(Shell&, NativeWindow& v, const Argumentos&) {
    return Json(v.flag(F));
}

template <WindowPlace P>
Resultado<Json> lugar(Shell&, NativeWindow& v, const Argumentos&) {
    auto p = v.place(P);
    if (!p) return fallo(p.error());
    return punto(*p);
}

template <WindowExtent E>
Resultado<Json> medida(Shell&, NativeWindow& v, const Argumentos&) {
    auto t = v.extent(E);
    if (!t) return fallo(t.error());
    return tamano(*t);
}

// Answers for the whole shell and ignores the calling window, yet it still runs through en_ventana
// and so needs that window to exist. Both get_all commands share it.
Resultado<Json> etiquetas(Shell& s, NativeWindow&, const Argumentos&) {
    Json r = Json::array();
    for (const auto& l : s.window_labels()) r.push_back(l);
    return r;
}

// One row: the exact command name and the function that carries it out.
struct DeVentana {
    std::string_view nombre;
    Hacer hacer;
};

// A window command exists here only if it has a row; comando_ventana rejects other names. Lambdas
// in rows must capture nothing, or they could not convert to the function pointer. A row that
// reads `a` with std::get depends on the command's arguments having been read into that same type,
// since a different alternative throws.
constexpr DeVentana VENTANA[] = {
    {"webview.get_all", etiquetas},
    {"webview.position", lugar<WindowPlace::WebviewPosition>},
    {"webview.size", medida<WindowExtent::WebviewSize>},
    {"webview.toggle_devtools", accion<WindowAction::ToggleDevtools>},
    {"window.get_all", etiquetas},
    {"window.inner_position", lugar<WindowPlace::InnerPosition>},
    {"window.outer_position", lugar<WindowPlace::OuterPosition>},
    {"window.cursor_position", lugar<WindowPlace::Cursor>},
    {"window.inner_size", medida<WindowExtent::InnerSize>},
    {"window.outer_size", medida<WindowExtent::OuterSize>},
    {"window.scale_factor",
     [](Shell&, NativeWindow& v, const Argumentos&) -> Resultado<Json> { return Json(double(v.scale_factor())); }},
    {"window.title", [](Shell&, NativeWindow& v, const Argumentos&) -> Resultado<Json> { return Json(v.title()); }},
    {"window.theme",
     [](Shell&, NativeWindow& v, const Argumentos&) -> Resultado<Json> {
         return Json(v.flag(WindowFlag::DarkTheme) ? "dark" : "light");
     }},
    {"window.is_maximized", bandera<WindowFlag::Maximized>},
    {"window.is_minimized", bandera<WindowFlag::Minimized>},
    {"window.is_fullscreen", bandera<WindowFlag::Fullscreen>},
    {"window.is_always_on_top", bandera<WindowFlag::AlwaysOnTop>},
    {"window.is_visible", bandera<WindowFlag::Visible>},
    {"window.is_focused", bandera<WindowFlag::Focused>},
    {"window.is_decorated", bandera<WindowFlag::Decorated>},
    {"window.is_resizable", bandera<WindowFlag::Resizable>},
    {"window.is_enabled", bandera<WindowFlag::Enabled>},
    {"window.is_closable", bandera<WindowFlag::Closable>},
    {"window.is_minimizable", bandera<WindowFlag::Minimizable>},
    {"window.is_maximizable", bandera<WindowFlag::Maximizable>},
    {"window.current_monitor",
     [](Shell&, NativeWindow& v, const Argumentos&) -> Resultado<Json> {
         // Two outcomes are kept apart: a failed query is rejected, while a successful one that
         // finds no monitor answers null.
         auto m = v.current_monitor();
         if (!m) return fallo(m.error());
         return monitor(*m);
     }},
    {"window.primary_monitor",
     [](Shell&, NativeWindow& v, const Argumentos&) -> Resultado<Json> { return monitor(v.primary_monitor()); }},
    {"window.available_monitors",
     [](Shell&, NativeWindow& v, const Argumentos&) -> Resultado<Json> {
         // Started as an explicit array so that an empty monitor list is answered as [] and not as
         // null.
         Json r = Json::array();
         for (const auto& m : v.monitors()) r.push_back(monitor(m));
         return r;
     }},
    {"window.monitor_from_point",
     [](Shell&, NativeWindow& v, const Argumentos& a) -> Resultado<Json> {
         const auto& p = std::get<UnPunto>(a);
         // The point is passed on unrounded, unlike in window.set_cursor_position.
         return monitor(v.monitor_at(p.x, p.y));
     }},
    {"window.minimize", accion<WindowAction::Minimize>},
    {"window.close", accion<WindowAction::Close>},
    {"window.toggle_maximize", accion<WindowAction::ToggleMaximize>},
    {"window.internal_toggle_maximize", accion<WindowAction::TitleBarDoubleClick>},
    {"window.start_dragging", accion<WindowAction::StartDragging>},
    {"window.set_cursor_grab",
     [](Shell&, NativeWindow& v, const Argumentos& a) -> Resultado<Json> {
         return nulo(v.set_cursor_grab(std::get<AgarrePuntero>(a).agarrar));
     }},
    {"window.set_cursor_position",
     [](Shell&, NativeWindow& v, const Argumentos& a) -> Resultado<Json> {
         const auto& p = std::get<UnPunto>(a);
         // The native call takes whole pixels. lround goes to the nearest, with halves away from
         // zero: 10.5 becomes 11 and -10.5 becomes -11.
         return nulo(v.set_cursor_position(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))));
     }},
};

// Exact, case-sensitive search from the top, so with a repeated name the first row would win. The
// pointer refers to the constant table and stays valid for the whole run.
const DeVentana* buscar_de_ventana(std::string_view nombre) {
    auto it = std::find_if(std::begin(VENTANA), std::end(VENTANA), [&](const auto& d) { return d.nombre == nombre; });
    return it == std::end(VENTANA) ? nullptr : &*it;
}

Resultado<std::string> en_ventana(Shell& shell, const std::string& label, const DeVentana& d, const Argumentos& a) {
    return shell.with_window(label, [&](NativeWindow* v) -> Resultado<std::string> {
        if (!v) return fallo(SIN_VENTANA);
        auto r = d.hacer(shell, *v, a);
        if (!r) return fallo(r.error());
        return texto_json(*r);
    });
}

}  // namespace

// The name is looked up before any window is touched. The label comes from the request, not from
// the arguments, so a page's command acts on the window that sent it.
void comando_ventana(const App& app, Pedido p, Respuesta r) {
    const DeVentana* d = buscar_de_ventana(p.comando);
    if (!d) return r->reject(fmt::format("El comando {} no está disponible en esta plataforma.", p.comando));
    auto hecho = en_ventana(app.shell(), p.etiqueta, *d, p.argumentos);
    if (!hecho) return r->reject(hecho.error());
    // The result is already JSON text, so it goes straight to resolve instead of through
    // responder, which takes a JSON value.
    r->resolve(*hecho);
}

// Needs no window, so it bypasses the table. A failure repeats the address in front of the shell's
// own reason, and success answers null.
void abrir_direccion(const App& app, Pedido p, Respuesta r) {
    const auto& url = std::get<UnaDireccion>(p.argumentos).url;
    auto abierta = app.shell().open_uri(url);
    if (!abierta) return responder(r, fallo(fmt::format("No se pudo abrir «{}»: {}", url, abierta.error())));
    responder(r, Json(nullptr));
}

}  // namespace vantorel::registro

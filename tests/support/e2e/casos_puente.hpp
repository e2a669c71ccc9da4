#pragma once
// Who may call what through the page bridge: the pages' addresses, the calls
// and what each must come to. One table for every backend's end-to-end
// suite; each suite only says how its pages make the calls (probe pages in
// real web views, or messages played through a fake engine).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vantorel::e2e {

using Json = nlohmann::json;

inline const std::string PAGINA_PRINCIPAL = "http://localhost:3211/login.html";
inline const std::string PAGINA_PRINCIPAL_IP = "http://127.0.0.1:3211/login.html";
inline const std::string PAGINA_TTS = "http://localhost:3211/tts-motor.html";
inline const std::string PAGINA_SONIDOS = "http://localhost:3210/widgets/sonidos.html";
inline const std::string PAGINA_CAJAS = "http://localhost:3210/arcade/cajas.html";
inline const std::string PAGINA_TIMON = "http://localhost:3210/arcade/timon.html";
// Another origin than the login page's, on the same server.
inline const std::string PAGINA_MARCO = "http://127.0.0.1:3211/marco.html";

inline const std::string TITULO_CAJAS = "Lluvia de Cajas \u00b7 Vantorel";
inline const std::string TITULO_TIMON = "Tomando el Tim\u00f3n \u00b7 Vantorel";

inline std::string mensaje_acl(const std::string& comando) { return "Command " + comando + " not allowed by ACL"; }

// What a call has to come to.
struct Esperado {
    enum class Tipo { Resuelve, Rechaza, RechazoAcl, RechazoPropio } tipo;
    Json valor;  // the result, or the message
};

inline Esperado resuelve(Json v) { return {Esperado::Tipo::Resuelve, std::move(v)}; }
inline Esperado rechaza(std::string m) { return {Esperado::Tipo::Rechaza, std::move(m)}; }
// Refused by the permission check, before anything runs.
inline Esperado por_acl() { return {Esperado::Tipo::RechazoAcl, nullptr}; }
// Admitted: the command (or the bridge's argument decoding) refuses on its own terms.
inline Esperado rechazo_propio() { return {Esperado::Tipo::RechazoPropio, nullptr}; }

struct Caso {
    std::string pagina;
    std::string cmd;
    Json args;
    Esperado esperado;
};

// `r` as a page saw the call end: {"ok": true, "valor": ...} or {"ok": false, "error": "..."}.
inline void comprobar(const Caso& c, const Json& r) {
    SCOPED_TRACE(c.pagina + ": " + c.cmd + " " + c.args.dump());
    const bool ok = r.value("ok", false);
    const std::string error = r.value("error", "");
    switch (c.esperado.tipo) {
        case Esperado::Tipo::Resuelve:
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(r["valor"], c.esperado.valor);
            break;
        case Esperado::Tipo::Rechaza:
            EXPECT_FALSE(ok) << r.dump();
            EXPECT_EQ(error, c.esperado.valor.get<std::string>());
            break;
        case Esperado::Tipo::RechazoAcl:
            EXPECT_FALSE(ok) << r.dump();
            EXPECT_EQ(error, mensaje_acl(c.cmd));
            break;
        case Esperado::Tipo::RechazoPropio:
            EXPECT_FALSE(ok) << r.dump();
            EXPECT_NE(error, "");
            EXPECT_NE(error, mensaje_acl(c.cmd));
            break;
    }
}

inline Json abrir(const std::string& juego, const std::string& pase) { return {{"juego", juego}, {"pase", pase}}; }

// The calls a page might try: the launcher's own five, and others.
struct Llamadas {
    std::vector<std::pair<std::string, Json>> propias, ajenas;
};

inline Llamadas llamadas_de_prueba(const std::string& pase) {
    const Json nada = Json::object();
    return {
        {
            {"estado_actualizacion", nada},
            {"progreso_descarga", nada},
            {"descargar_actualizacion", nada},
            {"aplicar_actualizacion_descargada", nada},
            {"abrir_juego_arcade", abrir("lluvia_de_cajas", pase)},
        },
        {
            {"window.title", nada},         {"window.set_cursor_grab", {{"grab", false}}},
            {"progreso_descargas", nada},   {"abrir-juego-arcade", abrir("lluvia_de_cajas", pase)},
            {"ESTADO_ACTUALIZACION", nada}, {"global_shortcut.unregister_all", nada},
            // Arguments that do not even read: the refusal still comes first.
            {"estado_actualizacion", 5},    {"window.title", Json::array({1})},
        },
    };
}

// The main window's page may call the launcher's five commands; the engine
// windows reach none of them; a misspelled name is refused whoever calls it.
// `pase` is a valid pass token: offered where it must open nothing.
inline std::vector<Caso> casos_cada_ventana(const std::string& pase) {
    const Json nada = Json::object();
    const Json progreso_inicial = {{"recibido", 0}, {"total", nullptr}, {"terminado", false}, {"intento", 0}};
    std::vector<Caso> casos{
        {PAGINA_PRINCIPAL, "estado_actualizacion", nada, resuelve(nullptr)},
        {PAGINA_PRINCIPAL, "progreso_descarga", nada, resuelve(progreso_inicial)},
        {PAGINA_PRINCIPAL, "descargar_actualizacion", nada, rechazo_propio()},
        {PAGINA_PRINCIPAL, "aplicar_actualizacion_descargada", nada, rechazo_propio()},
        // Short of a window: the command itself looked at the token.
        {PAGINA_PRINCIPAL, "abrir_juego_arcade", abrir("lluvia_de_cajas", "corto"), rechaza("Ese juego no existe.")},
        {PAGINA_PRINCIPAL, "window.title", nada, resuelve("Vantorel")},
        {PAGINA_PRINCIPAL, "progreso_descargas", nada, por_acl()},
        {PAGINA_PRINCIPAL, "abrir-juego-arcade", abrir("lluvia_de_cajas", pase), por_acl()},
        {PAGINA_PRINCIPAL, "ESTADO_ACTUALIZACION", nada, por_acl()},
        {PAGINA_PRINCIPAL, "global_shortcut.unregister_all", nada, por_acl()},
        {PAGINA_PRINCIPAL, "estado_actualizacion", 5,
         rechaza("Los argumentos del comando estado_actualizacion tienen que ser un objeto JSON.")},
    };
    // The engine pages come from the same servers as the others.
    const auto ll = llamadas_de_prueba(pase);
    for (const auto& p : {PAGINA_TTS, PAGINA_SONIDOS}) {
        for (const auto& [cmd, args] : ll.propias) casos.push_back({p, cmd, args, por_acl()});
        for (const auto& [cmd, args] : ll.ajenas) casos.push_back({p, cmd, args, por_acl()});
    }
    return casos;
}

// The same login page from 127.0.0.1: the host does not match, nothing is allowed.
inline std::vector<Caso> casos_principal_por_ip(const std::string& pase) {
    std::vector<Caso> casos;
    const auto ll = llamadas_de_prueba(pase);
    for (const auto& [cmd, args] : ll.propias) casos.push_back({PAGINA_PRINCIPAL_IP, cmd, args, por_acl()});
    for (const auto& [cmd, args] : ll.ajenas) casos.push_back({PAGINA_PRINCIPAL_IP, cmd, args, por_acl()});
    casos.push_back({PAGINA_PRINCIPAL_IP, "window.get_all", Json::object(), por_acl()});
    return casos;
}

// Pass tokens and names that must open no game: each a near miss of a valid `pase`.
inline std::vector<Caso> casos_pases_malformados(const std::string& p) {
    std::vector<Caso> casos;
    for (const auto& [juego, token] : std::vector<std::pair<std::string, std::string>>{
             {"lluvia_de_cajas", p.substr(0, 23)},
             {"lluvia_de_cajas", p + p + "x"},
             {"lluvia_de_cajas", p.substr(0, 31) + "."},
             {"lluvia_de_cajas", p.substr(0, 16) + " " + p.substr(17)},
             {"LLUVIA_DE_CAJAS", p},
             {"Tomando_el_timon", p},
             {"lluvia-de-cajas", p},
         })
        casos.push_back({PAGINA_PRINCIPAL, "abrir_juego_arcade", abrir(juego, token), rechaza("Ese juego no existe.")});
    for (const Json& args :
         {Json{{"juego", "lluvia_de_cajas"}}, Json{{"juego", "lluvia_de_cajas"}, {"pase", 12345}}, Json{{"pase", p}}})
        casos.push_back({PAGINA_PRINCIPAL, "abrir_juego_arcade", args, rechazo_propio()});
    return casos;
}

// A game's own window: the cursor, nothing else. `otro` is a valid pass token.
inline std::vector<Caso> casos_ventana_de_juego(const std::string& otro) {
    return {
        {PAGINA_CAJAS, "window.set_cursor_grab", {{"grab", false}}, resuelve(nullptr)},
        {PAGINA_CAJAS, "window.set_cursor_position", {{"x", 10}, {"y", 10}}, resuelve(nullptr)},
        {PAGINA_CAJAS, "abrir_juego_arcade", abrir("lluvia_de_cajas", otro), por_acl()},
        {PAGINA_CAJAS, "abrir_juego_arcade", abrir("tomando_el_timon", otro), por_acl()},
        {PAGINA_CAJAS, "progreso_descarga", Json::object(), por_acl()},
        {PAGINA_CAJAS, "window.minimize", Json::object(), por_acl()},
        {PAGINA_CAJAS, "window.title", Json::object(), por_acl()},
        {PAGINA_CAJAS, "window.set_cursor_grabs", {{"grab", true}}, por_acl()},
    };
}

}  // namespace vantorel::e2e

#pragma once
// Probe pages in the launcher's windows, and the test's own HTTP server they
// talk to. The installation keeps the real services; only the pages they
// serve from its web folder are replaced by small pages that load
// support/e2e/sonda/sonda.js. Each page reports its load here, asks here for
// orders (calls to make through the launcher's page API, a navigation, an
// iframe) and reports what the launcher answered, as the page saw it. Pages
// are named by origin and path, e.g. "http://localhost:3211/login.html".
#include "support/e2e/casos_puente.hpp"
#include "support/e2e/lanzador.hpp"
#include "support/servidor_prueba.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vantorel::e2e {

// Where each probe page goes in the installation's web folder.
inline const std::map<std::string, std::string>& archivos_de_pagina() {
    static const std::map<std::string, std::string> m{
        {PAGINA_PRINCIPAL, "perfiles/login.html"},  {PAGINA_TTS, "perfiles/tts-motor.html"},
        {PAGINA_MARCO, "perfiles/marco.html"},      {PAGINA_SONIDOS, "nucleo/widgets/sonidos.html"},
        {PAGINA_CAJAS, "nucleo/arcade/cajas.html"}, {PAGINA_TIMON, "nucleo/arcade/timon.html"},
    };
    return m;
}

// A fresh pass token from the profile service, as the login page gets one.
inline std::optional<std::string> pase_nuevo() {
    auto r = pedir_http("POST", "/api/pase", PUERTO_PERFILES);
    if (!r || r->estado != 200) return std::nullopt;
    auto j = Json::parse(r->cuerpo, nullptr, false);
    if (j.is_discarded() || !j.contains("pase") || !j["pase"].is_string()) return std::nullopt;
    return j["pase"].get<std::string>();
}

class Sondas {
public:
    Sondas() {
        try {
            servidor_ = std::make_unique<prueba::ServidorPrueba>(
                0, [this](const prueba::ServidorPrueba::Pedido& p) { return atender(p); });
        } catch (const std::exception&) {
            error_ = "el servidor de las sondas no pudo escuchar";
        }
    }

    ~Sondas() {
        {
            std::lock_guard l(m_);
            parar_ = true;
        }
        cv_.notify_all();
        // Connections finish their answer on the server's threads.
        servidor_.reset();
    }

    Sondas(const Sondas&) = delete;
    Sondas& operator=(const Sondas&) = delete;

    const std::string& error() const { return error_; }
    std::string direccion() const { return servidor_ ? servidor_->base() : std::string(); }

    // Puts probe pages for `paginas` into the installation, each with the
    // probe script beside it. Pages not listed keep the real ones.
    std::string instalar(const Instalacion& inst, const std::vector<std::string>& paginas) const {
        const std::string script = leer_archivo(script_de_sonda());
        if (script.empty()) return "no se encontró " + script_de_sonda().string();
        try {
            for (const auto& p : paginas) {
                const fs::path archivo = inst.recursos / "web" / archivos_de_pagina().at(p);
                fs::create_directories(archivo.parent_path());
                escribir(archivo, R"(<!doctype html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="sonda" content=")" + direccion() + R"(">
<title>Sonda</title>
</head>
<body>
<script src="sonda.js"></script>
</body>
</html>
)");
                escribir(archivo.parent_path() / "sonda.js", script);
            }
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // Adds the probe to the real page of the installation, which keeps
    // everything else it does.
    std::string inyectar(const Instalacion& inst, const std::string& pagina) const {
        const fs::path archivo = inst.recursos / "web" / archivos_de_pagina().at(pagina);
        std::string html = leer_archivo(archivo);
        const std::string script = leer_archivo(script_de_sonda());
        const auto cabeza = html.find("<head>"), cuerpo = html.rfind("</body>");
        if (script.empty() || cabeza == std::string::npos || cuerpo == std::string::npos)
            return "no se pudo poner la sonda en " + archivo.string();
        html.insert(cuerpo, "<script src=\"sonda.js\"></script>\n");
        html.insert(cabeza + 6, "\n<meta name=\"sonda\" content=\"" + direccion() + "\">");
        try {
            escribir(archivo, html);
            escribir(archivo.parent_path() / "sonda.js", script);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // Queues an order for the page; its id.
    long ordenar(const std::string& pagina, Json orden) {
        std::lock_guard l(m_);
        orden["id"] = ++ultima_orden_;
        ordenes_[pagina].push_back(std::move(orden));
        cv_.notify_all();
        return ultima_orden_;
    }

    // The page's report on order `id`, once it came: its "instancia" (one
    // per document) and its "resultados".
    std::optional<Json> informe_de(long id, std::chrono::milliseconds limite = LIMITE) {
        return esperar([&](const Json& j) { return j.value("tipo", "") == "resultados" && j.value("orden", 0L) == id; },
                       limite);
    }

    // Calls {cmd, args} in order from the page; the report has one outcome
    // each: {"ok": true, "valor": …} or {"ok": false, "error": "…"}.
    std::optional<Json> llamar(const std::string& pagina, const Json& llamadas,
                               std::chrono::milliseconds limite = LIMITE) {
        return informe_de(ordenar(pagina, {{"tipo", "llamadas"}, {"llamadas", llamadas}}), limite);
    }

    // The first report since the start that `pred` accepts.
    std::optional<Json> esperar(const std::function<bool(const Json&)>& pred, std::chrono::milliseconds limite) {
        std::unique_lock l(m_);
        std::optional<Json> r;
        cv_.wait_for(l, limite, [&] {
            for (const auto& j : informes_)
                if (pred(j)) {
                    r = j;
                    return true;
                }
            return false;
        });
        return r;
    }

    // Load reports of the page, in order.
    std::vector<Json> cargas(const std::string& pagina) {
        std::lock_guard l(m_);
        std::vector<Json> v;
        for (const auto& j : informes_)
            if (j.value("tipo", "") == "carga" && j.value("pagina", "") == pagina) v.push_back(j);
        return v;
    }

    std::optional<Json> esperar_carga(const std::string& pagina, std::chrono::milliseconds limite = LIMITE) {
        return esperar([&](const Json& j) { return j.value("tipo", "") == "carga" && j.value("pagina", "") == pagina; },
                       limite);
    }

    // The load of the page at exactly `href`.
    std::optional<Json> esperar_carga_en(const std::string& href, std::chrono::milliseconds limite = LIMITE) {
        return esperar([&](const Json& j) { return j.value("tipo", "") == "carga" && j.value("href", "") == href; },
                       limite);
    }

    static fs::path script_de_sonda() {
        if (const char* d = std::getenv("VANTOREL_TEST_DIR"); d && *d)
            return fs::path(d) / "support" / "e2e" / "sonda" / "sonda.js";
#ifdef VANTOREL_TESTS_DIR
        return fs::path(VANTOREL_TESTS_DIR) / "support" / "e2e" / "sonda" / "sonda.js";
#else
        return {};
#endif
    }

private:
    // How long an ask for orders is held when there is none.
    static constexpr auto ESPERA_DE_ORDEN = 500ms;

    static void escribir(const fs::path& archivo, const std::string& texto) {
        std::ofstream out(archivo, std::ios::binary | std::ios::trunc);
        out << texto;
        if (!out) throw std::runtime_error("no se pudo escribir " + archivo.string());
    }

    static prueba::ServidorPrueba::Respuesta enviar(int estado, const std::string& cuerpo) {
        prueba::ServidorPrueba::Respuesta r;
        r.estado = estado;
        r.cuerpo = cuerpo;
        r.tipo = "application/json";
        r.cabeceras =
            "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST"
            "\r\nAccess-Control-Allow-Headers: Content-Type\r\nCache-Control: no-store\r\n";
        return r;
    }

    prueba::ServidorPrueba::Respuesta atender(const prueba::ServidorPrueba::Pedido& p) {
        // A request cut short gets no answer.
        if (p.metodo.empty()) return prueba::ServidorPrueba::Respuesta::tal_cual("");
        if (p.metodo == "OPTIONS") return enviar(204, "");
        if (p.metodo == "POST" && p.ruta == "/informe") {
            auto j = Json::parse(p.cuerpo, nullptr, false);
            if (j.is_discarded() || !j.is_object()) return enviar(404, "");
            {
                std::lock_guard l(m_);
                informes_.push_back(std::move(j));
            }
            cv_.notify_all();
            return enviar(204, "");
        }
        if (p.metodo == "GET" && p.ruta == "/orden") {
            const std::string pagina = p.parametro("pagina");
            std::unique_lock l(m_);
            auto& cola = ordenes_[pagina];
            cv_.wait_for(l, ESPERA_DE_ORDEN, [&] { return parar_ || !cola.empty(); });
            if (cola.empty()) return enviar(204, "");
            Json orden = std::move(cola.front());
            cola.pop_front();
            return enviar(200, orden.dump());
        }
        return enviar(404, "");
    }

    std::string error_;
    std::mutex m_;
    std::condition_variable cv_;
    bool parar_ = false;
    long ultima_orden_ = 0;
    std::map<std::string, std::deque<Json>> ordenes_;
    std::vector<Json> informes_;
    std::unique_ptr<prueba::ServidorPrueba> servidor_;  // last: its handler uses the members above
};

}  // namespace vantorel::e2e

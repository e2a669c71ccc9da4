// Chaos against the real launcher and its real services, for a bounded time
// and from a seed that can be replayed: services killed at random, alone, all
// at once and in bursts until the restart policy gives up on them; a shortcut
// list that turns to garbage and back; and a quit that finds the first
// service deaf to the polite command. Everything is judged from the outside,
// by the launcher's log and /proc.
//
// VANTOREL_CAOS_SEGUNDOS sets the length (default 600 s; CTest sets a
// shorter VANTOREL_CAOS_SEGUNDOS_POR_DEFECTO), VANTOREL_CAOS_SEMILLA replays
// a run's choices (the launcher's own timing still varies).
#include "support/e2e/bitacora.hpp"
#include "support/e2e/escenario.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <random>
#include <set>

using namespace vantorel::e2e;

namespace {

using Json = nlohmann::json;

struct Servicio {
    std::string clave, script;
};
const std::vector<Servicio> SERVICIOS{
    {"nucleo", "nucleo.js"}, {"perfiles", "gestorPerfiles.js"}, {"remoto", "replicadorRemoto.js"}};

constexpr auto ESPERA = 60s;         // bound of every wait for the launcher
constexpr auto PASO = 100ms;         // between two looks at the log and /proc
constexpr auto ZOMBI_TOLERADO = 5s;  // an ended child the launcher has not reaped yet
constexpr long HOLGURA_RSS_KIB = 20 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool BAJO_ASAN = true;
#else
constexpr bool BAJO_ASAN = false;
#endif
// A key the chaos does not mean to exhaust is killed only while this test has
// seen at most this many of its restarts granted within the last
// VENTANA_PRUDENTE: the policy (five in 120 s) can then never refuse it.
constexpr std::size_t REINICIOS_PRUDENTES = 3;
constexpr auto VENTANA_PRUDENTE = 130s;

std::optional<unsigned long long> numero_de_entorno(const char* nombre) {
    const char* v = std::getenv(nombre);
    if (!v || !*v) return std::nullopt;
    char* fin = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v, &fin, 10);
    if (errno != 0 || *fin != '\0') return std::nullopt;
    return n;
}

std::vector<std::string> claves() {
    std::vector<std::string> v;
    for (const auto& s : SERVICIOS) v.push_back(s.clave);
    return v;
}

std::string mib(long kib) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f MiB", static_cast<double>(kib) / 1024.0);
    return t;
}

long rss_kib(pid_t pid) {
    for (const auto& l : separar(leer_archivo("/proc/" + std::to_string(pid) + "/status"), '\n'))
        if (l.starts_with("VmRSS:")) return std::atol(l.c_str() + 6);
    return 0;
}

struct HijoVisto {
    pid_t pid = 0;
    char estado = '?';
    std::string script;  // file name of the first argument
};

std::vector<HijoVisto> hijos_vistos(pid_t padre) {
    std::vector<HijoVisto> v;
    for (pid_t p : todos_los_procesos()) {
        auto c = campos_stat(p);
        if (c.size() < 2 || c[1] != std::to_string(padre)) continue;
        auto argv = separar(leer_archivo("/proc/" + std::to_string(p) + "/cmdline"), '\0');
        v.push_back({p, c[0].empty() ? '?' : c[0][0], argv.size() > 1 ? fs::path(argv[1]).filename().string() : ""});
    }
    return v;
}

// xdotool with the test's display; true when it ran and exited 0.
bool pulsar(const std::string& teclas) {
    Hijo h = Hijo::lanzar({"/usr/bin/xdotool", "key", teclas}, entorno_propio());
    return h.lanzado() && salio_con(h.esperar(30s), 0);
}

struct Atajo {
    std::string texto, ruta, teclas;
};

enum class Basura { Bytes, SinLista, Cortada, Grande, EntradasMalas };

const char* nombre_basura(Basura b) {
    switch (b) {
        case Basura::Bytes:
            return "bytes al azar";
        case Basura::SinLista:
            return "JSON sin lista";
        case Basura::Cortada:
            return "JSON cortado";
        case Basura::Grande:
            return "más de 64 KiB";
        case Basura::EntradasMalas:
            return "entradas malas";
    }
    return "?";
}

class Caos {
public:
    Caos(const Instalacion& inst, Pantalla& x, Hijo& lanzador, EnMarcha& r, std::uint64_t semilla)
        : inst_(inst), x_(x), lanzador_(lanzador), r_(r), azar_(semilla), bitacora_(inst.log()), vidas_(claves()) {
        std::string letras = "abcdefghijklmnopqrstuvwxyz";
        std::shuffle(letras.begin(), letras.end(), azar_);
        letras_ = letras;
        for (const auto& s : SERVICIOS) afuera_[s.clave];
    }

    void correr(std::chrono::seconds duracion) {
        const auto inicio = Reloj::now(), fin = inicio + duracion;
        const auto calentamiento = inicio + std::max<std::chrono::seconds>(20s, duracion / 10);

        ASSERT_NO_FATAL_FAILURE(primer_atajo());
        ASSERT_NO_FATAL_FAILURE(asentar());

        // The two keys to exhaust, each at its own moment of the run.
        std::vector<std::string> agotar{"perfiles", "remoto"};
        std::shuffle(agotar.begin(), agotar.end(), azar_);
        std::vector<std::pair<Reloj::time_point, std::string>> rafagas;
        for (std::size_t i = 0; i < agotar.size(); ++i) {
            double desde = i == 0 ? 0.15 : 0.55;
            double f = std::uniform_real_distribution<double>(desde, desde + 0.3)(azar_);
            rafagas.emplace_back(inicio + std::chrono::duration_cast<Reloj::duration>(duracion * f), agotar[i]);
        }

        while (Reloj::now() < fin) {
            // The chaos' own rhythm; every look in between checks the children.
            vigilar_durante(std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 6000)(azar_)));
            ASSERT_FALSE(terminado_) << "el lanzador terminó en pleno caos: " << describir_estado(lanzador_.estado())
                                     << "\n"
                                     << bitacora_.cola(60);
            if (!rss_calentado_ && Reloj::now() >= calentamiento) {
                ASSERT_NO_FATAL_FAILURE(asentar());
                rss_calentado_ = rss_kib(lanzador_.pid());
            }
            if (!rafagas.empty() && Reloj::now() >= rafagas.front().first) {
                ASSERT_NO_FATAL_FAILURE(agotar_clave(rafagas.front().second));
                rafagas.erase(rafagas.begin());
                continue;
            }
            switch (std::discrete_distribution<int>({45, 10, 10, 25, 10})(azar_)) {
                case 0:
                    matar_uno();
                    break;
                case 1:
                    ASSERT_NO_FATAL_FAILURE(matar_todos());
                    break;
                case 2:
                    rafaga_nucleo();
                    break;
                case 3:
                    ASSERT_NO_FATAL_FAILURE(basura());
                    break;
                default:
                    ASSERT_NO_FATAL_FAILURE(revisar());
                    break;
            }
            ASSERT_FALSE(terminado_) << "el lanzador terminó en pleno caos: " << describir_estado(lanzador_.estado())
                                     << "\n"
                                     << bitacora_.cola(60);
        }
        for (const auto& [_, clave] : rafagas) ASSERT_NO_FATAL_FAILURE(agotar_clave(clave));
        // However short the run, the list went bad at least once.
        if (episodios_basura_ == 0) {
            ASSERT_NO_FATAL_FAILURE(basura());
        }
        ASSERT_NO_FATAL_FAILURE(asentar());
        if (!rss_calentado_) rss_calentado_ = rss_kib(lanzador_.pid());
    }

    // Quits through the main window while the first service ignores
    // "apagarTodo": the port wait runs out and the handles stop the rest.
    void salir() {
        ASSERT_NO_FATAL_FAILURE(revisar());
        ASSERT_EQ(vidas_.de("nucleo").fase, Fase::Corriendo);
        ASSERT_TRUE(esperar([] { return puerto_acepta(PUERTO_NUCLEO); })) << "el núcleo no escucha antes de salir";
        rss_final_ = rss_kib(lanzador_.pid());
        for (const auto& [clave, pids] : afuera_) rss_final_clave_[clave] = pids.empty() ? 0 : rss_kib(pids.front());
        std::vector<pid_t> al_salir;
        for (const auto& h : hijos_vistos(lanzador_.pid())) al_salir.push_back(h.pid);
        std::map<std::string, pid_t> corriendo;
        for (const auto& [clave, v] : vidas_.vidas())
            if (v.fase == Fase::Corriendo) corriendo[clave] = v.pid;

        x_.pedir_cierre(r_.principal);
        // 73 probes of the port 300 ms apart, then the handles and the registry.
        esperar([&] { return terminado_; }, 120s);
        ASSERT_TRUE(terminado_) << "el lanzador no terminó al salir\n" << bitacora_.cola(60);
        bitacora_.leer();
        vidas_.seguir(bitacora_);
        EXPECT_TRUE(salio_con(lanzador_.estado(), 0)) << describir_estado(lanzador_.estado());

        auto hay = [&](auto pred) { return bitacora_.cuantas(pred) > 0; };
        EXPECT_TRUE(hay(mensaje_igual("[nucleo] apagarTodo ignorado: este núcleo de prueba no se apaga solo.")))
            << "el núcleo no recibió apagarTodo\n"
            << bitacora_.cola(40);
        EXPECT_FALSE(hay(mensaje_empieza("[nucleo] Se recibió apagarTodo")));
        EXPECT_FALSE(hay(mensaje_empieza("Los sidecars no terminaron a tiempo")))
            << "la terminación por los handles no alcanzó\n"
            << bitacora_.cola(40);
        for (const auto& [clave, pid] : corriendo)
            EXPECT_EQ(vidas_.de(clave).fase, Fase::Cerrada)
                << clave << " (pid " << pid << ") no terminó por la salida\n"
                << bitacora_.cola(40);

        // No orphan: nothing that carries this installation's data folder,
        // nothing in the groups of the services that ran at the end, no child
        // of the launcher.
        const std::string marca = "TOLVEXAR_DATOS=" + inst_.carpeta_datos().string();
        auto huerfanos = [&] {
            std::vector<std::string> v;
            for (pid_t p : todos_los_procesos()) {
                if (p == getpid() || !vivo(p)) continue;
                auto c = campos_stat(p);
                bool de_un_grupo = false;
                for (const auto& [_, grupo] : corriendo) de_un_grupo |= c.size() > 2 && c[2] == std::to_string(grupo);
                auto entorno = separar(leer_archivo("/proc/" + std::to_string(p) + "/environ"), '\0');
                bool del_entorno = std::find(entorno.begin(), entorno.end(), marca) != entorno.end();
                if (de_un_grupo || del_entorno) {
                    auto cmd = leer_archivo("/proc/" + std::to_string(p) + "/cmdline");
                    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
                    v.push_back(std::to_string(p) + " " + cmd);
                }
            }
            for (pid_t p : vivos(al_salir)) v.push_back(std::to_string(p) + " (hijo del lanzador)");
            return v;
        };
        EXPECT_TRUE(esperar_que([&] { return huerfanos().empty(); }, ESPERA)) << "quedaron huérfanos:\n"
                                                                              << ::testing::PrintToString(huerfanos());
        EXPECT_FALSE(puerto_acepta(PUERTO_NUCLEO));
        EXPECT_FALSE(puerto_acepta(PUERTO_PERFILES));
    }

    // The log's account of the whole run against the restart policy and
    // against what this test did.
    void comprobar() {
        for (const auto& a : vidas_.anomalias()) ADD_FAILURE() << "línea fuera de lugar: " << a;
        for (const auto& [clave, v] : vidas_.vidas()) {
            // The log stamps whole seconds: one second of slack each way.
            for (std::size_t j = 0; j < v.decisiones.size(); ++j) {
                std::size_t antes_118 = 0, antes_121 = 0;
                for (std::size_t i = 0; i < j; ++i) {
                    if (!v.decisiones[i].concedida) continue;
                    long d = v.decisiones[j].segundo - v.decisiones[i].segundo;
                    antes_118 += d <= 118 ? 1 : 0;
                    antes_121 += d <= 121 ? 1 : 0;
                }
                if (v.decisiones[j].concedida)
                    EXPECT_LE(antes_118, 4u) << clave << ": un sexto reinicio dentro de 120 s (decisión " << j << ")";
                else
                    EXPECT_GE(antes_121, 5u)
                        << clave << ": rechazado sin cinco reinicios en 120 s (decisión " << j << ")";
            }
            const bool agotada = agotadas_.count(clave) > 0;
            EXPECT_EQ(v.rechazadas(), agotada ? 1u : 0u) << clave;
            for (const auto& [pid, codigo] : v.salidas) {
                EXPECT_TRUE(matados_.count(pid))
                    << clave << " (pid " << pid << ") terminó solo sin que lo mataran: " << codigo;
                EXPECT_EQ(codigo, "None") << clave << " (pid " << pid << ") murió por SIGKILL: no hay código";
            }
        }
        for (pid_t p : matados_) {
            bool registrada = false;
            for (const auto& [_, v] : vidas_.vidas()) registrada |= v.salidas.count(p) > 0;
            EXPECT_TRUE(registrada) << "la muerte del pid " << p << " no llegó al log";
        }
        // Under AddressSanitizer freed memory waits in its quarantine (up to
        // 256 MiB), so the resident size says nothing of leaks there; its leak
        // check at the launcher's exit does that job instead.
        if (!BAJO_ASAN) {
            EXPECT_LE(rss_final_, rss_calentado_ + HOLGURA_RSS_KIB)
                << "la memoria del lanzador creció: " << mib(rss_calentado_) << " → " << mib(rss_final_);
        }
    }

    void informar(std::uint64_t semilla, std::chrono::seconds duracion) const {
        std::cout << "caos: semilla " << semilla << ", " << duracion.count() << " s; " << rafagas_ << " ráfagas, "
                  << episodios_basura_ << " episodios de basura, " << pulsaciones_ << " pulsaciones, "
                  << zombis_pasajeros_ << " zombis pasajeros (< " << std::chrono::seconds(ZOMBI_TOLERADO).count()
                  << " s)\n";
        std::cout << "caos: lanzador RSS tras el calentamiento " << mib(rss_calentado_) << ", pico "
                  << mib(rss_pico_lanzador_) << ", final " << mib(rss_final_) << "\n";
        for (const auto& s : SERVICIOS) {
            const auto& v = vidas_.de(s.clave);
            auto pico = rss_pico_clave_.count(s.clave) ? rss_pico_clave_.at(s.clave) : 0;
            auto final = rss_final_clave_.count(s.clave) ? rss_final_clave_.at(s.clave) : 0;
            auto muertes = muertes_.count(s.clave) ? muertes_.at(s.clave) : 0;
            std::cout << "caos: " << s.clave << ": " << muertes << " muertes; reinicios concedidos " << v.concedidas()
                      << ", rechazados " << v.rechazadas() << "; RSS pico " << mib(pico) << ", final "
                      << (final ? mib(final) : std::string("— (no corría)")) << "\n";
        }
        std::cout << std::flush;
    }

private:
    // One look: the log, the launcher's children, their memory.
    void mirar() {
        bitacora_.leer();
        vidas_.seguir(bitacora_);
        if (terminado_ || lanzador_.termino()) {
            terminado_ = true;
            return;
        }
        const auto ahora = Reloj::now();
        afuera_.clear();
        std::set<pid_t> zombis;
        for (const auto& h : hijos_vistos(lanzador_.pid())) {
            if (h.estado == 'Z' || h.estado == 'X') {
                zombis.insert(h.pid);
                auto [it, nuevo] = zombis_.try_emplace(h.pid, ahora);
                zombis_pasajeros_ += nuevo ? 1 : 0;
                if (ahora - it->second > ZOMBI_TOLERADO && zombis_avisados_.insert(h.pid).second)
                    ADD_FAILURE() << "hijo zombi del lanzador por más de "
                                  << std::chrono::seconds(ZOMBI_TOLERADO).count() << " s: pid " << h.pid << " "
                                  << h.script;
                continue;
            }
            for (const auto& s : SERVICIOS) {
                if (h.script != s.script) continue;
                afuera_[s.clave].push_back(h.pid);
                auto& pico = rss_pico_clave_[s.clave];
                pico = std::max(pico, rss_kib(h.pid));
            }
        }
        std::erase_if(zombis_, [&](const auto& z) { return !zombis.count(z.first); });
        for (const auto& s : SERVICIOS) afuera_[s.clave];
        rss_pico_lanzador_ = std::max(rss_pico_lanzador_, rss_kib(lanzador_.pid()));
    }

    // Looks every PASO until `pred` holds, the launcher ends, or `limite`.
    template <class P>
    bool esperar(P pred, std::chrono::milliseconds limite = ESPERA) {
        const auto fin = Reloj::now() + limite;
        for (;;) {
            mirar();
            if (pred()) return true;
            if (terminado_ || Reloj::now() >= fin) return false;
            std::this_thread::sleep_for(PASO);
        }
    }

    void vigilar_durante(std::chrono::milliseconds t) {
        esperar([] { return false; }, t);
    }

    // The launcher's registry, as its log tells it, against its children:
    // a running key has exactly its logged process, a refused one none.
    bool coincide() const {
        for (const auto& [clave, v] : vidas_.vidas()) {
            const auto& pids = afuera_.at(clave);
            if (v.fase == Fase::Corriendo && pids != std::vector<pid_t>{v.pid}) return false;
            if (v.fase == Fase::Rechazada && !pids.empty()) return false;
        }
        return true;
    }

    std::string describir_afuera() const {
        std::string t = "hijos del lanzador:";
        for (const auto& [clave, pids] : afuera_) t += " " + clave + "=" + ::testing::PrintToString(pids);
        return t + "\n";
    }

    // Waits until nothing is pending and checks the registry against the
    // children; no zombie is allowed at such a moment.
    void asentar() {
        bool quietas = esperar([&] { return vidas_.quietas() && coincide(); });
        ASSERT_FALSE(terminado_) << "el lanzador terminó: " << describir_estado(lanzador_.estado()) << "\n"
                                 << bitacora_.cola(60);
        ASSERT_TRUE(quietas) << "el registro del lanzador no coincide con sus hijos\n"
                             << vidas_.describir() << describir_afuera() << bitacora_.cola(40);
        EXPECT_TRUE(zombis_.empty()) << "zombis con todo quieto: " << zombis_.size();
    }

    bool se_puede_matar(const std::string& clave) const {
        if (clave == agotando_) return true;
        return vidas_.de(clave).concedidas_vistas_desde(Reloj::now() - VENTANA_PRUDENTE) <= REINICIOS_PRUDENTES;
    }

    // Running keys that may be killed now, each with its process as seen
    // from the outside.
    std::vector<std::pair<std::string, pid_t>> candidatas() const {
        std::vector<std::pair<std::string, pid_t>> v;
        for (const auto& [clave, vida] : vidas_.vidas()) {
            const auto& pids = afuera_.at(clave);
            if (vida.fase == Fase::Corriendo && pids.size() == 1 && pids[0] == vida.pid && se_puede_matar(clave))
                v.emplace_back(clave, pids[0]);
        }
        return v;
    }

    void matar(const std::string& clave, pid_t pid) {
        ::kill(pid, SIGKILL);
        matados_.insert(pid);
        ++muertes_[clave];
    }

    bool esperar_muerte(const std::string& clave, pid_t pid) {
        bool vista = esperar([&] { return vidas_.de(clave).salidas.count(pid) > 0; });
        EXPECT_TRUE(vista || terminado_) << "no se registró la muerte de " << clave << " (pid " << pid << ")\n"
                                         << bitacora_.cola(30);
        return vista;
    }

    void matar_uno() {
        auto v = candidatas();
        if (v.empty()) return;
        auto [clave, pid] = v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(azar_)];
        matar(clave, pid);
        esperar_muerte(clave, pid);
    }

    void matar_todos() {
        ASSERT_NO_FATAL_FAILURE(asentar());
        auto v = candidatas();
        for (const auto& [clave, pid] : v) matar(clave, pid);
        for (const auto& [clave, pid] : v) esperar_muerte(clave, pid);
    }

    // Kills `clave` again as soon as a new process of it shows, `veces` times
    // or, when `hasta_rechazo`, until the launcher refuses to restart it.
    void rafaga(const std::string& clave, int veces, bool hasta_rechazo) {
        ++rafagas_;
        for (int i = 0; i < veces; ++i) {
            pid_t pid = 0;
            bool volvio = esperar([&] {
                if (vidas_.de(clave).fase == Fase::Rechazada) return true;
                const auto& pids = afuera_.at(clave);
                if (pids.size() != 1 || matados_.count(pids[0])) return false;
                pid = pids[0];
                return true;
            });
            if (vidas_.de(clave).fase == Fase::Rechazada || terminado_) return;
            EXPECT_TRUE(volvio) << clave << " no volvió\n" << vidas_.describir() << bitacora_.cola(30);
            if (!volvio || (!hasta_rechazo && !se_puede_matar(clave))) return;
            matar(clave, pid);
            if (!esperar_muerte(clave, pid)) return;
        }
    }

    void rafaga_nucleo() { rafaga("nucleo", std::uniform_int_distribution<int>(2, 4)(azar_), false); }

    // Five restarts within 120 s at most: a few more kills in a row than
    // that reach the refusal whatever came before.
    void agotar_clave(const std::string& clave) {
        ASSERT_NO_FATAL_FAILURE(asentar());
        agotando_ = clave;
        rafaga(clave, 8, true);
        agotando_.clear();
        agotadas_.insert(clave);
        EXPECT_TRUE(esperar([&] { return vidas_.de(clave).fase == Fase::Rechazada; }))
            << clave << ": el lanzador no dejó de reiniciarlo\n"
            << vidas_.describir() << bitacora_.cola(40);
        ASSERT_NO_FATAL_FAILURE(asentar());
    }

    void revisar() {
        ASSERT_NO_FATAL_FAILURE(asentar());
        EXPECT_TRUE(x_.existe(r_.principal)) << "la ventana principal ya no está";
    }

    // --- The shortcut list ---------------------------------------------------

    fs::path archivo_atajos() const { return inst_.carpeta_datos() / "atajos.json"; }

    // Replaced in one step: the server never reads half a file by accident.
    void escribir_atajos(const std::string& contenido) const {
        const fs::path temporal = archivo_atajos().string() + ".nuevo";
        {
            std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
            f << contenido;
        }
        fs::rename(temporal, archivo_atajos());
    }

    std::size_t cuantas_empiezan(const std::string& texto) const { return bitacora_.cuantas(mensaje_empieza(texto)); }

    // The example list's key, registered at start.
    void primer_atajo() {
        Atajo ejemplo{"Ctrl+Shift+K", "/widgets/sonido-prueba", "ctrl+shift+k"};
        const std::string ok = "Tecla rápida de los widgets: " + ejemplo.texto + " \u2192 " + ejemplo.ruta;
        const std::string mal = "No se pudo registrar la tecla rápida " + ejemplo.texto + ":";
        ASSERT_TRUE(esperar([&] { return cuantas_empiezan(ok) + cuantas_empiezan(mal) > 0; }))
            << "el lanzador no leyó la lista de ejemplo\n"
            << bitacora_.cola(40);
        if (cuantas_empiezan(ok) > 0)
            vigente_ = ejemplo;
        else
            std::cout << "caos: la tecla del ejemplo no se pudo tomar; no se pulsan teclas\n";
    }

    Atajo atajo_nuevo() {
        char l = letras_[siguiente_letra_++ % letras_.size()];
        return {std::string("Ctrl+Alt+") + static_cast<char>(l - 'a' + 'A'), std::string("/widgets/caos-") + l,
                std::string("ctrl+alt+") + l};
    }

    std::string lista(const Atajo& a) const {
        return Json{{"atajos", Json::array({{{"atajo", a.texto}, {"ruta", a.ruta}}})}}.dump();
    }

    // What the garbage is, and the log line that proves it was read: the
    // server's notice of a bad file, or the launcher's warning about the one
    // entry of a list of junk that gets as far as the parser.
    std::pair<std::string, std::string> fabricar(Basura b) {
        auto al_azar = [&](int a, int z) { return std::uniform_int_distribution<int>(a, z)(azar_); };
        const std::string aviso_servidor = "[nucleo] La lista de atajos ";
        switch (b) {
            case Basura::Bytes: {
                std::string t(static_cast<std::size_t>(al_azar(1, 2048)), '\0');
                for (char& c : t) c = static_cast<char>(al_azar(0, 255));
                t[0] = static_cast<char>(0xff);  // never JSON, never UTF-8
                return {t, aviso_servidor};
            }
            case Basura::SinLista: {
                static const std::vector<std::string> v{
                    "[]",
                    "{}",
                    "null",
                    "42",
                    "\"atajos\"",
                    R"({"atajos":{}})",
                    R"({"atajos":"Ctrl+Shift+K"})",
                    R"({"Atajos":[{"atajo":"Ctrl+Alt+Z","ruta":"/widgets/caos-z"}]})"};
                return {v[static_cast<std::size_t>(al_azar(0, static_cast<int>(v.size()) - 1))], aviso_servidor};
            }
            case Basura::Cortada: {
                std::string t = lista(atajo_nuevo());
                return {t.substr(0, static_cast<std::size_t>(al_azar(1, static_cast<int>(t.size()) - 1))),
                        aviso_servidor};
            }
            case Basura::Grande:
                // The launcher keeps 64 KiB of an answer: this one is cut short.
                return {Json{{"relleno", std::string(70000, 'x')}}.dump(), aviso_servidor};
            case Basura::EntradasMalas: {
                static const std::vector<std::string> invalidos{"Ctrl+K+Shift", "Ctrl+Shift", "Ctrl++K", "Hiper+K"};
                const std::string invalido = invalidos[static_cast<std::size_t>(al_azar(0, 3))];
                Json entradas =
                    Json::array({42,
                                 nullptr,
                                 "Ctrl+Alt+A",
                                 Json::array(),
                                 {{"atajo", 5}, {"ruta", "/widgets/caos-a"}},
                                 {{"atajo", "Ctrl+Alt+B"}},
                                 {{"atajo", "Ctrl+Alt+C"}, {"ruta", "/widgets/Mayus"}},
                                 {{"atajo", "Ctrl+Alt+D"}, {"ruta", "/widgets/con_guion"}},
                                 {{"atajo", "Ctrl+Alt+E"}, {"ruta", "/widgets2/caos"}},
                                 {{"atajo", "Ctrl+Alt+F"}, {"ruta", "/widgets/" + std::string(72, 'f')}},
                                 {{"atajo", "Ctrl+Alt+" + std::string(32, 'G')}, {"ruta", "/widgets/caos-largo"}},
                                 {{"atajo", ""}, {"ruta", "/widgets/caos-vacio"}},
                                 {{"atajo", "Ctrl+Alt+H"}, {"ruta", "/widgets/caos?h=1"}},
                                 {{"atajo", invalido}, {"ruta", "/widgets/caos-malo"}}});
                return {Json{{"atajos", entradas}, {"otro", {{"basura", true}}}}.dump(),
                        "Tecla rápida inválida (" + invalido + "): "};
            }
        }
        return {};
    }

    // The list turns to garbage and back. While it is garbage the launcher
    // keeps what it had (its key still reaches the server, which now refuses
    // it) and registers nothing; once it is valid again a fresh key is
    // registered and reaches the server.
    void basura() {
        ASSERT_NO_FATAL_FAILURE(asentar());
        ASSERT_TRUE(esperar([] { return puerto_acepta(PUERTO_NUCLEO); })) << "el núcleo no escucha";
        ++episodios_basura_;
        const auto tipo = static_cast<Basura>(std::uniform_int_distribution<int>(0, 4)(azar_));
        auto [contenido, prueba] = fabricar(tipo);
        const std::size_t desde = bitacora_.lineas().size();
        const std::size_t pruebas = cuantas_empiezan(prueba);
        escribir_atajos(contenido);
        EXPECT_TRUE(esperar([&] { return cuantas_empiezan(prueba) > pruebas; }))
            << "nadie leyó la lista de " << nombre_basura(tipo) << "\n"
            << bitacora_.cola(30);

        if (vigente_ && tipo != Basura::EntradasMalas) {
            const std::string sin_respuesta =
                "Tecla rápida de los widgets (" + vigente_->ruta + "): el motor no respondió";
            const std::size_t antes = cuantas_empiezan(sin_respuesta);
            ++pulsaciones_;
            EXPECT_TRUE(pulsar(vigente_->teclas));
            EXPECT_TRUE(esperar([&] { return cuantas_empiezan(sin_respuesta) > antes; }))
                << vigente_->texto << " dejó de funcionar con la lista de " << nombre_basura(tipo) << "\n"
                << bitacora_.cola(30);
        }

        const Atajo nuevo = atajo_nuevo();
        const std::string ok = "Tecla rápida de los widgets: " + nuevo.texto + " \u2192 " + nuevo.ruta;
        const std::string mal = "No se pudo registrar la tecla rápida " + nuevo.texto + ":";
        const std::size_t ok_antes = cuantas_empiezan(ok), mal_antes = cuantas_empiezan(mal);
        const std::size_t hasta = bitacora_.lineas().size();
        escribir_atajos(lista(nuevo));
        bool leida = esperar([&] { return cuantas_empiezan(ok) > ok_antes || cuantas_empiezan(mal) > mal_antes; });
        EXPECT_TRUE(leida) << "la lista válida no se leyó después de " << nombre_basura(tipo) << "\n"
                           << bitacora_.cola(30);

        // Nothing of the garbage was taken as a shortcut.
        for (std::size_t i = desde; i < hasta; ++i) {
            const auto& m = bitacora_.lineas()[i].l.mensaje;
            bool registro = m.starts_with("Tecla rápida de los widgets: ") ||
                            m.starts_with("No se pudo registrar la tecla rápida ") ||
                            (m.starts_with("Tecla rápida inválida (") && !m.starts_with(prueba));
            EXPECT_FALSE(registro) << "de la lista de " << nombre_basura(tipo) << ": " << m;
        }

        vigente_.reset();
        if (!leida || cuantas_empiezan(ok) == ok_antes) return;
        vigente_ = nuevo;
        const std::string llegada = "[nucleo] Atajo " + nuevo.ruta + ": pulsación ";
        const std::size_t antes = cuantas_empiezan(llegada);
        ++pulsaciones_;
        EXPECT_TRUE(pulsar(nuevo.teclas));
        EXPECT_TRUE(esperar([&] { return cuantas_empiezan(llegada) > antes; }))
            << nuevo.texto << " no llegó al servidor\n"
            << bitacora_.cola(30);
    }

    const Instalacion& inst_;
    Pantalla& x_;
    Hijo& lanzador_;
    EnMarcha& r_;
    std::mt19937_64 azar_;
    Bitacora bitacora_;
    Vidas vidas_;
    bool terminado_ = false;

    std::map<std::string, std::vector<pid_t>> afuera_;  // clave → live children running its script
    std::map<pid_t, Reloj::time_point> zombis_;         // zombie child → first seen
    std::set<pid_t> zombis_avisados_;
    std::set<pid_t> matados_;
    std::string agotando_;
    std::set<std::string> agotadas_;

    std::string letras_;
    std::size_t siguiente_letra_ = 0;
    std::optional<Atajo> vigente_;

    long rss_calentado_ = 0, rss_final_ = 0, rss_pico_lanzador_ = 0;
    std::map<std::string, long> rss_pico_clave_, rss_final_clave_;
    std::map<std::string, std::size_t> muertes_;
    std::size_t rafagas_ = 0, episodios_basura_ = 0, pulsaciones_ = 0, zombis_pasajeros_ = 0;
};

// The installation's nucleo becomes the deaf wrapper around the real one.
std::string poner_nucleo_sordo(const Instalacion& inst) {
    const char* pruebas = std::getenv("VANTOREL_TEST_DIR");
    if (!pruebas || !*pruebas) return "VANTOREL_TEST_DIR no está definida";
    std::error_code ec;
    fs::rename(inst.recursos / "nucleo.js", inst.recursos / "nucleo_original.js", ec);
    if (!ec) fs::copy_file(fs::path(pruebas) / "support/e2e/nucleo_sordo.js", inst.recursos / "nucleo.js", ec);
    return ec ? ec.message() : std::string();
}

}  // namespace

TEST(Caos, ElLanzadorAguantaYSaleLimpio) {
    const std::chrono::seconds duracion(
        numero_de_entorno("VANTOREL_CAOS_SEGUNDOS")
            .value_or(numero_de_entorno("VANTOREL_CAOS_SEGUNDOS_POR_DEFECTO").value_or(600)));
    const std::uint64_t semilla = numero_de_entorno("VANTOREL_CAOS_SEMILLA").value_or(std::random_device{}());
    std::cout << "caos: " << duracion.count() << " s, semilla " << semilla << " (VANTOREL_CAOS_SEMILLA=" << semilla
              << " la repite)" << std::endl;

    Instalacion inst;
    ASSERT_NO_FATAL_FAILURE(preparar(inst));
    ASSERT_EQ(poner_nucleo_sordo(inst), "");
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    Hijo lanzador = inst.iniciar();
    EnMarcha r;
    ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));

    Caos caos(inst, x, lanzador, r, semilla);
    caos.correr(duracion);
    if (!::testing::Test::HasFatalFailure()) caos.salir();
    if (!::testing::Test::HasFatalFailure()) caos.comprobar();
    caos.informar(semilla, duracion);
}

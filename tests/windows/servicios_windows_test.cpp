// The services' life under Windows: the core's service module over the
// Windows facilities (child processes, forced kill, loopback TCP, known
// folders) with the Windows Node.js runtime beside the test; only the desktop
// shell is a fake.
#include "config/config.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "services/pedir_local.hpp"
#include "services/servicios.hpp"
#include "shell/carpetas.hpp"
#include "shell/texto.hpp"
#include "support/fakes.hpp"
#include "support/portatil.hpp"

#include "support/procesos_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <regex>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using vantorel::prueba::sigue_vivo;
using vantorel::prueba::termina_pronto;

namespace {

// Started hidden: a console of its own that has no window. Looked at from
// inside that console, which this test joins for a moment.
bool consola_sin_ventana(DWORD pid) {
    ::FreeConsole();
    if (!::AttachConsole(pid)) return false;
    DWORD procesos[8];
    bool oculta = ::GetConsoleWindow() == nullptr && ::GetConsoleProcessList(procesos, 8) == 2;
    ::FreeConsole();
    return oculta;
}

bool matar_desde_afuera(DWORD pid) {
    HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!h) return false;
    bool hecho = ::TerminateProcess(h, 1);
    ::CloseHandle(h);
    return hecho;
}

fs::path junto_al_test(const std::string& nombre) {
    std::wstring ruta(32768, L'\0');
    ruta.resize(::GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size())));
    return fs::path(ruta).parent_path() / nombre;
}

// The real facility; node.exe is the one beside the test unless a test says otherwise.
class ProcesosConNode : public ChildProcesses {
public:
    std::shared_ptr<ChildProcesses> real = windows_backend::crear_procesos();
    std::optional<std::string> node;
    // Handles of services under this key refuse to terminate, as when the
    // system denies it: only the forced kill can end them.
    std::string sin_cierre;
    Resultado<std::string> sidecar_path(std::string_view n) override {
        if (node) return *node;
        return real->sidecar_path(n);
    }
    Resultado<Spawned> spawn(const SpawnRequest& p) override {
        auto s = real->spawn(p);
        if (s && !sin_cierre.empty() && !p.args.empty() && p.args[0].ends_with(sin_cierre))
            s->handle = std::make_unique<HandleSinCierre>(std::move(s->handle));
        return s;
    }

private:
    class HandleSinCierre : public ChildHandle {
    public:
        explicit HandleSinCierre(std::unique_ptr<ChildHandle> real) : real_(std::move(real)) {}
        Resultado<void> write_stdin(std::string_view b) override { return real_->write_stdin(b); }
        Resultado<void> terminate() override { return fallo("Acceso denegado."); }
        std::uint32_t pid() const override { return real_->pid(); }

    private:
        std::unique_ptr<ChildHandle> real_;
    };
};

class TcpContado : public LoopbackTcp {
public:
    std::shared_ptr<LoopbackTcp> real = windows_backend::crear_tcp();
    std::atomic<int> sondeos_3210{0}, sondeos_3211{0};
    bool probe(std::uint16_t p) override {
        (p == 3210 ? sondeos_3210 : sondeos_3211)++;
        return real->probe(p);
    }
    Resultado<std::unique_ptr<LoopbackConnection>> connect(std::uint16_t p,
                                                           std::optional<std::chrono::milliseconds> t) override {
        return real->connect(p, t);
    }
};

struct ServiciosWindows : ::testing::Test {
    std::shared_ptr<CapturaLog> log = capturar_log();
    fs::path dir = carpeta_nueva("vantorel-servicios");
    Entorno e;
    std::shared_ptr<ProcesosConNode> procesos = std::make_shared<ProcesosConNode>();
    std::shared_ptr<TcpContado> tcp = std::make_shared<TcpContado>();
    App app = e.app();

    void SetUp() override {
        // The stand-in service, copied under the three script names.
        auto fuente = junto_al_test("servicios_de_prueba") / "servicio_de_prueba.js";
        ASSERT_TRUE(fs::exists(fuente)) << fuente;
        fs::create_directories(dir / "recursos");
        for (auto s : SERVICIOS) fs::copy_file(fuente, dir / "recursos" / std::string(s.script));
        e.ctx->plataforma.procesos = procesos;
        e.ctx->plataforma.tcp = tcp;
        e.ctx->plataforma.forzar = windows_backend::crear_forzar();
        e.ctx->plataforma.carpetas = windows_backend::crear_carpetas();
        e.shell->recursos = dir / "recursos";
        for (auto s : SERVICIOS) poner_entorno(("PRUEBA_" + fs::path(s.script).stem().string()).c_str(), "");
    }
    void TearDown() override {
        (void)esperar(app.runtime(), apagar_servicios(app));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void modo(const char* script, const char* m) { poner_entorno((std::string("PRUEBA_") + script).c_str(), m); }
    std::vector<DWORD> pids_en_lineas(const std::string& patron) {
        std::regex r(patron);
        std::vector<DWORD> v;
        for (auto& l : log->lineas()) {
            std::smatch m;
            if (std::regex_search(l, m, r))
                for (std::size_t i = 1; i < m.size(); ++i) v.push_back(std::stoul(m[i]));
        }
        return v;
    }
    std::vector<DWORD> iniciados(const std::string& clave) {
        return pids_en_lineas("Proceso " + clave + R"( iniciado \(pid (\d+)\)\.)");
    }
};

}  // namespace

// The installation's own services and node.exe: ready on both ports, the
// local client talks to the real server, a service killed from outside comes
// back, and "apagarTodo" takes them all down.
TEST_F(ServiciosWindows, LosServiciosDeLaInstalacionArrancanAtiendenYSeApagan) {
    e.shell->recursos = junto_al_test("");
    ASSERT_TRUE(fs::exists(junto_al_test("nucleo.js")));
    ASSERT_TRUE(fs::exists(junto_al_test("node.exe")));
    levantar_servicios(app);
    EXPECT_FALSE(log->contiene("no arrancaron a tiempo"));
    for (auto c : {"nucleo", "perfiles", "remoto"}) {
        ASSERT_EQ(iniciados(c).size(), 1u) << c;
        EXPECT_TRUE(consola_sin_ventana(iniciados(c)[0])) << c;
    }
    EXPECT_TRUE(tcp->real->probe(3210));
    EXPECT_TRUE(tcp->real->probe(3211));
    auto datos = carpeta_datos(app);
    ASSERT_TRUE(datos) << datos.error();
    EXPECT_TRUE(fs::is_directory(texto::ruta_de_utf8(*datos)));

    auto lista = pedir_local(*tcp->real, "GET", "/widgets/atajos");
    ASSERT_TRUE(lista);
    EXPECT_NE(lista->find("\"atajos\""), std::string::npos) << *lista;
    EXPECT_FALSE(pedir_local(*tcp->real, "GET", "/no/existe"));

    const DWORD perfiles = iniciados("perfiles").at(0);
    ASSERT_TRUE(matar_desde_afuera(perfiles));
    ASSERT_TRUE(log->esperar([&](auto&) { return iniciados("perfiles").size() == 2; }, 60s));
    EXPECT_EQ(log->contar("Se vuelve a iniciar el proceso perfiles."), 1);
    EXPECT_TRUE(log->contiene("El proceso perfiles (pid " + std::to_string(perfiles) + ") terminó solo"));
    EXPECT_TRUE(esperar_condicion([&] { return tcp->real->probe(3211); }, 30s));

    std::vector<DWORD> todos;
    for (auto c : {"nucleo", "perfiles", "remoto"})
        for (auto p : iniciados(c)) todos.push_back(p);
    const int antes = tcp->sondeos_3210;
    EXPECT_TRUE(esperar(app.runtime(), apagar_servicios(app)));
    // The core service closed its port on the command, well before the wait's end.
    EXPECT_LT(tcp->sondeos_3210 - antes, config::INTENTOS_CIERRE_PUERTO);
    EXPECT_TRUE(registro_vacio(app));
    EXPECT_FALSE(log->contiene("[WARN]"));
    for (auto p : todos) EXPECT_FALSE(sigue_vivo(p)) << p;
    EXPECT_FALSE(tcp->real->probe(3210));
    EXPECT_FALSE(tcp->real->probe(3211));
}

TEST_F(ServiciosWindows, CaidaEnBucleCincoReiniciosYRechazo) {
    modo("nucleo", "caer");
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    ASSERT_TRUE(log->esperar(
        [](auto& l) {
            return l.contar("El proceso nucleo se cayó 5 veces en 120 s: no se reinicia más. Cerrá y volvé a abrir Vantorel.") == 1;
        },
        120s));
    EXPECT_EQ(log->contar("[nucleo] hola"), 6);  // stderr, CR LF trimmed, info level
    EXPECT_TRUE(log->contiene("[INFO] [nucleo] hola"));
    std::regex salida(R"(\[ERROR\] El proceso nucleo \(pid \d+\) terminó solo \(código Some\(3\)\)\.)");
    int salidas = 0;
    for (auto& l : log->lineas()) salidas += std::regex_search(l, salida);
    EXPECT_EQ(salidas, 6);
    EXPECT_EQ(log->contar("Se vuelve a iniciar el proceso nucleo."), 5);
    EXPECT_EQ(iniciados("nucleo").size(), 6u);
    EXPECT_TRUE(registro_vacio(app));
    auto datos = carpeta_datos(app), logs = carpeta_logs(app);
    ASSERT_TRUE(datos && logs);
    EXPECT_TRUE(log->contiene("datos=" + *datos + " logs=" + *logs + " cwd=" + ruta_sin_prefijo(dir / "recursos")));
}

// The polite command is ignored and the handle cannot end the service: only
// the forced kill is left, and with it the service's own child goes too.
// Nothing of the other services outlives the stop either. Wine's taskkill
// refuses /T: the one in its place ends only the named process, and the job
// the service lives in takes the rest.
TEST_F(ServiciosWindows, LasTresEtapasDelApagadoNoDejanNada) {
    auto taskkill = procesos->real->sidecar_path("taskkill_de_prueba");
    ASSERT_TRUE(taskkill) << taskkill.error();
    e.ctx->plataforma.forzar = windows_backend::crear_forzar_con(*taskkill);
    modo("nucleo", "nieto-ignorar:3210");
    modo("gestorPerfiles", "nietos");
    modo("replicadorRemoto", "ignorar:3211");
    procesos->sin_cierre = "nucleo.js";
    levantar_servicios(app);
    EXPECT_FALSE(log->contiene("no arrancaron a tiempo"));
    ASSERT_TRUE(log->esperar([&](auto&) {
        return pids_en_lineas(R"(\[perfiles\] nietos (\d+) (\d+))").size() == 2 &&
               pids_en_lineas(R"(\[nucleo\] nieto (\d+)$)").size() == 1;
    }));
    auto nietos = pids_en_lineas(R"(\[perfiles\] nietos (\d+) (\d+))");
    nietos.push_back(pids_en_lineas(R"(\[nucleo\] nieto (\d+)$)").at(0));
    const DWORD nucleo = iniciados("nucleo").at(0);
    for (auto p : nietos) ASSERT_TRUE(sigue_vivo(p)) << p;

    EXPECT_TRUE(esperar(app.runtime(), apagar_servicios(app)));
    EXPECT_GE(tcp->sondeos_3210.load(), config::INTENTOS_CIERRE_PUERTO);  // the port stayed open throughout
    EXPECT_FALSE(log->contiene("recibido apagarTodo"));
    EXPECT_EQ(log->contar("No se pudo cerrar nucleo (pid " + std::to_string(nucleo) + "): Acceso denegado."), 1);
    EXPECT_EQ(log->contar("Los sidecars no terminaron a tiempo; se fuerza su cierre antes de continuar."), 1);
    EXPECT_EQ(log->contar("Se forzó el cierre del sidecar pid " + std::to_string(nucleo) + " antes de actualizar."), 1);
    EXPECT_FALSE(log->contiene("No se confirmó el cierre"));
    EXPECT_TRUE(registro_vacio(app));
    for (auto c : {"nucleo", "perfiles", "remoto"})
        EXPECT_EQ(pids_en_lineas(std::string("Proceso ") + c + R"( \(pid (\d+)\) terminó: Vantorel se está cerrando\.)"),
                  iniciados(c))
            << c;
    EXPECT_FALSE(sigue_vivo(nucleo));
    for (auto p : nietos) EXPECT_TRUE(esperar_condicion([&] { return !sigue_vivo(p); }, 20s)) << p;
    EXPECT_FALSE(tcp->real->probe(3210));
    EXPECT_FALSE(tcp->real->probe(3211));
}

TEST_F(ServiciosWindows, SinNodeTresFallasYElAvisoTrasLaEsperaDe3210) {
    procesos->node = ruta_sin_prefijo(dir / "recursos" / "node.exe");  // not there
    levantar_servicios(app);
    const auto motivo = windows_backend::error_sistema(ERROR_FILE_NOT_FOUND);
    for (auto c : {"nucleo", "perfiles", "remoto"})
        EXPECT_EQ(log->contar(std::string("No se pudo iniciar ") + c + ": " + motivo), 1) << c;
    EXPECT_EQ(log->contar("Los servidores de Vantorel no arrancaron a tiempo."), 1);
    EXPECT_EQ(tcp->sondeos_3210.load(), 60);
    EXPECT_EQ(tcp->sondeos_3211.load(), 0);
    EXPECT_TRUE(registro_vacio(app));
    auto l = log->lineas();
    EXPECT_TRUE(l.back().ends_with("[ERROR] Los servidores de Vantorel no arrancaron a tiempo."));
}

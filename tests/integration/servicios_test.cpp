// The services' life with real Node children, real sockets and the real
// process facility; only the desktop shell and the folders are fakes.
#include "platform/linux/plataforma_linux.hpp"
#include "services/servicios.hpp"
#include "support/fakes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The real facility with node taken from the test's own choice of folder.
class ProcesosConNode : public ChildProcesses {
public:
    std::shared_ptr<ChildProcesses> real = linux_backend::crear_procesos();
    std::string node;
    // Ignores the name asked for. A test can change node to a path that does not exist and so make
    // every start fail.
    Resultado<std::string> sidecar_path(std::string_view) override { return node; }
    Resultado<Spawned> spawn(const SpawnRequest& p) override { return real->spawn(p); }
};

// Counts the probes made by the code under test and passes them on to real sockets. Tests that
// want to look at a port themselves go through real, which leaves the counters alone.
class TcpContado : public LoopbackTcp {
public:
    std::shared_ptr<LoopbackTcp> real = linux_backend::crear_tcp();
    // Atomic because probes need not come from the thread that reads the counts.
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

struct ServiciosReales : ::testing::Test {
    std::shared_ptr<CapturaLog> log = capturar_log();
    // The process id keeps two runs at the same time from deleting each other's folder.
    fs::path dir = fs::temp_directory_path() / ("vantorel-servicios-" + std::to_string(::getpid()));
    Entorno e;
    std::shared_ptr<ProcesosConNode> procesos = std::make_shared<ProcesosConNode>();
    std::shared_ptr<TcpContado> tcp = std::make_shared<TcpContado>();
    App app = e.app();

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir / "recursos");
        // One script plays all the services: it is copied under each service's script name, and a
        // variable named after that script chooses how it behaves.
        auto fuente = fs::path(std::getenv("VANTOREL_TEST_DIR")) / "support/servicios/servicio_de_prueba.js";
        for (auto s : SERVICIOS) fs::copy_file(fuente, dir / "recursos" / std::string(s.script));
        procesos->node = fs::path(std::getenv("VANTOREL_BIN_DIR")) / "node";
        e.ctx->plataforma.procesos = procesos;
        e.ctx->plataforma.tcp = tcp;
        e.ctx->plataforma.forzar = linux_backend::crear_forzar();
        e.shell->recursos = dir / "recursos";
        e.carpetas->roaming = dir / "roaming";
        e.carpetas->local = dir / "local";
        // The environment belongs to the whole process, so a mode set by an earlier test would
        // otherwise still apply.
        for (auto s : SERVICIOS) ::unsetenv(("PRUEBA_" + fs::path(s.script).stem().string()).c_str());
    }
    // Runs after a failed assertion too. The services go first because they work inside the folder
    // that is then deleted.
    void TearDown() override {
        (void)esperar(app.runtime(), apagar_servicios(app));
        fs::remove_all(dir);
    }
    // Takes the script's name without extension, not the service key: "gestorPerfiles" sets the
    // mode of the service logged as perfiles. Call it before the start, since a child gets its
    // environment when it is launched.
    void modo(const char* script, const char* m) { ::setenv((std::string("PRUEBA_") + script).c_str(), m, 1); }
    // Grandchildren that `clave` reported ("[clave] nieto PID ..."), in order.
    std::vector<pid_t> nietos_de(const std::string& clave, const std::string& resto = "") {
        // resto is inserted as a regular expression before the end anchor. Empty, it matches lines
        // that end with the PID; " escuchando" picks those that got the port, and ".*" accepts any
        // ending.
        std::regex r("\\[" + clave + "\\] nieto (\\d+)" + resto + "$");
        std::vector<pid_t> v;
        for (auto& l : log->lineas()) {
            std::smatch m;
            if (std::regex_search(l, m, r)) v.push_back(std::stoi(m[1]));
        }
        return v;
    }
    // Returns the pair from the first matching line, or nothing while it has not been logged, so
    // callers wait for a size of 2.
    std::vector<pid_t> nietos() {
        std::regex r(R"(\[perfiles\] nietos (\d+) (\d+))");
        for (auto& l : log->lineas()) {
            std::smatch m;
            if (std::regex_search(l, m, r)) return {std::stoi(m[1]), std::stoi(m[2])};
        }
        return {};
    }
};

}  // namespace

TEST_F(ServiciosReales, CaidaEnBucleCincoReiniciosYRechazo) {
    modo("nucleo", "caer");
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    ASSERT_TRUE(log->esperar(
        [](auto& l) {
            return l.contar("El proceso nucleo se cayó 5 veces en 120 s: no se reinicia más. Cerrá y volvé a abrir Vantorel.") == 1;
        },
        60s));
    // Six runs: the first start plus five restarts. The sixth end is the one that is not followed
    // by another start.
    EXPECT_EQ(log->contar("[nucleo] hola"), 6);  // stderr, CR LF trimmed, info level
    EXPECT_TRUE(log->contiene("[INFO] [nucleo] hola"));
    std::regex salida(R"(\[ERROR\] El proceso nucleo \(pid \d+\) terminó solo \(código Some\(3\)\)\.)");
    int salidas = 0;
    for (auto& l : log->lineas()) salidas += std::regex_search(l, salida);
    EXPECT_EQ(salidas, 6);
    EXPECT_EQ(log->contar("Se vuelve a iniciar el proceso nucleo."), 5);
    EXPECT_TRUE(registro_vacio(app));
    EXPECT_TRUE(log->contiene("datos=" + (dir / "roaming/dev.quillora.tolvexar").string() +
                              " logs=" + (dir / "local/dev.quillora.tolvexar/logs").string() +
                              " cwd=" + (dir / "recursos").string()));
}

TEST_F(ServiciosReales, LevantarYApagarSinQuedarNadaNiNietos) {
    modo("nucleo", "nieto-escuchar:3210");  // ends on its own after apagarTodo, its grandchild does not
    modo("gestorPerfiles", "nietos");
    modo("replicadorRemoto", "ignorar:3211");  // holds 3211 and ignores everything polite
    levantar_servicios(app);
    EXPECT_FALSE(log->contiene("no arrancaron a tiempo"));
    EXPECT_TRUE(fs::is_directory(dir / "roaming/dev.quillora.tolvexar"));
    // The children's output reaches the log on its own time, so the PIDs may not be there yet when
    // the start returns.
    ASSERT_TRUE(log->esperar([&](auto&) { return nietos().size() == 2 && nietos_de("nucleo").size() == 1; }));
    auto pids = nietos();
    const pid_t nieto_de_nucleo = nietos_de("nucleo").at(0);

    // Everything registered and serving: nothing started, two accepted probes.
    int antes_3210 = tcp->sondeos_3210, antes_3211 = tcp->sondeos_3211;
    // Compared after the second start: with everything running it must not log a single line.
    auto lineas_antes = log->lineas().size();
    levantar_servicios(app);
    EXPECT_EQ(tcp->sondeos_3210 - antes_3210, 1);
    EXPECT_EQ(tcp->sondeos_3211 - antes_3211, 1);
    EXPECT_EQ(log->lineas().size(), lineas_antes);

    EXPECT_TRUE(esperar(app.runtime(), apagar_servicios(app)));
    // Gone by the time the registry is empty: each end is reported after its group.
    EXPECT_FALSE(proceso_vivo(nieto_de_nucleo));
    EXPECT_TRUE(log->contiene("[nucleo] recibido apagarTodo"));
    for (auto c : {"nucleo", "perfiles", "remoto"})
        EXPECT_TRUE(log->esperar([&](auto& l) {
            return l.contiene(std::string("Proceso ") + c + " (pid ") &&
                   l.contiene(" terminó: Vantorel se está cerrando.");
        }));
    EXPECT_FALSE(log->contiene("[WARN]"));
    // Polled, unlike the check on nucleo's grandchild above, because these may take a moment
    // longer to disappear.
    for (auto p : pids) EXPECT_TRUE(esperar_condicion([&] { return !proceso_vivo(p); }, 10s)) << p;
    EXPECT_FALSE(tcp->real->probe(3210));
    EXPECT_FALSE(tcp->real->probe(3211));
}

// A service that ends on its own takes its group along before the restart: the
// grandchild that held the port (and the pipes, and ignored SIGTERM) is gone,
// so the restarted service's own grandchild finds the port free again.
TEST_F(ServiciosReales, CaidaConNietoEnElPuertoNoLoDejaAlReiniciar) {
    modo("nucleo", "nieto-caer:3210");
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    // Waits for either outcome, so a port still held by the old grandchild ends the wait at once
    // instead of using up the 60 s.
    ASSERT_TRUE(log->esperar(
        [&](auto&) { return nietos_de("nucleo", " escuchando").size() >= 2 || !nietos_de("nucleo", ": puerto ocupado").empty(); },
        60s));
    // Comparing with an empty list makes a failure print the PIDs involved.
    EXPECT_EQ(nietos_de("nucleo", ": puerto ocupado"), std::vector<pid_t>{});
    auto escuchando = nietos_de("nucleo", " escuchando");
    ASSERT_GE(escuchando.size(), 2u);
    // The second listener may still be running here; the first must have gone before it could take
    // the port.
    EXPECT_FALSE(proceso_vivo(escuchando[0]));
    EXPECT_GE(log->contar("Se vuelve a iniciar el proceso nucleo."), 1);

    EXPECT_TRUE(esperar(app.runtime(), apagar_servicios(app)));
    for (auto p : nietos_de("nucleo", ".*")) EXPECT_FALSE(proceso_vivo(p)) << p;
}

TEST_F(ServiciosReales, NucleoQueIgnoraApagarTodoSeCierraIgual) {
    modo("nucleo", "ignorar:3210");
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    // The port must be held before the shutdown begins, or there would be nothing to wait for.
    // Probing through real keeps these attempts out of the count checked below.
    ASSERT_TRUE(esperar_condicion([&] { return tcp->real->probe(3210); }, 20s));
    EXPECT_TRUE(esperar(app.runtime(), apagar_servicios(app)));  // after the full wait on the port
    EXPECT_GE(tcp->sondeos_3210.load(), 73);
    EXPECT_FALSE(tcp->real->probe(3210));
    EXPECT_TRUE(registro_vacio(app));

    // A later start clears the flag: a crash is restarted again.
    modo("nucleo", "caer");
    levantar_servicios(app);
    EXPECT_TRUE(log->esperar([](auto& l) { return l.contar("Se vuelve a iniciar el proceso nucleo.") >= 1; }));
}

TEST_F(ServiciosReales, SinNodeTresFallasYElAvisoTrasLaEsperaDe3210) {
    // The folder exists and the file does not, so each launch fails with the system's own message.
    procesos->node = (dir / "recursos" / "node").string();  // not there
    levantar_servicios(app);
    for (auto c : {"nucleo", "perfiles", "remoto"})
        EXPECT_EQ(log->contar(std::string("No se pudo iniciar ") + c + ": No such file or directory"), 1);
    EXPECT_EQ(log->contar("Los servidores de Vantorel no arrancaron a tiempo."), 1);
    // The wait uses up its 60 probes on the first port and gives up there, which is why 3211 is
    // never tried.
    EXPECT_EQ(tcp->sondeos_3210.load(), 60);
    EXPECT_EQ(tcp->sondeos_3211.load(), 0);
    EXPECT_TRUE(registro_vacio(app));
    auto l = log->lineas();
    // The timeout notice must be the last line: the three launch failures are logged before the
    // wait ends.
    EXPECT_TRUE(l.back().ends_with("[ERROR] Los servidores de Vantorel no arrancaron a tiempo."));
}

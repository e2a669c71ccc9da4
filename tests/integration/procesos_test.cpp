// The POSIX child-process facility with real children.
#include "platform/linux/plataforma_linux.hpp"
#include "support/esperas.hpp"

#include <gtest/gtest.h>

#include <signal.h>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;

namespace {

struct Procesos : ::testing::Test {
    std::shared_ptr<ChildProcesses> procesos = linux_backend::crear_procesos();
    Runtime rt{2, 1};

    Spawned lanzar(std::vector<std::string> args, std::string cwd = "", std::vector<std::pair<std::string, std::string>> env = {}) {
        SpawnRequest p;
        p.program = "/bin/sh";
        p.args = std::move(args);
        p.cwd = std::move(cwd);
        p.env = std::move(env);
        auto r = procesos->spawn(p);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return std::move(*r);
    }
    std::vector<ChildEvent> todos(ChildEvents ev) { return esperar(rt, juntar(ev)); }
};

std::vector<std::string> lineas(const std::vector<ChildEvent>& v) {
    std::vector<std::string> l;
    for (auto& e : v)
        if (e.kind == ChildEvent::Kind::Line) l.push_back(e.bytes);
    return l;
}

}  // namespace

TEST_F(Procesos, LineasEnOrdenYCodigoDeSalida) {
    auto s = lanzar({"-c", "printf 'uno\\r\\ndos\\n'; printf 'mal \\377\\n' >&2; sleep 0.1; printf 'sin fin'; exit 3"});
    auto ev = todos(s.events);
    EXPECT_EQ(lineas(ev), (std::vector<std::string>{"uno\r\n", "dos\n", "mal \xFF\n", "sin fin"}));
    ASSERT_EQ(ev.back().kind, ChildEvent::Kind::Terminated);
    EXPECT_EQ(ev.back().code, std::optional<std::int32_t>(3));
}

TEST_F(Procesos, MuertePorSenalNoTraeCodigo) {
    auto s = lanzar({"-c", "kill -9 $$"});
    auto ev = todos(s.events);
    ASSERT_EQ(ev.back().kind, ChildEvent::Kind::Terminated);
    EXPECT_FALSE(ev.back().code);
}

TEST_F(Procesos, ProgramaInexistenteOCarpetaInexistenteEsError) {
    SpawnRequest p;
    p.program = "/no/existe/node";
    auto r = procesos->spawn(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory");
    p.program = "/bin/sh";
    p.cwd = "/no/existe";
    EXPECT_FALSE(procesos->spawn(p));
}

TEST_F(Procesos, EntornoAgregadoCarpetaYEntradaEstandar) {
    ::setenv("HEREDADA", "si", 1);
    auto s = lanzar({"-c", "echo \"$TOLVEXAR_DATOS|$TOLVEXAR_LOGS|$HEREDADA\"; pwd; read l; echo \"leido $l\""}, "/tmp",
                    {{"TOLVEXAR_DATOS", "/d"}, {"TOLVEXAR_LOGS", ""}});
    ASSERT_TRUE(s.handle->write_stdin("apagarTodo\n"));
    auto ev = todos(s.events);
    EXPECT_EQ(lineas(ev), (std::vector<std::string>{"/d||si\n", "/tmp\n", "leido apagarTodo\n"}));
    EXPECT_EQ(ev.back().code, std::optional<std::int32_t>(0));
    EXPECT_FALSE(s.handle->write_stdin("tarde\n"));  // the child is gone: an error, not a crash
}

// A child that ends on its own leaves nothing behind: a grandchild that holds
// its pipes and shrugs off SIGTERM is gone by the time the end is reported
// (what a restart would otherwise find holding a port). One that left the
// group on purpose is out of reach of the group and keeps running.
TEST_F(Procesos, LaTerminacionLlegaSinNadaDelGrupoAunqueUnNietoTengaLasTuberias) {
    auto s = lanzar({"-c",
                     "trap '' TERM; sleep 300 & echo $!; "
                     "echo $(setsid sh -c 'echo $$; exec sleep 300 </dev/null >/dev/null 2>&1' &); exit 0"});
    auto ev = todos(s.events);  // would hang without the process-exit watch
    ASSERT_EQ(ev.back().kind, ChildEvent::Kind::Terminated);
    EXPECT_EQ(ev.back().code, std::optional<std::int32_t>(0));
    auto l = lineas(ev);
    ASSERT_EQ(l.size(), 2u);
    pid_t nieto = std::stoi(l[0]), fugado = std::stoi(l[1]);
    const bool fugado_vivo = proceso_vivo(fugado);
    ::kill(fugado, SIGKILL);
    EXPECT_FALSE(proceso_vivo(nieto));
    EXPECT_TRUE(fugado_vivo);
    ASSERT_TRUE(s.handle->terminate());  // nothing left: not an error
}

TEST_F(Procesos, CierreForzadoDelArbol) {
    auto forzar = linux_backend::crear_forzar();
    auto s = lanzar({"-c", "sleep 300 & echo $!; sleep 300"});
    auto primera = esperar(rt, siguiente_linea(s.events));
    ASSERT_TRUE(primera);
    pid_t nieto = std::stoi(*primera);
    auto r = forzar->kill_tree(s.pid);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0);
    auto ev = todos(s.events);
    EXPECT_FALSE(ev.back().code);
    // SIGKILL is delivered asynchronously: wait for the whole tree to be gone.
    ASSERT_TRUE(esperar_condicion([&] { return !proceso_vivo(nieto); }, 10s));
    auto otra = forzar->kill_tree(s.pid);
    ASSERT_TRUE(otra);
    EXPECT_NE(*otra, 0);  // nothing left: "already ended", even if ended members wait to be reaped
}

TEST_F(Procesos, LosHijosMuerenConElLanzador) {
    auto bin = std::string(std::getenv("VANTOREL_BIN_DIR")) + "/lanzador_de_prueba";
    SpawnRequest p;
    p.program = bin;
    p.args = {"/bin/sleep", "300"};
    auto lanzador = procesos->spawn(p);
    ASSERT_TRUE(lanzador) << lanzador.error();
    auto primera = esperar(rt, siguiente_linea(lanzador->events));
    ASSERT_TRUE(primera);
    pid_t nieto = std::stoi(*primera);
    EXPECT_TRUE(proceso_vivo(nieto));
    ::kill(static_cast<pid_t>(lanzador->pid), SIGKILL);  // not the group: only the launcher dies
    EXPECT_TRUE(esperar_condicion([&] { return !proceso_vivo(nieto); }, 10s));
}

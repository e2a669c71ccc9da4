// The forced kill for real under Windows: a child that started a grandchild,
// killed from outside its handle, leaves nothing behind.
#include "platform/runtime.hpp"
#include "platform/windows/plataforma_windows.hpp"

#include "support/procesos_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

using namespace vantorel;

using vantorel::prueba::sigue_vivo;
using vantorel::prueba::termina_pronto;

namespace {

// The next line the child writes, without its line end.
std::string siguiente_linea(Runtime& rt, ChildEvents ev) {
    std::promise<std::string> p;
    auto f = p.get_future();
    asio::co_spawn(
        rt.executor(),
        [ev, &p]() -> asio::awaitable<void> {
            for (;;) {
                auto e = co_await ev->pop();
                if (!e) break;
                if (e->kind != ChildEvent::Kind::Line) continue;
                auto l = e->bytes;
                while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
                p.set_value(l);
                co_return;
            }
            p.set_value("");
        },
        asio::detached);
    return f.get();
}

// What is left of the stream: true when it ends with a termination.
bool termina_el_flujo(Runtime& rt, ChildEvents ev) {
    std::promise<bool> p;
    auto f = p.get_future();
    asio::co_spawn(
        rt.executor(),
        [ev, &p]() -> asio::awaitable<void> {
            bool termino = false;
            for (;;) {
                auto e = co_await ev->pop();
                if (!e) break;
                termino = e->kind == ChildEvent::Kind::Terminated;
            }
            p.set_value(termino);
        },
        asio::detached);
    return f.get();
}

}  // namespace

// The system's own taskkill: a pid no process has (real ones are small
// multiples of four) gives a non-zero code, not a failure.
TEST(ForzarWindows, UnPidSinProcesoNoEsExito) {
    auto nadie = windows_backend::crear_forzar()->kill_tree(0xFFFFFFF0u);
    ASSERT_TRUE(nadie) << nadie.error();
    EXPECT_NE(*nadie, 0);
}

// A taskkill that ends only the named process (Wine's own cannot follow a
// tree at all): the job the child lives in still takes the grandchild.
TEST(ForzarWindows, ElArbolEnteroSeVaAunqueSoloSeMateAlHijo) {
    Runtime rt{1, 1};
    auto procesos = windows_backend::crear_procesos();
    auto taskkill = procesos->sidecar_path("taskkill_de_prueba");
    ASSERT_TRUE(taskkill) << taskkill.error();
    auto forzar = windows_backend::crear_forzar_con(*taskkill);
    auto argumentos = std::filesystem::temp_directory_path() / ("vantorel-taskkill-" + std::to_string(::GetCurrentProcessId()));
    ASSERT_EQ(::_wputenv_s(L"VANTOREL_TASKKILL_ARGUMENTOS", argumentos.wstring().c_str()), 0);

    auto hijo = procesos->sidecar_path("hijo_de_prueba");
    ASSERT_TRUE(hijo) << hijo.error();
    SpawnRequest pedido;
    pedido.program = *hijo;
    pedido.args = {"arbol"};
    auto s = procesos->spawn(pedido);
    ASSERT_TRUE(s) << s.error();
    auto linea = siguiente_linea(rt, s->events);
    ASSERT_TRUE(linea.starts_with("nieto=")) << linea;
    DWORD nieto = std::stoul(linea.substr(6));
    ASSERT_TRUE(sigue_vivo(s->pid));
    ASSERT_TRUE(sigue_vivo(nieto));

    auto r = forzar->kill_tree(s->pid);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 0);
    // Exactly those arguments, and started hidden.
    std::ifstream f(argumentos);
    std::string a, todos;
    while (std::getline(f, a)) todos += a + "|";
    EXPECT_EQ(todos, "/PID|" + std::to_string(s->pid) + "|/T|/F|ventana=0 consola=1|");
    EXPECT_TRUE(termina_pronto(s->pid)) << "el hijo " << s->pid << " sigue vivo";
    EXPECT_TRUE(termina_pronto(nieto)) << "el nieto " << nieto << " sigue vivo";
    EXPECT_TRUE(termina_el_flujo(rt, s->events));

    // Gone now: the code for no such process.
    auto otra = forzar->kill_tree(s->pid);
    ASSERT_TRUE(otra) << otra.error();
    EXPECT_EQ(*otra, 128);
    f.close();
    std::filesystem::remove(argumentos);
}

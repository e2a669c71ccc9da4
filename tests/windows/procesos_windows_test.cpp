// Child processes for real under Windows: the helper program beside the test.
#include "platform/runtime.hpp"
#include "platform/windows/plataforma_windows.hpp"

#include "support/procesos_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

using namespace vantorel;

using vantorel::prueba::sigue_vivo;
using vantorel::prueba::termina_pronto;

namespace {

std::vector<ChildEvent> juntar_todo(Runtime& rt, ChildEvents ev) {
    std::promise<std::vector<ChildEvent>> p;
    auto f = p.get_future();
    asio::co_spawn(
        rt.executor(),
        [ev, &p]() -> asio::awaitable<void> {
            std::vector<ChildEvent> v;
            for (;;) {
                auto e = co_await ev->pop();
                if (!e) break;
                v.push_back(std::move(*e));
            }
            p.set_value(std::move(v));
        },
        asio::detached);
    return f.get();
}

// The lines with their ends marked "|": the child's C runtime writes "\r\n".
std::vector<std::string> lineas(const std::vector<ChildEvent>& v) {
    std::vector<std::string> r;
    for (auto& e : v) {
        if (e.kind != ChildEvent::Kind::Line) continue;
        auto l = e.bytes;
        if (l.ends_with("\r\n")) l.replace(l.size() - 2, 2, "|");
        r.push_back(l);
    }
    return r;
}

struct ProcesosWindows : ::testing::Test {
    Runtime rt{1, 1};
    std::shared_ptr<ChildProcesses> procesos = windows_backend::crear_procesos();
    std::string hijo() {
        auto r = procesos->sidecar_path("hijo_de_prueba");
        EXPECT_TRUE(r) << r.error();
        return r ? *r : std::string();
    }
};

}  // namespace

TEST_F(ProcesosWindows, LineasEntornoCarpetaEntradaYCodigo) {
    auto carpeta = std::filesystem::temp_directory_path() / "vantorel-carpeta-hijo";
    std::filesystem::create_directories(carpeta);
    SpawnRequest pedido;
    pedido.program = hijo();
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(pedido.program))) << pedido.program;
    pedido.args = {"eco", "con espacio \"y comillas\" \\ ñ"};
    auto c = carpeta.u8string();
    pedido.cwd = std::string(c.begin(), c.end());
    pedido.env = {{"VANTOREL_PRUEBA", "valor añadido"}};
    auto s = procesos->spawn(pedido);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->pid, s->handle->pid());
    ASSERT_TRUE(s->handle->write_stdin("hola\n"));
    auto ev = juntar_todo(rt, s->events);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().kind, ChildEvent::Kind::Terminated);
    EXPECT_EQ(ev.back().code, 7);
    auto l = lineas(ev);
    auto tiene = [&](const std::string& x) { return std::find(l.begin(), l.end(), x) != l.end(); };
    EXPECT_TRUE(tiene("uno|"));
    EXPECT_TRUE(tiene("aviso|"));
    EXPECT_TRUE(tiene("entorno=valor a\xC3\xB1" "adido|") || tiene("entorno=valor a\xF1" "adido|"));
    EXPECT_TRUE(tiene("argumento=con espacio \"y comillas\" \\ \xC3\xB1|") ||
                tiene("argumento=con espacio \"y comillas\" \\ \xF1|"));
    EXPECT_TRUE(tiene("lei=hola|"));
    // The unfinished line comes when the pipe closes, after the stream's other lines.
    auto leida = std::find(l.begin(), l.end(), "lei=hola|");
    auto sin_fin = std::find(l.begin(), l.end(), "sin fin");
    ASSERT_NE(sin_fin, l.end());
    EXPECT_LT(leida, sin_fin);
    std::string carpeta_vista;
    for (auto& x : l)
        if (x.starts_with("carpeta=") && x.ends_with("|")) carpeta_vista = x.substr(8, x.size() - 9);
    EXPECT_EQ(carpeta_vista, pedido.cwd);
}

TEST_F(ProcesosWindows, NadaDeLoQueArrancoSobreviveAlFinal) {
    SpawnRequest pedido;
    pedido.program = hijo();
    pedido.args = {"nieto"};
    auto s = procesos->spawn(pedido);
    ASSERT_TRUE(s) << s.error();
    auto ev = juntar_todo(rt, s->events);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().code, 0);
    DWORD nieto = 0;
    for (auto& x : lineas(ev))
        if (x.starts_with("nieto=")) nieto = std::stoul(x.substr(6, x.size() - 7));
    ASSERT_NE(nieto, 0u);
    EXPECT_TRUE(termina_pronto(nieto)) << "el nieto " << nieto << " sigue vivo";
}

TEST_F(ProcesosWindows, TerminarCortaAlHijoYSeInforma) {
    SpawnRequest pedido;
    pedido.program = hijo();
    pedido.args = {"dormir"};
    auto s = procesos->spawn(pedido);
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s->handle->terminate());
    auto ev = juntar_todo(rt, s->events);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().kind, ChildEvent::Kind::Terminated);
    EXPECT_TRUE(termina_pronto(s->pid));

    pedido.program += ".no-existe";
    auto mal = procesos->spawn(pedido);
    ASSERT_FALSE(mal);
    EXPECT_FALSE(mal.error().empty());
}

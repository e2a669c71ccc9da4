// The Win32 shell on a real desktop: its loop runs queued work in order, its
// windows report their events, and the requests to end the program reach the
// termination handler instead of ending it.
#include "platform/windows/plataforma_windows.hpp"
#include "support/ventanas_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace vantorel;

namespace {

// The control window of this process (the one `taskkill` reaches).
HWND ventana_de_control() {
    return prueba::ventana_que([](HWND h, DWORD pid) {
        wchar_t clase[64];
        return pid == ::GetCurrentProcessId() && ::GetClassNameW(h, clase, 64) && std::wstring(clase) == L"VantorelControl";
    });
}

Icon icono_rojo() { return Icon{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xC0)}; }

}  // namespace

TEST(ShellWindows, CorreLoEncoladoEnOrdenYUnCierreDeAfueraPasaPorElManejador) {
    auto shell = windows_backend::crear_shell();
    std::vector<int> orden;
    std::vector<std::string> pedidos;
    shell->run_on_ui([&] { orden.push_back(1); });  // before the loop: waits for it
    shell->set_termination_handler([&](const std::string& pedido) {
        pedidos.push_back(pedido);
        shell->exit(7);
    });
    std::thread otro;
    auto estado = shell->run([&]() -> Resultado<void> {
        shell->run_on_ui([&] { orden.push_back(2); });
        if (auto r = shell->create_tray(icono_rojo(), {TrayMenuItem{"salir", "Salir de Vantorel", true, std::nullopt}}, [](auto&) {});
            !r)
            return r;
        // From another thread, as the core does: waits for the UI thread's answer.
        otro = std::thread([&] {
            shell->run_on_ui([&] { orden.push_back(3); });
            HWND control = ventana_de_control();
            ASSERT_NE(control, nullptr);
            ::PostMessageW(control, WM_CLOSE, 0, 0);  // what `taskkill` without /F sends
        });
        return {};
    });
    otro.join();
    ASSERT_TRUE(estado) << estado.error();
    EXPECT_EQ(*estado, 7);
    EXPECT_EQ(orden, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pedidos, (std::vector<std::string>{"WM_CLOSE"}));
}

TEST(ShellWindows, VentanasConSusOpcionesYSusEventos) {
    auto shell = windows_backend::crear_shell();
    std::atomic<bool> retener{true};
    std::vector<std::pair<std::string, WindowEvent>> eventos;
    shell->set_window_event_handler([&](const std::string& label, WindowEvent e) {
        if (e == WindowEvent::CloseRequested || e == WindowEvent::Destroyed) eventos.emplace_back(label, e);
        return e == WindowEvent::CloseRequested && retener.load();
    });
    std::thread otro;
    std::string fallo_hilo;
    auto estado = shell->run([&]() -> Resultado<void> {
        otro = std::thread([&] {
            auto falla = [&](const std::string& que) {
                fallo_hilo = que;
                shell->exit(1);
            };
            WindowOptions main;
            main.label = "main";
            main.title = "Vantorel — prueba";
            main.inner_size = LogicalSize{1200, 800};
            main.min_inner_size = LogicalSize{900, 600};
            main.center = true;
            main.clamp_to_work_area = true;
            main.decorations = false;
            if (auto r = shell->create_window(main); !r) return falla(r.error());
            WindowOptions oculta;
            oculta.label = "tts-motor";
            oculta.visible = false;
            oculta.skip_taskbar = true;
            oculta.focused = false;
            if (auto r = shell->create_window(oculta); !r) return falla(r.error());
            if (shell->create_window(oculta)) return falla("la misma etiqueta se creó dos veces");
            if (shell->window_labels() != std::vector<std::string>{"main", "tts-motor"}) return falla("etiquetas");

            HWND hmain = ::FindWindowW(L"VantorelVentana", L"Vantorel — prueba");
            if (!hmain || !::IsWindowVisible(hmain)) return falla("main no está a la vista");
            // Clamped to the work area, never smaller than the minimum.
            RECT r{}, trabajo{};
            ::GetWindowRect(hmain, &r);
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &trabajo, 0);
            if (r.right - r.left > trabajo.right - trabajo.left + 32) return falla("main no cabe en el área de trabajo");
            ::SetWindowPos(hmain, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE);
            ::GetWindowRect(hmain, &r);
            if (r.right - r.left < 900 || r.bottom - r.top < 600) return falla("main quedó más chica que el mínimo");

            if (auto m = shell->is_maximized("main"); !m || *m) return falla("main no debía estar maximizada");
            if (auto h = shell->hide("main"); !h) return falla(h.error());
            if (::IsWindowVisible(hmain)) return falla("hide no la ocultó");
            if (auto s = shell->show("main"); !s) return falla(s.error());
            if (shell->show("no-existe")) return falla("show de una ventana que no existe");

            // A close the handler keeps, then one it lets through.
            ::SendMessageW(hmain, WM_CLOSE, 0, 0);
            if (!shell->has_window("main")) return falla("el manejador retuvo el cierre y la ventana se fue");
            retener = false;
            ::SendMessageW(hmain, WM_CLOSE, 0, 0);
            if (shell->has_window("main")) return falla("la ventana cerrada sigue");
            shell->exit(0);
        });
        return {};
    });
    otro.join();
    ASSERT_TRUE(estado) << estado.error();
    EXPECT_EQ(fallo_hilo, "");
    EXPECT_EQ(*estado, 0);
    // exit destroyed the hidden one too.
    std::vector<std::pair<std::string, WindowEvent>> esperados{{"main", WindowEvent::CloseRequested},
                                                               {"main", WindowEvent::CloseRequested},
                                                               {"main", WindowEvent::Destroyed},
                                                               {"tts-motor", WindowEvent::Destroyed}};
    EXPECT_EQ(eventos, esperados);
}

TEST(ShellWindows, ElFinDeLaSesionEsperaAQueTermineElCierreOrdenado) {
    auto shell = windows_backend::crear_shell();
    std::vector<std::string> pedidos;
    std::atomic<bool> terminado{false};
    shell->set_termination_handler([&](const std::string& pedido) {
        pedidos.push_back(pedido);
        if (pedidos.size() > 1) return;
        // The orderly quit takes a while, on another thread, as stopping the services does.
        std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            terminado = true;
            shell->exit(0);
        }).detach();
    });
    bool termino_antes_de_volver = false;
    auto estado = shell->run([&]() -> Resultado<void> {
        shell->run_on_ui([&] {
            HWND control = ventana_de_control();
            ::SendMessageW(control, WM_QUERYENDSESSION, 0, 0);
            ::SendMessageW(control, WM_ENDSESSION, TRUE, 0);
            // The system ends the process once WM_ENDSESSION returns.
            termino_antes_de_volver = terminado.load();
        });
        return {};
    });
    ASSERT_TRUE(estado) << estado.error();
    EXPECT_TRUE(termino_antes_de_volver);
    EXPECT_EQ(pedidos, (std::vector<std::string>{"WM_QUERYENDSESSION", "WM_ENDSESSION"}));
}

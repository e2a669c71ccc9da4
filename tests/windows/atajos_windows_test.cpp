// Global shortcuts for real: keys typed with xdotool on the test's own X
// server reach the handler.
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/teclas_windows.hpp"
#include "shortcuts/acelerador.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vantorel;

namespace {

constexpr auto ESPERA = std::chrono::seconds(20);

Shortcut atajo(const char* texto) {
    auto s = parsear_acelerador(texto);
    EXPECT_TRUE(s) << texto;
    return s ? *s : Shortcut{};
}

// xdotool is a program of the host: Wine starts it, but gives no handle to
// wait on, so a shell leaves its status in a file when it is done. Each run
// ends before the next starts, or the keys of two runs could mix.
void xdotool(const std::string& argumentos) {
    static int vez = 0;
    const std::string nombre = "vantorel-xdotool-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++vez);
    const std::string orden =
        "xdotool " + argumentos + "; echo $? > /tmp/" + nombre + ".tmp && mv /tmp/" + nombre + ".tmp /tmp/" + nombre;
    std::wstring linea = L"sh -c \"" + std::wstring(orden.begin(), orden.end()) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(L"Z:\\bin\\sh", linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << ::GetLastError();
    if (pi.hProcess) ::CloseHandle(pi.hProcess);
    if (pi.hThread) ::CloseHandle(pi.hThread);

    const std::filesystem::path estado = L"Z:\\tmp\\" + std::wstring(nombre.begin(), nombre.end());
    const auto limite = std::chrono::steady_clock::now() + ESPERA;
    while (!std::filesystem::exists(estado)) {
        ASSERT_LT(std::chrono::steady_clock::now(), limite) << "xdotool " << argumentos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(estado);
    std::string codigo;
    in >> codigo;
    in.close();
    std::filesystem::remove(estado);
    ASSERT_EQ(codigo, "0") << "xdotool " << argumentos;
}

constexpr const wchar_t* TITULO_FOCO = L"vantorel-prueba-foco";

// Wine's X11 driver grabs no keys of its own: wineserver matches hotkeys on
// the key messages that X gives to a Wine window, so one of ours has to hold
// the keyboard focus (on Windows the system sees every key).
class VentanaConFoco {
    // Alt let go with its key taken by a hotkey looks like Alt alone, which
    // would put the window in menu mode and keep the keys to itself.
    static LRESULT CALLBACK procedimiento(HWND v, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_SYSCOMMAND && (w & 0xFFF0) == SC_KEYMENU) return 0;
        return ::DefWindowProcW(v, msg, w, l);
    }

public:
    VentanaConFoco() {
        std::promise<void> lista;
        auto f = lista.get_future();
        hilo_ = std::thread([this, &lista] {
            WNDCLASSW clase{};
            clase.lpfnWndProc = procedimiento;
            clase.hInstance = ::GetModuleHandleW(nullptr);
            clase.lpszClassName = L"VantorelPruebaFoco";
            ::RegisterClassW(&clase);
            ventana_ = ::CreateWindowExW(0, clase.lpszClassName, TITULO_FOCO, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                         200, 100, nullptr, nullptr, clase.hInstance, nullptr);
            hilo_id_ = ::GetCurrentThreadId();
            lista.set_value();
            MSG m;
            while (::GetMessageW(&m, nullptr, 0, 0) > 0) ::DispatchMessageW(&m);
            ::DestroyWindow(ventana_);
        });
        f.wait();
    }
    ~VentanaConFoco() {
        ::PostThreadMessageW(hilo_id_, WM_QUIT, 0, 0);
        hilo_.join();
    }

private:
    std::thread hilo_;
    HWND ventana_ = nullptr;
    DWORD hilo_id_ = 0;
};

// Focuses the window first, in the same xdotool run as the keys.
void teclas(const std::string& accion) {
    xdotool("search --sync --name vantorel-prueba-foco windowfocus --sync " + accion);
}

struct AtajosWindows : ::testing::Test {
    static inline VentanaConFoco* foco = nullptr;
    static void SetUpTestSuite() { foco = new VentanaConFoco; }
    static void TearDownTestSuite() { delete foco; }

    std::shared_ptr<GlobalShortcuts> atajos = windows_backend::crear_atajos();
    std::mutex mutex;
    std::condition_variable cambio;
    std::vector<std::pair<std::uint32_t, bool>> eventos;

    void SetUp() override {
        atajos->set_handler([this](std::uint32_t id, bool apretado) {
            std::lock_guard lock(mutex);
            eventos.emplace_back(id, apretado);
            cambio.notify_all();
        });
    }

    bool esperar_eventos(std::size_t n) {
        std::unique_lock lock(mutex);
        return cambio.wait_for(lock, ESPERA, [&] { return eventos.size() >= n; });
    }

    std::vector<std::pair<std::uint32_t, bool>> vistos() {
        std::lock_guard lock(mutex);
        return eventos;
    }
};

}  // namespace

TEST_F(AtajosWindows, ApretarYSoltarLlegan) {
    struct Caso {
        const char* acelerador;
        const char* teclas;  // as xdotool names them
    };
    // Not Ctrl+Alt with F1-F12, NumAdd or NumSubtract: the X server's own
    // keymap switches consoles or screen modes with them and hands them to
    // no program at all.
    const Caso casos[] = {
        {"Ctrl+Shift+K", "ctrl+shift+k"},
        {"Alt+F5", "alt+F5"},
        {"Ctrl+Alt+K", "ctrl+alt+k"},
        {"Ctrl+NumAdd", "ctrl+KP_Add"},
        {"Ctrl+Shift+;", "ctrl+shift+semicolon"},
        {"Shift+PageDown", "shift+Next"},
        {"F9", "F9"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.acelerador);
        const Shortcut s = atajo(c.acelerador);
        auto r = atajos->register_shortcut(s);
        ASSERT_TRUE(r) << r.error();
        const std::size_t antes = vistos().size();

        teclas(std::string("keydown ") + c.teclas);
        ASSERT_TRUE(esperar_eventos(antes + 1));
        // Held: a press, and no release until the keys go up.
        EXPECT_EQ(vistos().back(), std::make_pair(s.id(), true));
        teclas(std::string("keyup ") + c.teclas);
        ASSERT_TRUE(esperar_eventos(antes + 2));
        auto v = vistos();
        ASSERT_EQ(v.size(), antes + 2);
        EXPECT_EQ(v[antes], std::make_pair(s.id(), true));
        EXPECT_EQ(v[antes + 1], std::make_pair(s.id(), false));

        // A quick tap gives the pair too.
        teclas(std::string("key ") + c.teclas);
        ASSERT_TRUE(esperar_eventos(antes + 4));
        v = vistos();
        EXPECT_EQ(v[antes + 2], std::make_pair(s.id(), true));
        EXPECT_EQ(v[antes + 3], std::make_pair(s.id(), false));

        ASSERT_TRUE(atajos->unregister_shortcut(s));
    }
}

TEST_F(AtajosWindows, SostenidaNoSeSueltaHastaQueSubeLaTecla) {
    const Shortcut sostenida = atajo("Ctrl+Shift+K");
    const Shortcut marca = atajo("Ctrl+Shift+F9");
    ASSERT_TRUE(atajos->register_shortcut(sostenida));
    ASSERT_TRUE(atajos->register_shortcut(marca));
    teclas("keydown ctrl+shift+k");
    ASSERT_TRUE(esperar_eventos(1));
    // Another shortcut pressed and let go meanwhile: its release takes at
    // least one look at the keys, in which the held one was still down.
    teclas("key F9");
    ASSERT_TRUE(esperar_eventos(3));
    teclas("keyup k");
    ASSERT_TRUE(esperar_eventos(4));
    teclas("keyup ctrl+shift");
    EXPECT_EQ(vistos(), (std::vector<std::pair<std::uint32_t, bool>>{
                            {sostenida.id(), true}, {marca.id(), true}, {marca.id(), false}, {sostenida.id(), false}}));
}

TEST_F(AtajosWindows, DesregistradaNoLlegaNada) {
    const Shortcut quitada = atajo("Ctrl+Shift+J");
    const Shortcut sigue = atajo("Ctrl+Shift+L");
    ASSERT_TRUE(atajos->register_shortcut(quitada));
    ASSERT_TRUE(atajos->register_shortcut(sigue));
    ASSERT_TRUE(atajos->unregister_shortcut(quitada));
    // The keys arrive in order: once the second one is seen, the first one
    // has been and gone.
    teclas("key ctrl+shift+j ctrl+shift+l");
    ASSERT_TRUE(esperar_eventos(2));
    EXPECT_EQ(vistos(), (std::vector<std::pair<std::uint32_t, bool>>{{sigue.id(), true}, {sigue.id(), false}}));

    // Free again for whoever asks.
    auto r = atajos->register_shortcut(quitada);
    EXPECT_TRUE(r) << r.error();
}

TEST_F(AtajosWindows, LaCombinacionDeOtroEsUnError) {
    const Shortcut s = atajo("Ctrl+Alt+H");
    ASSERT_TRUE(atajos->register_shortcut(s));
    auto otro = windows_backend::crear_atajos();
    auto r = otro->register_shortcut(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "la combinación ya está tomada por otro programa");

    // Let go by the first, the other one gets it and its presses.
    ASSERT_TRUE(atajos->unregister_shortcut(s));
    std::mutex m;
    std::condition_variable cv;
    int apretadas = 0;
    otro->set_handler([&](std::uint32_t id, bool apretado) {
        std::lock_guard lock(m);
        if (id == s.id() && apretado) ++apretadas;
        cv.notify_all();
    });
    auto t = otro->register_shortcut(s);
    ASSERT_TRUE(t) << t.error();
    teclas("key ctrl+alt+h");
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, ESPERA, [&] { return apretadas == 1; }));
}

TEST_F(AtajosWindows, ErroresDeRegistro) {
    struct Caso {
        Shortcut atajo;
        const char* error;
    };
    ASSERT_TRUE(atajos->register_shortcut(atajo("Ctrl+Shift+Enter")));
    const Caso casos[] = {
        {Shortcut{MODIFICADOR_CONTROL, "KeyÑ"}, "la tecla KeyÑ no se conoce"},
        {atajo("Ctrl+Shift+Enter"), "la tecla rápida ya está registrada"},
        {atajo("Ctrl+Shift+NumEnter"), "esa combinación ya está registrada con otro nombre de tecla"},
    };
    for (const auto& c : casos) {
        auto r = atajos->register_shortcut(c.atajo);
        ASSERT_FALSE(r) << c.atajo.code;
        EXPECT_EQ(r.error(), c.error);
    }
    auto r = atajos->unregister_shortcut(atajo("Ctrl+Shift+Q"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "la tecla rápida no estaba registrada");
}

TEST_F(AtajosWindows, CadaTeclaDelLectorSeRegistra) {
    for (const auto& code : codigos_de_tecla()) {
        SCOPED_TRACE(code);
        auto t = windows_backend::teclas_windows().find(code);
        ASSERT_NE(t, windows_backend::teclas_windows().end());
        EXPECT_NE(windows_backend::vk_de(t->second), 0u);
        const Shortcut s{MODIFICADOR_CONTROL | MODIFICADOR_ALT | MODIFICADOR_SHIFT, code};
        auto r = atajos->register_shortcut(s);
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(atajos->unregister_shortcut(s));
    }
}

// The pages' native window over real top-level windows of this thread: what
// each flag, place and monitor answers, the actions' effects, the cursor's
// confinement, and opening an address with a scheme's handler.
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/ventana_nativa_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace vantorel;
using windows_backend::abrir_uri;
using windows_backend::ventana_nativa;

namespace {

constexpr const wchar_t* CLASE = L"VantorelPruebaNativa";
constexpr const wchar_t* CLASE_SIN_CIERRE = L"VantorelPruebaNativaSinCierre";

// The WM_CLOSE each window got: kept, as the shell's handler may keep it.
int cierres_pedidos = 0;

LRESULT CALLBACK al_mensaje(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    windows_backend::seguir_cursor_atrapado(hwnd, msg, wp);  // as the shell's windows do
    if (msg == WM_CLOSE) {
        ++cierres_pedidos;
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void registrar(const wchar_t* nombre, UINT estilo_clase) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.style = estilo_clase;
    c.lpfnWndProc = al_mensaje;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    c.lpszClassName = nombre;
    ::RegisterClassExW(&c);
}

struct Prueba : ::testing::Test {
    static void SetUpTestSuite() {
        // As the program's manifest declares it.
        ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        registrar(CLASE, 0);
        registrar(CLASE_SIN_CIERRE, CS_NOCLOSE);
    }
};

// A top-level window of this thread, its client area `cliente` physical pixels.
class Ventana {
public:
    Ventana(DWORD estilo, DWORD extendido, bool visible, SIZE cliente = {640, 480}, const wchar_t* clase = CLASE,
            const wchar_t* titulo = L"Vantorel") {
        RECT r{0, 0, cliente.cx, cliente.cy};
        ::AdjustWindowRectExForDpi(&r, estilo, FALSE, extendido, ::GetDpiForSystem());
        hwnd_ = ::CreateWindowExW(extendido, clase, titulo, estilo, 100, 80, r.right - r.left, r.bottom - r.top,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (visible) ::ShowWindow(hwnd_, SW_SHOW);
    }
    ~Ventana() { ::DestroyWindow(hwnd_); }
    Ventana(const Ventana&) = delete;
    Ventana& operator=(const Ventana&) = delete;
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

constexpr DWORD CON_MARCO = WS_OVERLAPPEDWINDOW;
// The launcher's main window: no frame, its resizable border kept.
constexpr DWORD SIN_MARCO = WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD FIJA = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

void bombear() {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

// Pumps this thread's messages until `listo` holds.
bool esperar(const std::function<bool()>& listo, std::chrono::seconds plazo = std::chrono::seconds(10)) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    for (;;) {
        bombear();
        if (listo()) return true;
        if (std::chrono::steady_clock::now() > fin) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

// The client area on screen, and the pointer's clip as it is now.
RECT cliente_en_pantalla(HWND hwnd) {
    RECT r{};
    ::GetClientRect(hwnd, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ::ClientToScreen(hwnd, &a);
    ::ClientToScreen(hwnd, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

RECT recorte() {
    RECT r{};
    ::GetClipCursor(&r);
    return r;
}

bool contiene(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

RECT rectangulo(PixelPoint p, PixelSize t) { return RECT{p.x, p.y, p.x + t.width, p.y + t.height}; }

}  // namespace

TEST_F(Prueba, BanderasSegunEstilosYEstado) {
    struct Caso {
        const char* nombre;
        DWORD estilo, extendido;
        bool visible;
        const wchar_t* clase;
        bool decorada, redimensionable, minimizable, maximizable, cerrable, encima;
    };
    const Caso casos[] = {
        {"con marco", CON_MARCO, 0, true, CLASE, true, true, true, true, true, false},
        {"sin marco", SIN_MARCO, 0, true, CLASE, false, true, true, true, true, false},
        {"de herramientas oculta", FIJA, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, false, CLASE_SIN_CIERRE, true, false, true,
         false, false, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Ventana v(c.estilo, c.extendido, c.visible, {640, 480}, c.clase);
        ASSERT_NE(v.hwnd(), nullptr);
        bombear();
        auto n = ventana_nativa(v.hwnd());
        EXPECT_EQ(n->flag(WindowFlag::Visible), c.visible);
        EXPECT_EQ(n->flag(WindowFlag::Decorated), c.decorada);
        EXPECT_EQ(n->flag(WindowFlag::Resizable), c.redimensionable);
        EXPECT_EQ(n->flag(WindowFlag::Minimizable), c.minimizable);
        EXPECT_EQ(n->flag(WindowFlag::Maximizable), c.maximizable);
        EXPECT_EQ(n->flag(WindowFlag::Closable), c.cerrable);
        EXPECT_EQ(n->flag(WindowFlag::AlwaysOnTop), c.encima);
        EXPECT_FALSE(n->flag(WindowFlag::Maximized));
        EXPECT_FALSE(n->flag(WindowFlag::Minimized));
        EXPECT_FALSE(n->flag(WindowFlag::Fullscreen));
        if (c.visible) {
            ::SetForegroundWindow(v.hwnd());
            EXPECT_TRUE(esperar([&] { return n->flag(WindowFlag::Focused); }));
        } else {
            EXPECT_FALSE(n->flag(WindowFlag::Focused));
        }
        EXPECT_TRUE(n->flag(WindowFlag::Enabled));
        ::EnableWindow(v.hwnd(), FALSE);
        EXPECT_FALSE(n->flag(WindowFlag::Enabled));
    }
}

TEST_F(Prueba, ElTituloEnUtf8YLaPantallaCompleta) {
    Ventana v(CON_MARCO, 0, true, {640, 480}, CLASE, L"Vantorel \u2014 \u00f1and\u00fa");
    EXPECT_EQ(ventana_nativa(v.hwnd())->title(), "Vantorel \xE2\x80\x94 \xC3\xB1" "and\xC3\xBA");

    // Without frame or border, over its whole monitor.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    const RECT& m = info.rcMonitor;
    HWND completa = ::CreateWindowExW(0, CLASE, L"", WS_POPUP | WS_VISIBLE, m.left, m.top, m.right - m.left,
                                      m.bottom - m.top, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(completa, nullptr);
    bombear();
    EXPECT_TRUE(ventana_nativa(completa)->flag(WindowFlag::Fullscreen));
    ::SetWindowPos(completa, nullptr, m.left, m.top, (m.right - m.left) / 2, (m.bottom - m.top) / 2,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_FALSE(ventana_nativa(completa)->flag(WindowFlag::Fullscreen));
    ::DestroyWindow(completa);
}

TEST_F(Prueba, ElTemaOscuroSaleDeLaPreferenciaDelUsuario) {
    constexpr const wchar_t* CLAVE = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    HKEY k = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, CLAVE, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    DWORD antes = 0, largo = sizeof antes;
    const bool habia = ::RegGetValueW(k, nullptr, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &antes, &largo) ==
                       ERROR_SUCCESS;

    Ventana v(CON_MARCO, 0, false);
    auto n = ventana_nativa(v.hwnd());
    ::RegDeleteValueW(k, L"AppsUseLightTheme");
    EXPECT_FALSE(n->flag(WindowFlag::DarkTheme)) << "sin preferencia";
    for (DWORD claro : {DWORD{1}, DWORD{0}}) {
        ASSERT_EQ(::RegSetValueExW(k, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&claro),
                                   sizeof claro),
                  ERROR_SUCCESS);
        EXPECT_EQ(n->flag(WindowFlag::DarkTheme), claro == 0) << "AppsUseLightTheme=" << claro;
    }

    if (habia)
        ::RegSetValueExW(k, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&antes), sizeof antes);
    else
        ::RegDeleteValueW(k, L"AppsUseLightTheme");
    ::RegCloseKey(k);
}

TEST_F(Prueba, MaximizarMinimizarYElDobleClicDeLaBarra) {
    Ventana con_marco(CON_MARCO, 0, true);
    auto n = ventana_nativa(con_marco.hwnd());
    ASSERT_TRUE(n->act(WindowAction::ToggleMaximize));
    ASSERT_TRUE(esperar([&] { return n->flag(WindowFlag::Maximized); }));
    ASSERT_TRUE(n->act(WindowAction::ToggleMaximize));
    ASSERT_TRUE(esperar([&] { return !n->flag(WindowFlag::Maximized); }));
    ASSERT_TRUE(n->act(WindowAction::Minimize));
    ASSERT_TRUE(esperar([&] { return n->flag(WindowFlag::Minimized); }));
    EXPECT_FALSE(n->flag(WindowFlag::Maximized));

    // Where the user could maximize, the page's title bar does it; elsewhere nothing.
    Ventana sin_marco(SIN_MARCO, 0, true);
    auto s = ventana_nativa(sin_marco.hwnd());
    ASSERT_TRUE(s->act(WindowAction::TitleBarDoubleClick));
    ASSERT_TRUE(esperar([&] { return s->flag(WindowFlag::Maximized); }));
    ASSERT_TRUE(s->act(WindowAction::TitleBarDoubleClick));
    ASSERT_TRUE(esperar([&] { return !s->flag(WindowFlag::Maximized); }));

    Ventana fija(FIJA, 0, true);
    auto f = ventana_nativa(fija.hwnd());
    ASSERT_TRUE(f->act(WindowAction::TitleBarDoubleClick));
    bombear();
    EXPECT_FALSE(f->flag(WindowFlag::Maximized));
    EXPECT_FALSE(::IsZoomed(fija.hwnd()));
}

TEST_F(Prueba, LugaresYMedidasConsistentes) {
    for (DWORD estilo : {CON_MARCO, SIN_MARCO}) {
        SCOPED_TRACE(estilo == CON_MARCO ? "con marco" : "sin marco");
        Ventana v(estilo, 0, true, {640, 480});
        bombear();
        auto n = ventana_nativa(v.hwnd());
        auto adentro = n->place(WindowPlace::InnerPosition);
        auto afuera = n->place(WindowPlace::OuterPosition);
        auto interior = n->extent(WindowExtent::InnerSize);
        auto exterior = n->extent(WindowExtent::OuterSize);
        auto vista = n->extent(WindowExtent::WebviewSize);
        auto vista_en = n->place(WindowPlace::WebviewPosition);
        ASSERT_TRUE(adentro && afuera && interior && exterior && vista && vista_en);

        EXPECT_EQ(interior->width, 640);
        EXPECT_EQ(interior->height, 480);
        EXPECT_GE(adentro->x, afuera->x);
        EXPECT_GE(adentro->y, afuera->y);
        EXPECT_LE(adentro->x + interior->width, afuera->x + exterior->width);
        EXPECT_LE(adentro->y + interior->height, afuera->y + exterior->height);
        // The view fills the client area.
        EXPECT_EQ(vista->width, interior->width);
        EXPECT_EQ(vista->height, interior->height);
        EXPECT_EQ(vista_en->x, 0);
        EXPECT_EQ(vista_en->y, 0);
        if (estilo == CON_MARCO) {
            EXPECT_GT(exterior->height, interior->height) << "el título está afuera";
        }

        // It follows the window.
        ::SetWindowPos(v.hwnd(), nullptr, afuera->x + 37, afuera->y + 23, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(esperar([&] {
            auto p = n->place(WindowPlace::InnerPosition);
            return p && p->x == adentro->x + 37 && p->y == adentro->y + 23;
        }));
    }
}

TEST_F(Prueba, MonitoresYEscala) {
    Ventana v(CON_MARCO, 0, true);
    auto n = ventana_nativa(v.hwnd());

    auto principal = n->primary_monitor();
    ASSERT_TRUE(principal);
    EXPECT_GT(principal->size.width, 0);
    EXPECT_GT(principal->size.height, 0);
    const RECT m = rectangulo(principal->position, principal->size);
    const RECT t = rectangulo(principal->work_position, principal->work_size);
    EXPECT_GE(t.left, m.left);
    EXPECT_GE(t.top, m.top);
    EXPECT_LE(t.right, m.right);
    EXPECT_LE(t.bottom, m.bottom);
    ASSERT_TRUE(principal->name);
    EXPECT_EQ(principal->name->rfind("\\\\.\\", 0), 0u) << *principal->name;  // the device's name
    EXPECT_GE(principal->scale_factor, 1);
    // Wine answers 96 dpi (the factor 1) everywhere; the window's and its monitor's agree on Windows too.
    EXPECT_EQ(n->scale_factor(), principal->scale_factor);

    auto todos = n->monitors();
    ASSERT_FALSE(todos.empty());
    const auto igual = [](const MonitorInfo& a, const MonitorInfo& b) {
        return a.name == b.name && a.position.x == b.position.x && a.position.y == b.position.y &&
               a.size.width == b.size.width && a.size.height == b.size.height;
    };
    EXPECT_TRUE(std::any_of(todos.begin(), todos.end(), [&](const auto& x) { return igual(x, *principal); }));

    // The window was placed on the primary monitor.
    auto actual = n->current_monitor();
    ASSERT_TRUE(actual);
    ASSERT_TRUE(*actual);
    EXPECT_TRUE(igual(**actual, *principal));

    auto en_el_medio = n->monitor_at(m.left + principal->size.width / 2.0, m.top + principal->size.height / 2.0);
    ASSERT_TRUE(en_el_medio);
    EXPECT_TRUE(igual(*en_el_medio, *principal));

    // Far beyond every monitor: the nearest one, the one whose rectangle is closest to the point.
    const double lejos_x = -1e7, lejos_y = 3.5e6;
    auto distancia = [&](const MonitorInfo& x) {
        const double dx = std::max({double(x.position.x) - lejos_x, 0.0, lejos_x - (x.position.x + x.size.width - 1)});
        const double dy =
            std::max({double(x.position.y) - lejos_y, 0.0, lejos_y - (x.position.y + x.size.height - 1)});
        return dx * dx + dy * dy;
    };
    auto cercano = n->monitor_at(lejos_x, lejos_y);
    ASSERT_TRUE(cercano);
    for (const auto& x : todos) EXPECT_LE(distancia(*cercano), distancia(x));
    // Out of every range a pixel can have: still an answer.
    EXPECT_TRUE(n->monitor_at(1e300, -1e300));
}

TEST_F(Prueba, ElPunteroSeMueveYQuedaAtrapadoEnLaVentana) {
    Ventana v(CON_MARCO, 0, true, {400, 300});
    Ventana oculta(FIJA, WS_EX_TOOLWINDOW, false);
    ASSERT_TRUE(esperar([&] { return ::IsWindowVisible(v.hwnd()); }));
    auto n = ventana_nativa(v.hwnd());
    auto origen = n->place(WindowPlace::InnerPosition);
    ASSERT_TRUE(origen);

    ASSERT_TRUE(n->set_cursor_position(10, 20));
    auto puntero = n->place(WindowPlace::Cursor);
    ASSERT_TRUE(puntero);
    EXPECT_EQ(puntero->x, origen->x + 10);
    EXPECT_EQ(puntero->y, origen->y + 20);

    // Taken: a position outside the client area ends up at its edge.
    const RECT cliente{origen->x, origen->y, origen->x + 400, origen->y + 300};
    ASSERT_TRUE(n->set_cursor_grab(true));
    ASSERT_TRUE(n->set_cursor_position(-50, 350));
    puntero = n->place(WindowPlace::Cursor);
    ASSERT_TRUE(puntero);
    EXPECT_TRUE(contiene(cliente, POINT{puntero->x, puntero->y})) << puntero->x << "," << puntero->y;
    EXPECT_EQ(puntero->x, cliente.left);
    EXPECT_EQ(puntero->y, cliente.bottom - 1);

    // Let go: the same position is reached.
    ASSERT_TRUE(n->set_cursor_grab(false));
    ASSERT_TRUE(n->set_cursor_position(-50, 350));
    puntero = n->place(WindowPlace::Cursor);
    ASSERT_TRUE(puntero);
    EXPECT_EQ(puntero->x, origen->x - 50);
    EXPECT_EQ(puntero->y, origen->y + 350);

    // A window out of sight cannot take it.
    auto r = ventana_nativa(oculta.hwnd())->set_cursor_grab(true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No se puede atrapar el puntero: la ventana no está a la vista.");
    RECT clip{};
    ::GetClipCursor(&clip);
    EXPECT_FALSE(::EqualRect(&clip, &cliente));
}

// The clip is the whole desktop's: it follows the window that keeps the
// pointer, and holds only while that window is the active one.
TEST_F(Prueba, ElPunteroAtrapadoSigueALaVentanaMientrasEstaActiva) {
    Ventana juego(CON_MARCO, 0, true, {400, 300});
    ASSERT_TRUE(esperar([&] { return ::GetActiveWindow() == juego.hwnd(); }));
    auto n = ventana_nativa(juego.hwnd());
    ASSERT_TRUE(n->set_cursor_grab(true));
    const auto sujeto = [&] {
        const RECT cliente = cliente_en_pantalla(juego.hwnd()), clip = recorte();
        return ::EqualRect(&cliente, &clip) != FALSE;
    };
    EXPECT_TRUE(sujeto());

    // Moved and resized: the clip goes with it.
    ::SetWindowPos(juego.hwnd(), nullptr, 260, 190, 500, 420, SWP_NOZORDER);
    EXPECT_TRUE(esperar(sujeto));
    EXPECT_EQ(cliente_en_pantalla(juego.hwnd()).left, recorte().left);

    // Another window active: the pointer is free; back again: held again.
    Ventana otra(CON_MARCO, 0, true, {200, 150});
    ::SetActiveWindow(otra.hwnd());
    ASSERT_TRUE(esperar([&] { return ::GetActiveWindow() == otra.hwnd(); }));
    EXPECT_FALSE(sujeto());
    ::SetActiveWindow(juego.hwnd());
    ASSERT_TRUE(esperar([&] { return ::GetActiveWindow() == juego.hwnd(); }));
    EXPECT_TRUE(esperar(sujeto));

    // Minimized: free. Restored, it holds it again.
    ::ShowWindow(juego.hwnd(), SW_MINIMIZE);
    ASSERT_TRUE(esperar([&] { return ::IsIconic(juego.hwnd()) != FALSE; }));
    EXPECT_FALSE(sujeto());
    ::ShowWindow(juego.hwnd(), SW_RESTORE);
    ::SetActiveWindow(juego.hwnd());
    ASSERT_TRUE(esperar([&] { return ::GetActiveWindow() == juego.hwnd() && !::IsIconic(juego.hwnd()); }));
    EXPECT_TRUE(esperar(sujeto));

    // Let go while active: nothing takes it back on the next activation.
    ASSERT_TRUE(n->set_cursor_grab(false));
    EXPECT_FALSE(sujeto());
    ::SetActiveWindow(otra.hwnd());
    ::SetActiveWindow(juego.hwnd());
    ASSERT_TRUE(esperar([&] { return ::GetActiveWindow() == juego.hwnd(); }));
    bombear();
    EXPECT_FALSE(sujeto());

    // A window that goes while it holds the pointer lets it go.
    {
        Ventana breve(CON_MARCO, 0, true, {300, 200});
        ASSERT_TRUE(esperar([&] { return ::GetActiveWindow() == breve.hwnd(); }));
        ASSERT_TRUE(ventana_nativa(breve.hwnd())->set_cursor_grab(true));
        const RECT suyo = cliente_en_pantalla(breve.hwnd()), clip = recorte();
        ASSERT_TRUE(::EqualRect(&suyo, &clip));
    }
    const RECT libre = recorte();
    EXPECT_EQ(libre.right - libre.left, ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(libre.bottom - libre.top, ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

TEST_F(Prueba, CerrarArrastrarYHerramientasDeDesarrollo) {
    Ventana v(SIN_MARCO, 0, true);
    auto n = ventana_nativa(v.hwnd());

    // The same request as the close button: the window's procedure decides.
    const int antes = cierres_pedidos;
    ASSERT_TRUE(n->act(WindowAction::Close));
    ASSERT_TRUE(esperar([&] { return cierres_pedidos == antes + 1; }));
    EXPECT_TRUE(::IsWindow(v.hwnd()));

    // No button held (nobody touches this display's mouse): an answer, no move loop.
    auto arrastre = n->act(WindowAction::StartDragging);
    ASSERT_FALSE(arrastre);
    EXPECT_EQ(arrastre.error(), "No hay un botón del mouse apretado con el que arrastrar la ventana.");

    auto sin_gancho = n->act(WindowAction::ToggleDevtools);
    ASSERT_FALSE(sin_gancho);
    EXPECT_EQ(sin_gancho.error(), "Esta ventana no tiene herramientas de desarrollo.");

    int veces = 0;
    auto con_gancho = ventana_nativa(v.hwnd(), [&]() -> Resultado<void> {
        if (++veces == 2) return fallo("la vista todavía no existe");
        return {};
    });
    EXPECT_TRUE(con_gancho->act(WindowAction::ToggleDevtools));
    auto segunda = con_gancho->act(WindowAction::ToggleDevtools);
    ASSERT_FALSE(segunda);
    EXPECT_EQ(segunda.error(), "la vista todavía no existe");
    EXPECT_EQ(veces, 2);
}

// A scheme of this user's, its handler writing the address it gets to a file:
// what the shell's handler receives is what the page asked to open.
TEST_F(Prueba, AbrirUnaDireccionConElProgramaDeSuEsquema) {
    const std::wstring esquema = L"vantorel-prueba-" + std::to_wstring(::GetCurrentProcessId());
    wchar_t temporal[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, temporal), 0u);
    const std::filesystem::path marca = std::filesystem::path(temporal) / (esquema + L".txt");
    std::filesystem::remove(marca);
    wchar_t sistema[MAX_PATH];
    ASSERT_GT(::GetSystemDirectoryW(sistema, MAX_PATH), 0u);

    const std::wstring clave = L"Software\\Classes\\" + esquema;
    const std::wstring orden = L"\"" + std::wstring(sistema) + L"\\cmd.exe\" /c echo %1>\"" + marca.wstring() + L"\"";
    auto registrar_en = [&](HKEY raiz) {
        auto poner = [&](const std::wstring& subclave, const wchar_t* nombre, const std::wstring& valor) {
            return ::RegSetKeyValueW(raiz, subclave.c_str(), nombre, REG_SZ, valor.c_str(),
                                     static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
        };
        return poner(clave, nullptr, L"URL:Vantorel prueba") == ERROR_SUCCESS &&
               poner(clave, L"URL Protocol", L"") == ERROR_SUCCESS &&
               poner(clave + L"\\shell\\open\\command", nullptr, orden) == ERROR_SUCCESS;
    };
    ASSERT_TRUE(registrar_en(HKEY_CURRENT_USER));
    // Wine's classes root does not show the user's own classes (Windows'
    // does): there the scheme goes in for the machine too.
    HKEY visible = nullptr;
    const bool en_la_raiz = ::RegOpenKeyExW(HKEY_CLASSES_ROOT, esquema.c_str(), 0, KEY_READ, &visible) == ERROR_SUCCESS;
    if (visible) ::RegCloseKey(visible);
    if (!en_la_raiz) {
        ASSERT_TRUE(registrar_en(HKEY_LOCAL_MACHINE));
    }

    const std::string direccion = windows_backend::utf8(esquema) + ":partida/42";
    auto r = abrir_uri(direccion);
    EXPECT_TRUE(r) << r.error();
    std::string leido;
    EXPECT_TRUE(esperar(
        [&] {
            std::ifstream f(marca);
            std::getline(f, leido);
            return leido.find("42") != std::string::npos;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(leido.substr(0, direccion.size()), direccion);

    ::RegDeleteTreeW(HKEY_CURRENT_USER, clave.c_str());
    if (!en_la_raiz) ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, clave.c_str());
    std::filesystem::remove(marca);

    // A scheme nobody handles: the reason, in words (Wine answers "no
    // association"; Windows may offer to look for a program instead).
    auto sin_programa = abrir_uri(windows_backend::utf8(esquema) + "-nadie:x");
    ASSERT_FALSE(sin_programa);
    EXPECT_EQ(sin_programa.error(), "no hay ningún programa asociado a este tipo de dirección");
}

// With the button held on the page's title bar, the system's move loop takes
// the window along with the pointer until the button goes up.
TEST_F(Prueba, ArrastrarConElBotonApretadoMueveLaVentana) {
    Ventana v(SIN_MARCO, 0, true, {400, 300});
    ::SetForegroundWindow(v.hwnd());
    auto n = ventana_nativa(v.hwnd());
    auto antes = n->place(WindowPlace::OuterPosition);
    ASSERT_TRUE(antes);
    ASSERT_TRUE(n->set_cursor_position(200, 10));
    bombear();

    auto enviar = [](DWORD banderas, LONG dx = 0, LONG dy = 0) {
        INPUT i{};
        i.type = INPUT_MOUSE;
        i.mi.dwFlags = banderas;
        i.mi.dx = dx;
        i.mi.dy = dy;
        return ::SendInput(1, &i, sizeof i) == 1;
    };
    const bool zurdo = ::GetSystemMetrics(SM_SWAPBUTTON);
    ASSERT_TRUE(enviar(zurdo ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN));
    ASSERT_TRUE(esperar([&] { return (::GetAsyncKeyState(zurdo ? VK_RBUTTON : VK_LBUTTON) & 0x8000) != 0; }));

    // The hand on the mouse: once the loop runs, a move, then the button up.
    const DWORD hilo_ui = ::GetCurrentThreadId();
    bool en_el_bucle = false;
    std::thread mano([&] {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        GUITHREADINFO g{};
        g.cbSize = sizeof g;
        while (std::chrono::steady_clock::now() < fin) {
            if (::GetGUIThreadInfo(hilo_ui, &g) && (g.flags & GUI_INMOVESIZE)) {
                en_el_bucle = true;
                break;
            }
            std::this_thread::yield();
        }
        if (en_el_bucle) {
            POINT c{};
            ::GetCursorPos(&c);
            for (int paso = 1; paso <= 5; ++paso) ::SetCursorPos(c.x + 10 * paso, c.y + 6 * paso);
            enviar(MOUSEEVENTF_MOVE, 0, 0);
        }
        enviar(zurdo ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
    });
    auto r = n->act(WindowAction::StartDragging);
    mano.join();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(en_el_bucle);
    auto despues = n->place(WindowPlace::OuterPosition);
    ASSERT_TRUE(despues);
    EXPECT_EQ(despues->x - antes->x, 50);
    EXPECT_EQ(despues->y - antes->y, 30);
}

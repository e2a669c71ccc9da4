// The pages' natives of the real Win32 shell, over its real top-level windows
// and the notification area: pictures decoded, paths judged and opened, the
// pages' tray icons, menus on show and chosen, and the file dialog.
#include "paginas/menus.hpp"
#include "platform/paginas_nativas.hpp"
#include "platform/windows/paginas_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "support/motor_falso.hpp"
#include "support/ventanas_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace vantorel;
using vantorel::prueba::ventana_que;
using Microsoft::WRL::ComPtr;
using windows_backend::ancho;
using windows_backend::utf8;

namespace {

// Waits for `listo` on this thread (not the UI one), generously.
bool esperar(const std::function<bool()>& listo, std::chrono::seconds plazo = std::chrono::seconds(20)) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (!listo()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The real shell's loop, with `guion` on a thread of its own that reaches the
// UI thread through en_ui(); the loop ends when the script does.
class ConShell {
public:
    explicit ConShell(std::function<void(ConShell&)> guion) {
        shell_ = windows_backend::crear_shell();
        std::thread hilo;
        auto estado = shell_->run([&]() -> Resultado<void> {
            hilo = std::thread([&] {
                ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                guion(*this);
                ::CoUninitialize();
                shell_->exit(0);
            });
            return {};
        });
        hilo.join();
        EXPECT_TRUE(estado) << (estado ? "" : estado.error());
    }

    Shell& shell() { return *shell_; }

    // `fn` on the UI thread with the natives, its answer back here.
    template <class F>
    auto en_ui(F fn) -> decltype(fn(std::declval<PageNatives&>())) {
        using R = decltype(fn(std::declval<PageNatives&>()));
        std::promise<R> p;
        shell_->run_on_ui([&] {
            if constexpr (std::is_void_v<R>) {
                fn(*shell_->page_natives());
                p.set_value();
            } else {
                p.set_value(fn(*shell_->page_natives()));
            }
        });
        return p.get_future().get();
    }

    // A top-level window of the shell's, shown, with no page.
    HWND ventana(const std::string& label) {
        WindowOptions o;
        o.label = label;
        o.title = "Vantorel prueba " + label;
        o.inner_size = LogicalSize{480, 320};
        EXPECT_TRUE(shell_->create_window(o));
        return ::FindWindowW(L"VantorelVentana", windows_backend::ancho(o.title).c_str());
    }

private:
    std::shared_ptr<Shell> shell_;
};

// --- pictures ---------------------------------------------------------------------

// `rgba` encoded by WIC's own encoder of `formato`.
std::vector<std::uint8_t> codificar(const GUID& formato, UINT ancho, UINT alto, std::vector<std::uint8_t> rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);  // to BGRA
    ComPtr<IWICImagingFactory> f;
    EXPECT_HRESULT_SUCCEEDED(
        ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&f)));
    ComPtr<IStream> flujo;
    EXPECT_HRESULT_SUCCEEDED(::CreateStreamOnHGlobal(nullptr, TRUE, &flujo));
    ComPtr<IWICBitmapEncoder> c;
    EXPECT_HRESULT_SUCCEEDED(f->CreateEncoder(formato, nullptr, &c));
    EXPECT_HRESULT_SUCCEEDED(c->Initialize(flujo.Get(), WICBitmapEncoderNoCache));
    ComPtr<IWICBitmapFrameEncode> cuadro;
    EXPECT_HRESULT_SUCCEEDED(c->CreateNewFrame(&cuadro, nullptr));
    EXPECT_HRESULT_SUCCEEDED(cuadro->Initialize(nullptr));
    EXPECT_HRESULT_SUCCEEDED(cuadro->SetSize(ancho, alto));
    WICPixelFormatGUID pf = GUID_WICPixelFormat32bppBGRA;
    EXPECT_HRESULT_SUCCEEDED(cuadro->SetPixelFormat(&pf));
    if (pf == GUID_WICPixelFormat24bppBGR) {  // JPEG: no alpha
        std::vector<std::uint8_t> bgr;
        for (std::size_t i = 0; i < rgba.size(); i += 4) bgr.insert(bgr.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        EXPECT_HRESULT_SUCCEEDED(cuadro->WritePixels(alto, ancho * 3, static_cast<UINT>(bgr.size()), bgr.data()));
    } else {
        EXPECT_EQ(pf, GUID_WICPixelFormat32bppBGRA);
        EXPECT_HRESULT_SUCCEEDED(cuadro->WritePixels(alto, ancho * 4, static_cast<UINT>(rgba.size()), rgba.data()));
    }
    EXPECT_HRESULT_SUCCEEDED(cuadro->Commit());
    EXPECT_HRESULT_SUCCEEDED(c->Commit());
    HGLOBAL memoria = nullptr;
    ::GetHGlobalFromStream(flujo.Get(), &memoria);
    STATSTG st{};
    flujo->Stat(&st, STATFLAG_NONAME);
    const auto* p = static_cast<const std::uint8_t*>(::GlobalLock(memoria));
    std::vector<std::uint8_t> r(p, p + st.cbSize.QuadPart);
    ::GlobalUnlock(memoria);
    return r;
}

void poner16(std::vector<std::uint8_t>& v, std::uint16_t x) { v.insert(v.end(), {std::uint8_t(x), std::uint8_t(x >> 8)}); }
void poner32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    poner16(v, std::uint16_t(x));
    poner16(v, std::uint16_t(x >> 16));
}

// An icon file of one 32-bpp entry (bottom-up rows, its mask all shown).
std::vector<std::uint8_t> icono_ico(std::uint32_t lado, const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> dib;
    poner32(dib, 40);
    poner32(dib, lado);
    poner32(dib, lado * 2);  // colour and mask
    poner16(dib, 1);
    poner16(dib, 32);
    for (int i = 0; i < 6; ++i) poner32(dib, 0);
    for (std::uint32_t y = lado; y-- > 0;)
        for (std::uint32_t x = 0; x < lado; ++x) {
            const auto* p = &rgba[(y * lado + x) * 4];
            dib.insert(dib.end(), {p[2], p[1], p[0], p[3]});
        }
    const std::uint32_t fila_mascara = ((lado + 31) / 32) * 4;
    dib.insert(dib.end(), std::size_t{fila_mascara} * lado, 0);
    std::vector<std::uint8_t> r;
    poner16(r, 0);
    poner16(r, 1);
    poner16(r, 1);
    r.insert(r.end(), {std::uint8_t(lado), std::uint8_t(lado), 0, 0});
    poner16(r, 1);
    poner16(r, 32);
    poner32(r, static_cast<std::uint32_t>(dib.size()));
    poner32(r, 6 + 16);
    r.insert(r.end(), dib.begin(), dib.end());
    return r;
}

// Four pixels whose alpha is not all opaque: what comes back is not premultiplied.
const std::vector<std::uint8_t> CUATRO{200, 100, 50, 128, 10, 20, 30, 255, 0, 0, 255, 0, 255, 255, 255, 64};

// One red pixel, of a two-colour palette (WIC encodes GIFs from indexed pixels only).
const std::vector<std::uint8_t> GIF_ROJO{0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                         0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                         0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

std::vector<std::uint8_t> liso(std::uint32_t ancho, std::uint32_t alto, std::array<std::uint8_t, 4> px) {
    std::vector<std::uint8_t> r;
    for (std::uint32_t i = 0; i < ancho * alto; ++i) r.insert(r.end(), px.begin(), px.end());
    return r;
}

}  // namespace

TEST(PaginasNativasWindows, ImagenesDecodificadasYRechazadas) {
    ConShell([](ConShell& s) {
        struct Caso {
            const char* nombre;
            std::vector<std::uint8_t> datos;
            std::uint32_t ancho, alto;
            std::vector<std::uint8_t> exacto;  // empty: lossy, its first pixel near `aproximado`
            std::array<int, 3> aproximado{};
        };
        const Caso casos[] = {
            {"PNG", codificar(GUID_ContainerFormatPng, 2, 2, CUATRO), 2, 2, CUATRO},
            {"BMP", codificar(GUID_ContainerFormatBmp, 2, 2, liso(2, 2, {1, 2, 3, 255})), 2, 2, liso(2, 2, {1, 2, 3, 255})},
            {"ICO", icono_ico(2, CUATRO), 2, 2, CUATRO},
            {"JPEG", codificar(GUID_ContainerFormatJpeg, 16, 8, liso(16, 8, {230, 20, 20, 255})), 16, 8, {}, {230, 20, 20}},
            {"GIF", GIF_ROJO, 1, 1, {255, 0, 0, 255}},
            {"PNG de lado máximo", codificar(GUID_ContainerFormatPng, MAXIMO_LADO_IMAGEN, 1, liso(MAXIMO_LADO_IMAGEN, 1, {9, 9, 9, 9})),
             MAXIMO_LADO_IMAGEN, 1, liso(MAXIMO_LADO_IMAGEN, 1, {9, 9, 9, 9})},
        };
        for (const auto& c : casos) {
            SCOPED_TRACE(c.nombre);
            ASSERT_FALSE(c.datos.empty());
            auto r = s.en_ui([&](PageNatives& n) { return n.decode_image(c.datos); });
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->width, c.ancho);
            EXPECT_EQ(r->height, c.alto);
            ASSERT_EQ(r->rgba.size(), std::size_t{c.ancho} * c.alto * 4);
            if (!c.exacto.empty()) {
                EXPECT_EQ(r->rgba, c.exacto);
            } else {
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(r->rgba[k], c.aproximado[k], 24) << "canal " << k;
                EXPECT_EQ(r->rgba[3], 255);
            }
        }

        const std::string demasiado = "La imagen mide más de 8192 píxeles de lado.";
        for (auto [ancho, alto] : {std::pair<UINT, UINT>{MAXIMO_LADO_IMAGEN + 1, 1}, {1, MAXIMO_LADO_IMAGEN + 1}}) {
            auto grande = codificar(GUID_ContainerFormatPng, ancho, alto, liso(ancho, alto, {0, 0, 0, 255}));
            auto r = s.en_ui([&](PageNatives& n) { return n.decode_image(grande); });
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), demasiado);
        }

        // Bytes of no format, and a picture cut short.
        const std::vector<std::uint8_t> basura{'n', 'o', ' ', 'e', 's', ' ', 'u', 'n', 'a', ' ', 'i', 'm', 'a', 'g', 'e', 'n'};
        auto r = s.en_ui([&](PageNatives& n) { return n.decode_image(basura); });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "No se pudo leer la imagen: el formato no se reconoce.");
        auto png = codificar(GUID_ContainerFormatPng, 2, 2, CUATRO);
        png.resize(png.size() / 2);
        r = s.en_ui([&](PageNatives& n) { return n.decode_image(png); });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().rfind("No se pudo leer la imagen: ", 0), 0u) << r.error();
        EXPECT_EQ(r.error().back(), '.');
        r = s.en_ui([&](PageNatives& n) { return n.decode_image({}); });
        EXPECT_FALSE(r);
    });
}

// --- paths ---------------------------------------------------------------------------

namespace {

std::filesystem::path carpeta_temporal(const std::wstring& nombre) {
    wchar_t t[MAX_PATH];
    ::GetTempPathW(MAX_PATH, t);
    auto r = std::filesystem::path(t) / (nombre + std::to_wstring(::GetCurrentProcessId()));
    std::filesystem::remove_all(r);
    std::filesystem::create_directories(r);
    return r;
}

void escribir(const std::filesystem::path& p, const std::string& texto = "hola") { std::ofstream(p) << texto; }

std::string leer(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::string r;
    std::getline(f, r);
    return r;
}

// Classes of this user's, taken out again at the end. Wine's classes root does
// not show the user's own classes (Windows' does): there they go in for the
// machine too.
class Clases {
public:
    void poner(const std::wstring& subclave, const wchar_t* nombre, const std::wstring& valor) {
        for (HKEY raiz : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            ASSERT_EQ(::RegSetKeyValueW(raiz, (L"Software\\Classes\\" + subclave).c_str(), nombre, REG_SZ,
                                        valor.c_str(), static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
        raices_.push_back(subclave.substr(0, subclave.find(L'\\')));
    }
    ~Clases() {
        for (const auto& r : raices_)
            for (HKEY raiz : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
                ::RegDeleteTreeW(raiz, (L"Software\\Classes\\" + r).c_str());
    }

private:
    std::vector<std::wstring> raices_;
};

// A visible top-level window of another process, titled `titulo`.
HWND ventana_ajena(const std::wstring& titulo) {
    return ventana_que([&](HWND h, DWORD pid) {
        wchar_t t[512]{};
        ::GetWindowTextW(h, t, 512);
        return pid != ::GetCurrentProcessId() && ::IsWindowVisible(h) && titulo == t;
    });
}

// A command that writes what it was given to `marca`.
std::wstring orden_que_anota(const std::filesystem::path& marca) {
    wchar_t sistema[MAX_PATH];
    ::GetSystemDirectoryW(sistema, MAX_PATH);
    return L"\"" + std::wstring(sistema) + L"\\cmd.exe\" /c echo %1>\"" + marca.wstring() + L"\"";
}

}  // namespace

TEST(PaginasNativasWindows, LoQueSeEjecutaPorSuExtension) {
    const auto carpeta = carpeta_temporal(L"vantorel-programas-");
    ::SetEnvironmentVariableW(L"PATHEXT", L".COM;.EXE;.BAT;.CMD;.VANTORELRUN");
    struct Caso {
        const wchar_t* nombre;
        bool programa;
    };
    const Caso casos[] = {
        {L"nota.txt", false},        {L"foto.PNG", false},       {L"sin_extension", false},
        {L"juego.EXE", true},        {L"instalar.msi", true},    {L"tarea.Ps1", true},
        {L"acceso.lnk", true},       {L"sitio.url", true},       {L"cosa.appref-ms", true},
        {L"app.application", true},  {L"viejo.pif", true},       {L"lote.bat", true},
        {L"propia.vantorelrun", true},  // from PATHEXT
        {L"engaño.exe.", true},      // Windows drops the dot: it is the program
        {L"engaño2.cmd  ", true},
        {L"doble.exe.txt", false},
    };
    for (const auto& c : casos) escribir(carpeta / c.nombre);
    std::filesystem::create_directory(carpeta / L"carpeta.exe");
    ConShell([&](ConShell& s) {
        for (const auto& c : casos) {
            SCOPED_TRACE(utf8(c.nombre));
            EXPECT_EQ(s.en_ui([&](PageNatives& n) { return n.is_program(carpeta / c.nombre); }), c.programa);
        }
        EXPECT_FALSE(s.en_ui([&](PageNatives& n) { return n.is_program(carpeta / L"carpeta.exe"); }))
            << "una carpeta no es un programa";
        EXPECT_TRUE(s.en_ui([&](PageNatives& n) { return n.is_program(carpeta / L"nota.txt:oculto.exe"); }));
    });
    std::filesystem::remove_all(carpeta);
}

// A kind of file of this user's, its program writing the path it gets to a
// file: what the handler receives is the path the page opened.
TEST(PaginasNativasWindows, AbrirYMostrarUnaRuta) {
    const auto carpeta = carpeta_temporal(L"vantorel-abrir-");
    const auto marca = carpeta / L"marca.txt";
    const auto nota = carpeta / L"nota de prueba.vantorelnota";
    escribir(nota);
    escribir(carpeta / L"otra.vantorelnadie");
    Clases clases;
    clases.poner(L".vantorelnota", nullptr, L"Vantorel.NotaDePrueba");
    clases.poner(L"Vantorel.NotaDePrueba\\shell\\open\\command", nullptr, orden_que_anota(marca));
    ConShell([&](ConShell& s) {
        auto r = s.en_ui([&](PageNatives& n) { return n.open_path(nota); });
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(esperar([&] { return leer(marca).find("nota de prueba") != std::string::npos; }, std::chrono::seconds(60)));
        EXPECT_EQ(std::filesystem::path(leer(marca)).filename(), nota.filename());

        auto sin_programa = s.en_ui([&](PageNatives& n) { return n.open_path(carpeta / L"otra.vantorelnadie"); });
        ASSERT_FALSE(sin_programa);
        EXPECT_EQ(sin_programa.error(), "no hay ningún programa asociado a este tipo de archivo");

        auto mostrar = s.en_ui([&](PageNatives& n) { return n.reveal_path(nota); });
        EXPECT_TRUE(mostrar) << mostrar.error();
        // The file manager's window over its folder (Explorer's and Wine's are titled so).
        HWND gestor = nullptr;
        EXPECT_TRUE(esperar([&] { return (gestor = ventana_ajena(carpeta.filename().wstring())) != nullptr; },
                            std::chrono::seconds(60)));
        if (gestor) ::PostMessageW(gestor, WM_CLOSE, 0, 0);
    });
    std::filesystem::remove_all(carpeta);
}

// --- the pages' tray icons -----------------------------------------------------------

namespace {

// A window of this process of class `clase`, on screen (the control window never is).
HWND ventana_de_clase(const std::wstring& clase) {
    return ventana_que([&](HWND h, DWORD pid) {
        wchar_t c[64]{};
        ::GetClassNameW(h, c, 64);
        return pid == ::GetCurrentProcessId() && clase == c && (::IsWindowVisible(h) || clase == L"VantorelControl");
    });
}

// Whether the panel has the icon `id` of `control` (changing nothing of it).
bool en_el_panel(HWND control, UINT id) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = control;
    d.uID = id;
    return ::Shell_NotifyIconW(NIM_MODIFY, &d);
}

// A pop-up menu of this process on screen, driven by its keys.
HWND menu_a_la_vista() { return ventana_de_clase(L"#32768"); }
void pulsar(HWND h, std::initializer_list<UINT> teclas) {
    for (UINT t : teclas) {
        ::PostMessageW(h, WM_KEYDOWN, t, 1);
        ::PostMessageW(h, WM_KEYUP, t, 1 | (1u << 30) | (1u << 31));
    }
}

std::shared_ptr<NodoMenu> nodo(TipoNodo tipo, const std::string& texto, std::vector<std::shared_ptr<NodoMenu>> hijos = {}) {
    auto n = std::make_shared<NodoMenu>();
    n->tipo = tipo;
    n->texto = texto;
    n->dueno = "menus";
    n->hijos = std::move(hijos);
    return n;
}

std::shared_ptr<NodoMenu> predefinido_(const std::string& nombre) {
    auto n = nodo(TipoNodo::Predefinido, "");
    n->predefinido = nombre;
    return n;
}

Imagen imagen_lisa(std::uint32_t lado, std::array<std::uint8_t, 4> px) { return Imagen{lado, lado, liso(lado, lado, px)}; }

}  // namespace

TEST(PaginasNativasWindows, IconosDeBandejaDeLasPaginas) {
    ConShell([](ConShell& s) {
        std::mutex m;
        std::vector<std::string> clics;
        auto icono = s.en_ui([&](PageNatives& n) {
            return n.create_tray_icon("prueba", imagen_lisa(16, {200, 0, 0, 255}), [&](const char* boton) {
                std::lock_guard l(m);
                clics.push_back(boton);
            });
        });
        ASSERT_TRUE(icono) << icono.error();
        const UINT id = dynamic_cast<windows_backend::BandejaPaginaWindows&>(**icono).id();
        HWND control = ventana_de_clase(L"VantorelControl");
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(en_el_panel(control, id));
        auto otro = s.en_ui([&](PageNatives& n) { return n.create_tray_icon("otro", imagen_lisa(8, {0, 0, 0, 255}), {}); });
        ASSERT_TRUE(otro) << otro.error();
        EXPECT_NE(dynamic_cast<windows_backend::BandejaPaginaWindows&>(**otro).id(), id);

        PageTrayIcon& b = **icono;
        s.en_ui([&](PageNatives&) {
            EXPECT_TRUE(b.set_icon(imagen_lisa(32, {0, 200, 0, 128})));
            EXPECT_FALSE(b.set_icon(Imagen{4, 4, {1, 2, 3}}));
            EXPECT_TRUE(b.set_tooltip(std::string(300, 'n') + "ñ"));  // cut to what the panel takes
            EXPECT_TRUE(b.set_tooltip(std::nullopt));
            b.set_title(std::string("Título"));
            EXPECT_TRUE(b.set_temp_dir("C:\\no\\hace\\falta"));
        });
        EXPECT_TRUE(en_el_panel(control, id));

        // Clicks as the panel reports them (version 4: the place in wParam).
        const auto clic = [&](UINT evento) {
            ::PostMessageW(control, windows_backend::MENSAJE_BANDEJA_PAGINA, MAKEWPARAM(40, 30), MAKELPARAM(evento, id));
        };
        for (UINT e : {UINT(WM_LBUTTONUP), UINT(NIN_SELECT), UINT(WM_RBUTTONUP), UINT(WM_CONTEXTMENU), UINT(WM_MBUTTONUP)})
            clic(e);
        ASSERT_TRUE(esperar([&] {
            std::lock_guard l(m);
            return clics.size() >= 3;
        }));
        {
            std::lock_guard l(m);
            EXPECT_EQ(clics, (std::vector<std::string>{"Left", "Right", "Middle"}));
            clics.clear();
        }

        // Hidden, shown, and back after the taskbar is.
        s.en_ui([&](PageNatives&) { b.set_visible(false); });
        EXPECT_FALSE(en_el_panel(control, id));
        s.en_ui([&](PageNatives&) { b.set_visible(true); });
        EXPECT_TRUE(en_el_panel(control, id));
        NOTIFYICONDATAW d{};
        d.cbSize = sizeof d;
        d.hWnd = control;
        d.uID = id;
        ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &d));  // as when Explorer restarts
        ::PostMessageW(control, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        EXPECT_TRUE(esperar([&] { return en_el_panel(control, id); }));

        // With a menu: the right click opens it, the left one too when asked;
        // a choice reaches the core (the mark flips), and no click is reported.
        auto sonido = nodo(TipoNodo::Marcable, "Sonido");
        auto menu = nodo(TipoNodo::Menu, "", {sonido, nodo(TipoNodo::Normal, "Otra cosa")});
        s.en_ui([&](PageNatives&) { b.set_menu(menu); });
        clic(WM_CONTEXTMENU);
        HWND abierto = nullptr;
        ASSERT_TRUE(esperar([&] { return (abierto = menu_a_la_vista()) != nullptr; }));
        pulsar(abierto, {VK_DOWN, VK_RETURN});
        EXPECT_TRUE(esperar([&] { return s.en_ui([&](PageNatives&) { return sonido->marcado; }); }));
        EXPECT_TRUE(esperar([&] { return menu_a_la_vista() == nullptr; }));
        clic(WM_LBUTTONUP);  // not yet: a click
        ASSERT_TRUE(esperar([&] {
            std::lock_guard l(m);
            return clics == std::vector<std::string>{"Left"};
        }));
        s.en_ui([&](PageNatives&) { EXPECT_TRUE(b.set_menu_on_left_click(true)); });
        clic(WM_LBUTTONUP);
        ASSERT_TRUE(esperar([&] { return (abierto = menu_a_la_vista()) != nullptr; }));
        pulsar(abierto, {VK_ESCAPE});
        EXPECT_TRUE(esperar([&] { return menu_a_la_vista() == nullptr; }));
        EXPECT_TRUE(s.en_ui([&](PageNatives&) { return sonido->marcado; }));
        {
            std::lock_guard l(m);
            EXPECT_EQ(clics, std::vector<std::string>{"Left"});
        }

        // It goes with its object.
        s.en_ui([&](PageNatives&) {
            icono->reset();
            otro->reset();
        });
        EXPECT_FALSE(en_el_panel(control, id));
        ::PostMessageW(control, windows_backend::MENSAJE_BANDEJA_PAGINA, 0, MAKELPARAM(WM_LBUTTONUP, id));
        s.en_ui([](PageNatives&) {});  // and a late click finds nothing
    });
}

// --- menus ------------------------------------------------------------------------------

namespace {

std::wstring texto_item(HMENU m, int i) {
    wchar_t t[256]{};
    ::GetMenuStringW(m, static_cast<UINT>(i), t, 256, MF_BYPOSITION);
    return t;
}

void teclado(std::initializer_list<std::pair<WORD, bool>> teclas) {
    std::vector<INPUT> v;
    for (auto [vk, abajo] : teclas) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.dwFlags = abajo ? 0 : KEYEVENTF_KEYUP;
        v.push_back(i);
    }
    ::SendInput(static_cast<UINT>(v.size()), v.data(), sizeof(INPUT));
}

}  // namespace

TEST(PaginasNativasWindows, UnMenuEmergenteSobreLaVentana) {
    ConShell([](ConShell& s) {
        HWND hwnd = s.ventana("menus");
        ASSERT_NE(hwnd, nullptr);
        auto sonido = nodo(TipoNodo::Marcable, "Sonido & música");
        sonido->acelerador = "Ctrl+Shift+K";
        auto apagado = nodo(TipoNodo::Normal, "Apagado");
        apagado->habilitado = false;
        auto con_icono = nodo(TipoNodo::ConIcono, "Con ícono");
        con_icono->icono = std::make_shared<Imagen>(imagen_lisa(40, {0, 0, 255, 200}));
        auto menu = nodo(TipoNodo::Menu, "", {sonido, predefinido_("Separator"), apagado,
                                              nodo(TipoNodo::Submenu, "Más", {nodo(TipoNodo::Normal, "Adentro")}),
                                              con_icono, predefinido_("Copy")});

        // At a point of the window's own, in logical pixels from its inner origin.
        auto r = s.en_ui([&](PageNatives& n) { return n.popup_menu("menus", menu, PixelPoint{30, 20}); });
        ASSERT_TRUE(r) << r.error();
        HWND abierto = nullptr;
        ASSERT_TRUE(esperar([&] { return (abierto = menu_a_la_vista()) != nullptr; }));
        POINT origen{0, 0};
        ::ClientToScreen(hwnd, &origen);
        const double escala = ::GetDpiForWindow(hwnd) / 96.0;
        RECT donde{};
        ::GetWindowRect(abierto, &donde);
        EXPECT_EQ(donde.left, origen.x + std::lround(30 * escala));
        EXPECT_EQ(donde.top, origen.y + std::lround(20 * escala));

        HMENU h = reinterpret_cast<HMENU>(::SendMessageW(abierto, MN_GETHMENU, 0, 0));
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(::GetMenuItemCount(h), 6);
        EXPECT_EQ(texto_item(h, 0), L"Sonido && música\tCtrl+Shift+K");
        EXPECT_EQ(::GetMenuState(h, 1, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
        EXPECT_NE(::GetMenuState(h, 2, MF_BYPOSITION) & MF_GRAYED, 0u);
        HMENU sub = ::GetSubMenu(h, 3);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(texto_item(sub, 0), L"Adentro");
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_BITMAP;
        ASSERT_TRUE(::GetMenuItemInfoW(h, 4, TRUE, &info));
        ASSERT_NE(info.hbmpItem, nullptr);
        BITMAP bm{};
        ::GetObjectW(info.hbmpItem, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, ::GetSystemMetrics(SM_CXSMICON));
        EXPECT_EQ(bm.bmBitsPixel, 32);
        EXPECT_EQ(texto_item(h, 5), L"Copiar\tCtrl+C");

        // The first item, chosen: the core flips its mark.
        pulsar(abierto, {VK_DOWN, VK_RETURN});
        EXPECT_TRUE(esperar([&] { return s.en_ui([&](PageNatives&) { return sonido->marcado; }); }));
        ASSERT_TRUE(esperar([&] { return menu_a_la_vista() == nullptr; }));

        // Shown again, as the model stands: marked now.
        ASSERT_TRUE(s.en_ui([&](PageNatives& n) { return n.popup_menu("menus", menu, std::nullopt); }));
        ASSERT_TRUE(esperar([&] { return (abierto = menu_a_la_vista()) != nullptr; }));
        h = reinterpret_cast<HMENU>(::SendMessageW(abierto, MN_GETHMENU, 0, 0));
        EXPECT_NE(::GetMenuState(h, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
        pulsar(abierto, {VK_ESCAPE});
        ASSERT_TRUE(esperar([&] { return menu_a_la_vista() == nullptr; }));

        // A predefined window item does its own work.
        ASSERT_TRUE(s.en_ui([&](PageNatives& n) {
            return n.popup_menu("menus", nodo(TipoNodo::Menu, "", {predefinido_("Minimize")}), std::nullopt);
        }));
        ASSERT_TRUE(esperar([&] { return (abierto = menu_a_la_vista()) != nullptr; }));
        pulsar(abierto, {VK_DOWN, VK_RETURN});
        EXPECT_TRUE(esperar([&] { return ::IsIconic(hwnd) != FALSE; }));

        auto nadie = s.en_ui([&](PageNatives& n) { return n.popup_menu("no-existe", menu, std::nullopt); });
        EXPECT_FALSE(nadie);
    });
}

TEST(PaginasNativasWindows, LosPredefinidosDeLaVentana) {
    ConShell([](ConShell& s) {
        HWND hwnd = s.ventana("predefinidos");
        ASSERT_NE(hwnd, nullptr);
        const auto hacer = [&](const char* nombre) {
            s.en_ui([&](PageNatives& n) { n.run_predefined("predefinidos", nombre); });
        };
        hacer("Maximize");
        EXPECT_TRUE(esperar([&] { return ::IsZoomed(hwnd) != FALSE; }));
        hacer("Maximize");
        EXPECT_TRUE(esperar([&] { return ::IsZoomed(hwnd) == FALSE; }));

        RECT antes{};
        ::GetWindowRect(hwnd, &antes);
        const LONG_PTR estilo = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
        hacer("Fullscreen");
        MONITORINFO m{};
        m.cbSize = sizeof m;
        ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &m);
        EXPECT_TRUE(esperar([&] {
            RECT r{};
            ::GetWindowRect(hwnd, &r);
            return ::EqualRect(&r, &m.rcMonitor) && !(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION);
        }));
        hacer("Fullscreen");
        EXPECT_TRUE(esperar([&] {
            RECT r{};
            ::GetWindowRect(hwnd, &r);
            return ::EqualRect(&r, &antes) && ::GetWindowLongPtrW(hwnd, GWL_STYLE) == estilo;
        }));

        // Editing needs the page's view, which this window has not: nothing happens.
        hacer("Copy");
        hacer("NoExiste");
        // As the close button: no handler keeps it, so the window goes.
        hacer("CloseWindow");
        EXPECT_TRUE(esperar([&] { return !s.shell().has_window("predefinidos"); }));
    });
}

TEST(PaginasNativasWindows, LaBarraDeMenuDeUnaVentana) {
    ConShell([](ConShell& s) {
        HWND hwnd = s.ventana("barra");
        ASSERT_NE(hwnd, nullptr);
        RECT sin_barra{};
        ::GetClientRect(hwnd, &sin_barra);
        auto autoguardar = nodo(TipoNodo::Marcable, "Autoguardar");
        autoguardar->acelerador = "Ctrl+Shift+K";
        auto abrir = nodo(TipoNodo::Marcable, "Abrir");
        abrir->acelerador = "F7";
        auto barra = nodo(TipoNodo::Menu, "", {nodo(TipoNodo::Submenu, "Archivo", {abrir, autoguardar}),
                                               nodo(TipoNodo::Submenu, "Editar", {predefinido_("Copy")})});
        auto r = s.en_ui([&](PageNatives& n) { return n.set_window_menu("barra", barra); });
        ASSERT_TRUE(r) << r.error();
        HMENU h = ::GetMenu(hwnd);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(::GetMenuItemCount(h), 2);
        EXPECT_EQ(texto_item(h, 0), L"Archivo");
        EXPECT_EQ(texto_item(h, 1), L"Editar");
        EXPECT_EQ(texto_item(::GetSubMenu(h, 0), 0), L"Abrir\tF7");
        EXPECT_EQ(texto_item(::GetSubMenu(h, 0), 1), L"Autoguardar\tCtrl+Shift+K");
        EXPECT_EQ(texto_item(::GetSubMenu(h, 1), 0), L"Copiar\tCtrl+C");
        RECT con_barra{};
        ::GetClientRect(hwnd, &con_barra);
        EXPECT_LT(con_barra.bottom, sin_barra.bottom) << "la barra ocupa lo suyo";

        // Chosen from the bar (the command its loop sends).
        const UINT id = ::GetMenuItemID(::GetSubMenu(h, 0), 0);
        ::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        EXPECT_TRUE(esperar([&] { return s.en_ui([&](PageNatives&) { return abrir->marcado; }); }));
        // The flip rebuilt the bar: the mark is on show.
        EXPECT_TRUE(esperar([&] {
            HMENU ahora = ::GetMenu(hwnd);
            return ahora && (::GetMenuState(::GetSubMenu(ahora, 0), 0, MF_BYPOSITION) & MF_CHECKED);
        }));

        // A change of the model, on show once the core says so.
        s.en_ui([&](PageNatives& n) {
            barra->hijos[0]->texto = "Archivos";
            barra->hijos[1]->hijos.push_back(nodo(TipoNodo::Normal, "Nuevo"));
            n.menus_changed();
        });
        h = ::GetMenu(hwnd);
        EXPECT_EQ(texto_item(h, 0), L"Archivos");
        EXPECT_EQ(::GetMenuItemCount(::GetSubMenu(h, 1)), 2);

        // Never under a menu being tracked: the change waits for it to close,
        // or for its window to go.
        const auto cambiar = [&](const char* texto) {
            s.en_ui([&](PageNatives& n) {
                barra->hijos[0]->texto = texto;
                n.menus_changed();
            });
        };
        ::SendMessageW(hwnd, WM_ENTERMENULOOP, FALSE, 0);
        cambiar("Archivo");
        EXPECT_EQ(texto_item(::GetMenu(hwnd), 0), L"Archivos");
        ::SendMessageW(hwnd, WM_EXITMENULOOP, FALSE, 0);
        EXPECT_EQ(texto_item(::GetMenu(hwnd), 0), L"Archivo");
        HWND otra = s.ventana("otra");
        ASSERT_TRUE(s.en_ui([&](PageNatives& n) { return n.set_window_menu("otra", barra); }));
        ::SendMessageW(otra, WM_ENTERMENULOOP, FALSE, 0);
        cambiar("Archivo y más");
        EXPECT_EQ(texto_item(::GetMenu(hwnd), 0), L"Archivo");
        ::SendMessageW(otra, WM_CLOSE, 0, 0);
        EXPECT_EQ(texto_item(::GetMenu(hwnd), 0), L"Archivo y más");

        // Its accelerators, while the window has the keyboard.
        s.en_ui([&](PageNatives&) {
            ::SetForegroundWindow(hwnd);
            ::SetFocus(hwnd);
        });
        ASSERT_TRUE(esperar([&] { return ::GetForegroundWindow() == hwnd; }));
        teclado({{VK_CONTROL, true}, {VK_SHIFT, true}, {'K', true}, {'K', false}, {VK_SHIFT, false}, {VK_CONTROL, false}});
        EXPECT_TRUE(esperar([&] { return s.en_ui([&](PageNatives&) { return autoguardar->marcado; }); }));
        teclado({{VK_F7, true}, {VK_F7, false}});
        EXPECT_TRUE(esperar([&] { return s.en_ui([&](PageNatives&) { return !abrir->marcado; }); }));

        ASSERT_TRUE(s.en_ui([&](PageNatives& n) { return n.set_window_menu("barra", nullptr); }));
        EXPECT_EQ(::GetMenu(hwnd), nullptr);
        RECT despues{};
        ::GetClientRect(hwnd, &despues);
        EXPECT_EQ(despues.bottom, sin_barra.bottom);
        // A bar on a window that goes with it.
        ASSERT_TRUE(s.en_ui([&](PageNatives& n) { return n.set_window_menu("barra", barra); }));
        ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_FALSE(s.shell().has_window("barra"));
        EXPECT_FALSE(s.en_ui([&](PageNatives& n) { return n.set_window_menu("barra", barra); }));
    });
}

// --- the file dialog -------------------------------------------------------------------

namespace {

struct Respuesta {
    std::mutex m;
    int veces = 0;
    std::optional<Resultado<std::vector<std::string>>> r;
    FileDialogDone hecho() {
        return [this](Resultado<std::vector<std::string>> x) {
            std::lock_guard l(m);
            ++veces;
            r = std::move(x);
        };
    }
    bool llego() {
        std::lock_guard l(m);
        return veces > 0;
    }
};

std::wstring texto_de(HWND h) {
    wchar_t t[1024]{};
    ::GetWindowTextW(h, t, 1024);
    return t;
}

// The dialog's own controls: the file name, the kinds, the buttons.
constexpr int NOMBRE = 1152;
constexpr int TIPOS = 1136;

void contestar(HWND dlg, const std::wstring& nombre, int boton) {
    if (boton == IDOK) ::SendMessageW(::GetDlgItem(dlg, NOMBRE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(nombre.c_str()));
    ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(boton, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dlg, boton)));
}

}  // namespace

TEST(PaginasNativasWindows, ElDialogoDeArchivos) {
    const auto carpeta = carpeta_temporal(L"vantorel-dialogo-");
    escribir(carpeta / L"elegida.png");
    ConShell([&](ConShell& s) {
        HWND hwnd = s.ventana("dialogo");
        FileDialogOptions o;
        o.title = "Elegí una imagen";
        o.filters = {{"Imágenes", {"png", "jpg"}}, {"Todo", {"*"}}};
        o.default_path = utf8((carpeta / L"nueva.png").wstring());
        Respuesta resp;
        auto r = s.en_ui([&](PageNatives& n) { return n.open_file_dialog("dialogo", o, resp.hecho()); });
        ASSERT_TRUE(r) << r.error();
        HWND dlg = nullptr;
        ASSERT_TRUE(esperar([&] { return (dlg = ventana_de_clase(L"#32770")) != nullptr; }));
        EXPECT_EQ(texto_de(dlg), L"Elegí una imagen");
        EXPECT_EQ(::GetWindow(dlg, GW_OWNER), hwnd);
        EXPECT_FALSE(::IsWindowEnabled(hwnd)) << "modal a su ventana";
        EXPECT_EQ(texto_de(::GetDlgItem(dlg, NOMBRE)), L"nueva.png");
        HWND tipos = ::GetDlgItem(dlg, TIPOS);
        ASSERT_EQ(::SendMessageW(tipos, CB_GETCOUNT, 0, 0), 2);
        wchar_t tipo[256]{};
        ::SendMessageW(tipos, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(tipo));
        EXPECT_EQ(std::wstring(tipo).rfind(L"Imágenes", 0), 0u) << utf8(tipo);
        EXPECT_FALSE(resp.llego());
        contestar(dlg, L"elegida.png", IDOK);
        ASSERT_TRUE(esperar([&] { return resp.llego(); }));
        ASSERT_TRUE(*resp.r) << resp.r->error();
        ASSERT_EQ((*resp.r)->size(), 1u);
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(ancho((*resp.r)->at(0))), carpeta / L"elegida.png"))
            << (*resp.r)->at(0);
        EXPECT_TRUE(esperar([&] { return ventana_de_clase(L"#32770") == nullptr && ::IsWindowEnabled(hwnd); }));

        // Cancelled: no paths. Several, and a folder, as asked.
        struct Caso {
            const char* nombre;
            bool directorio, varios;
            std::wstring escrito;
            int boton;
            std::vector<std::wstring> esperados;
        };
        std::filesystem::create_directory(carpeta / L"sub");
        escribir(carpeta / L"otra.png");
        const Caso casos[] = {
            {"cancelado", false, false, L"", IDCANCEL, {}},
            {"varios", false, true, L"\"elegida.png\" \"otra.png\"", IDOK, {L"elegida.png", L"otra.png"}},
            {"una carpeta", true, false, L"sub", IDOK, {L"sub"}},
        };
        for (const auto& c : casos) {
            SCOPED_TRACE(c.nombre);
            FileDialogOptions oc;
            oc.directory = c.directorio;
            oc.multiple = c.varios;
            oc.default_path = utf8(carpeta.wstring());
            Respuesta rc;
            ASSERT_TRUE(s.en_ui([&](PageNatives& n) { return n.open_file_dialog("dialogo", oc, rc.hecho()); }));
            ASSERT_TRUE(esperar([&] { return (dlg = ventana_de_clase(L"#32770")) != nullptr; }));
            contestar(dlg, c.escrito, c.boton);
            ASSERT_TRUE(esperar([&] { return rc.llego(); }));
            ASSERT_TRUE(*rc.r) << rc.r->error();
            ASSERT_EQ((*rc.r)->size(), c.esperados.size());
            for (std::size_t i = 0; i < c.esperados.size(); ++i)
                EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(ancho((*rc.r)->at(i))), carpeta / c.esperados[i]))
                    << (*rc.r)->at(i);
            ASSERT_TRUE(esperar([&] { return ventana_de_clase(L"#32770") == nullptr; }));
        }

        // The window goes while the dialog is open: the answer says so, once.
        Respuesta ida;
        ASSERT_TRUE(s.en_ui([&](PageNatives& n) { return n.open_file_dialog("dialogo", o, ida.hecho()); }));
        ASSERT_TRUE(esperar([&] { return ventana_de_clase(L"#32770") != nullptr; }));
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
        ASSERT_TRUE(esperar([&] { return ida.llego(); }));
        ASSERT_FALSE(*ida.r);
        EXPECT_EQ(ida.r->error(), "La ventana del diálogo se cerró antes de elegir.");
        EXPECT_TRUE(esperar([&] { return ventana_de_clase(L"#32770") == nullptr; }));
        s.en_ui([](PageNatives&) {});
        EXPECT_EQ(ida.veces, 1);
        EXPECT_EQ(resp.veces, 1);

        EXPECT_FALSE(s.en_ui([&](PageNatives& n) { return n.open_file_dialog("dialogo", o, ida.hecho()); }));
    });
    std::filesystem::remove_all(carpeta);
}

// --- with a web view (the fake engine) ---------------------------------------------------

// The view's keys go to the engine, which offers them to the host: a bar's
// accelerator takes its key there too. The edit items run in the view.
TEST(PaginasNativasWindows, LaVistaDaSusTeclasALaBarraYHaceLaEdicion) {
    const auto base = carpeta_temporal(L"vantorel-motor-");
    ASSERT_TRUE(prueba::instalar_como_runtime(base / L"runtime"));
    prueba::preparar_canal(base / L"canal");
    ConShell([&](ConShell& s) {
        ASSERT_NE(s.ventana("vista"), nullptr);
        prueba::ClienteMotorFalso motor(base / L"canal");
        ASSERT_TRUE(motor.conectar());
        ASSERT_TRUE(esperar([&] { return motor.estado()["vistas"].size() == 1; }));
        auto guardar = nodo(TipoNodo::Marcable, "Guardar");
        guardar->acelerador = "F7";
        auto barra = nodo(TipoNodo::Menu, "", {nodo(TipoNodo::Submenu, "Archivo", {guardar})});
        ASSERT_TRUE(s.en_ui([&](PageNatives& n) { return n.set_window_menu("vista", barra); }));

        const auto tecla = [&](UINT vk, int tipo) {
            return motor.pedir({{"pedido", "tecla"}, {"vista", 1}, {"tecla", vk}, {"tipo", tipo}});
        };
        auto r = tecla(VK_F7, 0);
        ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
        EXPECT_EQ(r["manejadores"], 1);
        EXPECT_TRUE(r["manejada"].get<bool>());
        EXPECT_TRUE(esperar([&] { return s.en_ui([&](PageNatives&) { return guardar->marcado; }); }));
        // Its release, and a key no item has, stay the page's.
        EXPECT_FALSE(tecla(VK_F7, 1)["manejada"].get<bool>());
        EXPECT_FALSE(tecla('A', 0)["manejada"].get<bool>());
        EXPECT_TRUE(s.en_ui([&](PageNatives&) { return guardar->marcado; }));

        for (const char* nombre : {"Copy", "SelectAll", "Undo"}) s.en_ui([&](PageNatives& n) { n.run_predefined("vista", nombre); });
        std::vector<std::string> ejecutados;
        ASSERT_TRUE(esperar([&] {
            ejecutados = motor.estado()["vistas"][0]["scripts_ejecutados"].get<std::vector<std::string>>();
            return ejecutados.size() >= 3;
        }));
        EXPECT_EQ(ejecutados, (std::vector<std::string>{"document.execCommand('copy')", "document.execCommand('selectAll')",
                                                        "document.execCommand('undo')"}));
    });
    prueba::desinstalar_runtime();
}

// The real Vantorel.exe under Wine, in a prefix of this test's own, with the
// real node.exe and the reference services: it starts them hidden, shows
// main, hands a second start over to the running copy, and quits in order on
// WM_CLOSE (what `taskkill` without /F sends) with nothing left behind.
#include "platform/windows/plataforma_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winsock2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vantorel;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

// An upper limit, not a pause: the waits return as soon as their condition holds.
constexpr auto PLAZO = std::chrono::seconds(90);
// Name of the folder under both LocalAppData and RoamingAppData: the log is read from the first,
// and `SetUp` deletes both.
constexpr const wchar_t* IDENTIFICADOR = L"dev.quillora.tolvexar";

// Vantorel.exe is looked for next to the test's own executable, so the two have to be in the same
// folder. The call returns the length without the null, and `resize` cuts the unused rest of the
// buffer.
fs::path carpeta_propia() {
    std::wstring ruta(32768, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    ruta.resize(n);
    return fs::path(ruta).parent_path();
}

fs::path conocida(REFKNOWNFOLDERID id) {
    PWSTR p = nullptr;
    ::SHGetKnownFolderPath(id, 0, nullptr, &p);
    // The path copies the text, so the shell's buffer, which the caller has to free, can go right
    // after.
    fs::path r(p);
    ::CoTaskMemFree(p);
    return r;
}

fs::path archivo_log() { return conocida(FOLDERID_LocalAppData) / IDENTIFICADOR / "logs" / "Vantorel.log"; }

// A file that can't be opened reads as an empty string, so `en_log` simply says no until the
// program has created its log.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool esperar(const std::function<bool()>& condicion, std::chrono::seconds plazo = PLAZO) {
    const auto fin = Reloj::now() + plazo;
    while (Reloj::now() < fin) {
        if (condicion()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the deadline: a condition that came true during the final sleep still
    // counts, and even a zero `plazo` checks once.
    return condicion();
}

bool en_log(const std::string& texto) { return leer(archivo_log()).find(texto) != std::string::npos; }

// Owns both handles of a started process. A test that returns early on a failed ASSERT still ends
// the program here, since a zero wait that times out means it is still running. With no process
// started the handle is null and nothing is done.
struct Proceso {
    PROCESS_INFORMATION pi{};
    ~Proceso() {
        if (pi.hProcess) {
            if (::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(pi.hProcess, 1);
            ::CloseHandle(pi.hProcess);
            ::CloseHandle(pi.hThread);
        }
    }
    // Gives the exit code, or `nullopt` if the process is still running when `plazo` ends. The
    // wait takes milliseconds: 90 s becomes 90000.
    std::optional<DWORD> esperar_fin(std::chrono::seconds plazo) {
        if (::WaitForSingleObject(pi.hProcess, static_cast<DWORD>(plazo.count() * 1000)) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD codigo = 0;
        ::GetExitCodeProcess(pi.hProcess, &codigo);
        return codigo;
    }
};

std::unique_ptr<Proceso> lanzar() {
    auto p = std::make_unique<Proceso>();
    const fs::path bin = carpeta_propia();
    // The quotes keep a folder with spaces in one piece, as the program name is taken from this
    // line. It is a `std::wstring` because CreateProcessW needs a buffer it may write to.
    std::wstring linea = L"\"" + (bin / L"Vantorel.exe").wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!::CreateProcessW(nullptr, linea.data(), nullptr, nullptr, FALSE, 0, nullptr, bin.c_str(), &si, &p->pi))
        return nullptr;
    return p;
}

// The top-level window of `pid` with this class (and title, if given), visible or not.
HWND ventana_de(DWORD pid, const wchar_t* clase, const wchar_t* titulo = nullptr) {
    // The callback can't capture anything, as EnumWindows takes a plain function pointer, so the
    // search and its result travel through the LPARAM.
    struct B {
        DWORD pid;
        const wchar_t* clase;
        const wchar_t* titulo;
        HWND h = nullptr;
    } b{pid, clase, titulo};
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* b = reinterpret_cast<B*>(p);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(h, &pid);
            // `t` starts empty so that a window without a title compares as an empty string.
            wchar_t c[64], t[256] = L"";
            ::GetWindowTextW(h, t, 256);
            if (pid == b->pid && ::GetClassNameW(h, c, 64) && std::wstring(c) == b->clase &&
                (!b->titulo || std::wstring(t) == b->titulo)) {
                // The first match wins: returning FALSE stops the enumeration, and with no match
                // `h` stays null.
                b->h = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&b));
    return b.h;
}

std::vector<DWORD> procesos_llamados(const wchar_t* nombre) {
    HANDLE s = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e{};
    // Process32FirstW fails unless the size is set beforehand.
    e.dwSize = sizeof e;
    std::vector<DWORD> r;
    // Compares the executable's name without regard to case, over the processes of the whole
    // system and not just children of Vantorel.
    for (BOOL ok = ::Process32FirstW(s, &e); ok; ok = ::Process32NextW(s, &e))
        if (_wcsicmp(e.szExeFile, nombre) == 0) r.push_back(e.th32ProcessID);
    ::CloseHandle(s);
    return r;
}

// Visible top-level windows of `pid` (a console counts).
int ventanas_visibles(DWORD pid) {
    struct B {
        DWORD pid;
        int n = 0;
    } b{pid};
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* b = reinterpret_cast<B*>(p);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(h, &pid);
            if (pid == b->pid && ::IsWindowVisible(h)) ++b->n;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&b));
    return b.n;
}

// An HTTP exchange with a local service: the status line it answers.
std::string pedir(unsigned short puerto, const std::string& ruta) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = ::htons(puerto);
    a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    std::string r;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // `Connection: close` makes the server end the connection after its answer, which is what
        // ends the `recv` loop below.
        std::string pedido = "GET " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(s, pedido.data(), static_cast<int>(pedido.size()), 0);
        char buf[4096];
        int n;
        while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) r.append(buf, static_cast<std::size_t>(n));
    }
    ::closesocket(s);
    // For an answer that starts "HTTP/1.1 200 OK\r\n" this gives "HTTP/1.1 200 OK". If the
    // connection failed `r` is empty, and so is the result.
    return r.substr(0, r.find("\r\n"));
}

class LanzadorWindows : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA w;
        ::WSAStartup(MAKEWORD(2, 2), &w);
        // A fresh user: no log, no data of an earlier run.
        std::error_code ec;
        // `en_log` searches the whole file, so lines left by an earlier run would satisfy the
        // waits of `arrancar` at once. With `ec`, a folder that doesn't exist is no error.
        fs::remove_all(conocida(FOLDERID_LocalAppData) / IDENTIFICADOR, ec);
        fs::remove_all(conocida(FOLDERID_RoamingAppData) / IDENTIFICADOR, ec);
        // The tests count node.exe by name, so one left from before would spoil both the count of
        // three and the wait for none.
        ASSERT_EQ(procesos_llamados(L"node.exe").size(), 0u) << "quedó un node.exe de otra prueba";
    }
    void TearDown() override { ::WSACleanup(); }

    // Started, the three services listening and main on screen.
    std::unique_ptr<Proceso> arrancar() {
        auto inicio = Reloj::now();
        // Null only if the process could not be created. The later waits use EXPECT, since ASSERT
        // can't be used in a function that returns a value, so a late start is reported and the
        // process is still handed back.
        auto p = lanzar();
        if (!p) return nullptr;
        EXPECT_TRUE(esperar([] { return en_log("Datos de usuario en: "); }));
        auto hasta_datos = Reloj::now() - inicio;
        // Only printed, with no limit checked. The log is polled every 50 ms, so the figure can be
        // late by about that much.
        std::printf("exec → \"Datos de usuario en\": %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(hasta_datos).count()));
        EXPECT_TRUE(esperar([] {
            return en_log("[nucleo] Núcleo escuchando en") && en_log("[perfiles] Gestor de perfiles escuchando en") &&
                   en_log("[remoto] Replicador remoto en marcha.");
        })) << leer(archivo_log());
        EXPECT_TRUE(esperar([&] {
            // Looked up again on each try, because the window may not exist yet and may exist
            // before it is shown.
            HWND main = ventana_de(p->pi.dwProcessId, L"VantorelVentana", L"Vantorel");
            return main && ::IsWindowVisible(main);
        }));
        return p;
    }

    void cerrar_en_orden(Proceso& p) {
        // Found by class alone and whether visible or not. The message goes to this window, not to
        // main.
        HWND control = ventana_de(p.pi.dwProcessId, L"VantorelControl");
        ASSERT_NE(control, nullptr);
        ::PostMessageW(control, WM_CLOSE, 0, 0);
        auto codigo = p.esperar_fin(PLAZO);
        ASSERT_TRUE(codigo.has_value()) << "Vantorel no terminó";
        EXPECT_EQ(*codigo, 0u);
        EXPECT_TRUE(en_log("Se recibió WM_CLOSE: Vantorel se cierra en orden.")) << leer(archivo_log());
        // The services get 30 s of their own after Vantorel has ended, as their processes may take
        // a moment to leave the list.
        EXPECT_TRUE(esperar([] { return procesos_llamados(L"node.exe").empty(); }, std::chrono::seconds(30)))
            << "quedaron servicios vivos";
    }
};

}  // namespace

TEST_F(LanzadorWindows, LevantaLosServiciosYSeCierraEnOrden) {
    auto p = arrancar();
    ASSERT_NE(p, nullptr);
    auto servicios = procesos_llamados(L"node.exe");
    EXPECT_EQ(servicios.size(), 3u);
    // The services answer on loopback.
    EXPECT_NE(pedir(3210, "/").find("HTTP/1.1"), std::string::npos);
    EXPECT_NE(pedir(3211, "/").find("HTTP/1.1"), std::string::npos);
    // Hidden: no service has a window of its own, not even a console.
    for (DWORD pid : servicios) EXPECT_EQ(ventanas_visibles(pid), 0) << "node.exe " << pid;
    cerrar_en_orden(*p);
}

TEST_F(LanzadorWindows, UnSegundoInicioMuestraMainYTermina) {
    auto p = arrancar();
    ASSERT_NE(p, nullptr);
    HWND main = ventana_de(p->pi.dwProcessId, L"VantorelVentana", L"Vantorel");
    ASSERT_NE(main, nullptr);
    ::ShowWindow(main, SW_HIDE);
    // Makes sure main is really hidden, or the check that the second start shows it would pass
    // without proving anything.
    ASSERT_FALSE(::IsWindowVisible(main));

    auto segundo = lanzar();
    ASSERT_NE(segundo, nullptr);
    auto codigo = segundo->esperar_fin(std::chrono::seconds(60));
    ASSERT_TRUE(codigo.has_value()) << "la segunda copia no terminó";
    EXPECT_EQ(*codigo, 0u);
    // Uses the handle taken before the second start, so the first copy has to show its same window
    // again, not make a new one.
    EXPECT_TRUE(esperar([&] { return ::IsWindowVisible(main) != FALSE; })) << "main no volvió a la vista";
    // Still one copy, its services untouched.
    EXPECT_EQ(procesos_llamados(L"node.exe").size(), 3u);
    cerrar_en_orden(*p);
}

// What Windows shows in the file's properties, and how it starts it.
TEST(EjecutableWindows, IdentidadSubsistemaYManifiesto) {
    const fs::path exe = carpeta_propia() / L"Vantorel.exe";
    DWORD manija = 0;
    DWORD largo = ::GetFileVersionInfoSizeW(exe.c_str(), &manija);
    ASSERT_GT(largo, 0u);
    std::vector<std::uint8_t> datos(largo);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, largo, datos.data()));
    VS_FIXEDFILEINFO* fijo = nullptr;
    UINT n = 0;
    ASSERT_TRUE(::VerQueryValueW(datos.data(), L"\\", reinterpret_cast<void**>(&fijo), &n));
    // Each half packs two numbers of 16 bits: 0 and 1 here, 142 and 0 below, which together read
    // 0.1.142.0.
    EXPECT_EQ(fijo->dwFileVersionMS, (0u << 16) | 1u);
    EXPECT_EQ(fijo->dwFileVersionLS, (142u << 16) | 0u);
    EXPECT_EQ(fijo->dwProductVersionMS, fijo->dwFileVersionMS);
    EXPECT_EQ(fijo->dwProductVersionLS, fijo->dwFileVersionLS);
    // Reads one text of the version block, whose name joins a language and a code page in
    // hexadecimal. A missing key gives an empty string, so the comparison fails instead of reading
    // a null pointer.
    auto texto = [&](const wchar_t* clave) {
        wchar_t* v = nullptr;
        UINT m = 0;
        std::wstring ruta = std::wstring(L"\\StringFileInfo\\040904b0\\") + clave;
        return ::VerQueryValueW(datos.data(), ruta.c_str(), reinterpret_cast<void**>(&v), &m) && v
                   ? std::wstring(v)
                   : std::wstring();
    };
    EXPECT_EQ(texto(L"CompanyName"), L"quillora");
    EXPECT_EQ(texto(L"FileDescription"), L"Vantorel");
    EXPECT_EQ(texto(L"ProductName"), L"Vantorel");
    EXPECT_EQ(texto(L"FileVersion"), L"0.1.142");
    EXPECT_EQ(texto(L"ProductVersion"), L"0.1.142");

    // A GUI program (no console window), with its icon and its manifest.
    HMODULE m = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m, nullptr);
    // With these load flags Windows marks the low two bits of the handle, so they are cleared to
    // get the address where the file is mapped.
    auto* base = reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(m) & ~std::uintptr_t{3});
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_NE(::FindResourceW(m, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
    HRSRC r = ::FindResourceW(m, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(r, nullptr);
    // The resource has no final null, so its length comes from SizeofResource. The copy also
    // outlives FreeLibrary.
    std::string manifiesto(static_cast<const char*>(::LockResource(::LoadResource(m, r))), ::SizeofResource(m, r));
    EXPECT_NE(manifiesto.find("PerMonitorV2"), std::string::npos);
    // With `asInvoker` the program runs with the rights of whoever starts it and asks for no
    // elevation.
    EXPECT_NE(manifiesto.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifiesto.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    ::FreeLibrary(m);
}

#pragma once
// The real Vantorel.exe under Wine for the end-to-end tests: a fresh user in
// the test's own prefix, the fake web engine installed as the runtime (its
// control channel in a folder of the test's), the real node.exe and services;
// starting it, finding its windows and processes, and its orderly quit.
#include "platform/windows/plataforma_windows.hpp"
#include "support/motor_falso.hpp"
#include "support/ventanas_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winsock2.h>

#include <chrono>
#include <cwchar>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::e2e_windows {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;


inline constexpr auto PLAZO = std::chrono::seconds(90);
inline constexpr const wchar_t* IDENTIFICADOR = L"dev.quillora.tolvexar";

inline fs::path carpeta_propia() {
    std::wstring ruta(32768, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    ruta.resize(n);
    return fs::path(ruta).parent_path();
}

inline fs::path conocida(REFKNOWNFOLDERID id) {
    PWSTR p = nullptr;
    ::SHGetKnownFolderPath(id, 0, nullptr, &p);
    fs::path r(p);
    ::CoTaskMemFree(p);
    return r;
}

inline fs::path archivo_log() { return conocida(FOLDERID_LocalAppData) / IDENTIFICADOR / "logs" / "Vantorel.log"; }

inline std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool esperar(const std::function<bool()>& condicion, std::chrono::seconds plazo = PLAZO) {
    const auto fin = Reloj::now() + plazo;
    while (Reloj::now() < fin) {
        if (condicion()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condicion();
}

inline bool en_log(const std::string& texto) { return leer(archivo_log()).find(texto) != std::string::npos; }

struct Proceso {
    PROCESS_INFORMATION pi{};
    ~Proceso() {
        if (pi.hProcess) {
            if (::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(pi.hProcess, 1);
            ::CloseHandle(pi.hProcess);
            ::CloseHandle(pi.hThread);
        }
    }
    std::optional<DWORD> esperar_fin(std::chrono::seconds plazo) {
        if (::WaitForSingleObject(pi.hProcess, static_cast<DWORD>(plazo.count() * 1000)) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD codigo = 0;
        ::GetExitCodeProcess(pi.hProcess, &codigo);
        return codigo;
    }
};

// Vantorel.exe of `carpeta` (the tests' own folder by default), with
// `entorno` ("NAME=value") added to this process's environment.
inline std::unique_ptr<Proceso> lanzar(const std::vector<std::wstring>& entorno = {}, fs::path carpeta = {}) {
    auto p = std::make_unique<Proceso>();
    const fs::path bin = carpeta.empty() ? carpeta_propia() : carpeta;
    std::wstring linea = L"\"" + (bin / L"Vantorel.exe").wstring() + L"\"";
    std::wstring bloque;
    if (!entorno.empty()) {
        wchar_t* propio = ::GetEnvironmentStringsW();
        for (const wchar_t* v = propio; *v; v += std::wcslen(v) + 1) bloque.append(v).push_back(L'\0');
        ::FreeEnvironmentStringsW(propio);
        for (const auto& v : entorno) bloque.append(v).push_back(L'\0');
        bloque.push_back(L'\0');
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!::CreateProcessW(nullptr, linea.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          bloque.empty() ? nullptr : bloque.data(), bin.c_str(), &si, &p->pi))
        return nullptr;
    return p;
}

// The top-level window of `pid` with this class (and title, if given), visible or not.
inline HWND ventana_de(DWORD pid, const wchar_t* clase, const wchar_t* titulo = nullptr) {
    return prueba::ventana_que([&](HWND h, DWORD de) {
        wchar_t c[64], t[256] = L"";
        ::GetWindowTextW(h, t, 256);
        return de == pid && ::GetClassNameW(h, c, 64) && std::wstring(c) == clase && (!titulo || std::wstring(t) == titulo);
    });
}

inline std::vector<DWORD> procesos_llamados(const wchar_t* nombre) {
    HANDLE s = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    std::vector<DWORD> r;
    for (BOOL ok = ::Process32FirstW(s, &e); ok; ok = ::Process32NextW(s, &e))
        if (_wcsicmp(e.szExeFile, nombre) == 0) r.push_back(e.th32ProcessID);
    ::CloseHandle(s);
    return r;
}

// Visible top-level windows of `pid` (a console counts).
inline int ventanas_visibles(DWORD pid) {
    int n = 0;
    prueba::ventana_que([&](HWND h, DWORD de) {
        if (de == pid && ::IsWindowVisible(h)) ++n;
        return false;
    });
    return n;
}

// One HTTP exchange with a local service on loopback: the whole answer, empty when nobody listens.
inline std::string intercambio_http(const std::string& metodo, unsigned short puerto, const std::string& ruta) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = ::htons(puerto);
    a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    std::string r;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string pedido = metodo + " " + ruta +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(s, pedido.data(), static_cast<int>(pedido.size()), 0);
        char buf[4096];
        int n;
        while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) r.append(buf, static_cast<std::size_t>(n));
    }
    ::closesocket(s);
    return r;
}

// A GET: the status line it answers.
inline std::string pedir(unsigned short puerto, const std::string& ruta) {
    const std::string r = intercambio_http("GET", puerto, ruta);
    return r.substr(0, r.find("\r\n"));
}

// Its status and body.
struct RespuestaHttp {
    int estado = 0;
    std::string cuerpo;
};
inline RespuestaHttp pedir_http(const std::string& metodo, unsigned short puerto, const std::string& ruta) {
    const std::string r = intercambio_http(metodo, puerto, ruta);
    RespuestaHttp h;
    if (r.rfind("HTTP/1.1 ", 0) == 0) h.estado = std::atoi(r.c_str() + 9);
    if (auto fin = r.find("\r\n\r\n"); fin != std::string::npos) h.cuerpo = r.substr(fin + 4);
    return h;
}

class LanzadorWindows : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA w;
        ::WSAStartup(MAKEWORD(2, 2), &w);
        // A fresh user: no log, no data of an earlier run.
        std::error_code ec;
        fs::remove_all(conocida(FOLDERID_LocalAppData) / IDENTIFICADOR, ec);
        fs::remove_all(conocida(FOLDERID_RoamingAppData) / IDENTIFICADOR, ec);
        ASSERT_EQ(procesos_llamados(L"node.exe").size(), 0u) << "quedó un node.exe de otra prueba";
        // The engine: the fake one, installed where the runtime is looked for.
        canal_ = fs::temp_directory_path() / L"vantorel-motor-falso";
        fs::remove_all(canal_, ec);
        prueba::preparar_canal(canal_);
        ASSERT_TRUE(prueba::instalar_como_runtime(fs::temp_directory_path() / L"vantorel-runtime"));
    }
    void TearDown() override {
        motor_.reset();
        ::WSACleanup();
    }

    // The fake engine's channel, once the launcher made its environment.
    prueba::ClienteMotorFalso& motor() {
        if (!motor_) {
            motor_ = std::make_unique<prueba::ClienteMotorFalso>(canal_);
            EXPECT_TRUE(motor_->conectar()) << "el motor falso no abrió su canal";
        }
        return *motor_;
    }
    // A fresh channel (the next launcher's engine opens its own).
    void otro_canal() {
        motor_.reset();
        prueba::preparar_canal(canal_);
    }

    fs::path canal_;
    std::unique_ptr<prueba::ClienteMotorFalso> motor_;

    // Started, the three services listening and main on screen.
    std::unique_ptr<Proceso> arrancar(const std::vector<std::wstring>& entorno = {}) {
        auto inicio = Reloj::now();
        auto p = lanzar(entorno);
        if (!p) return nullptr;
        EXPECT_TRUE(esperar([] { return en_log("Datos de usuario en: "); }));
        auto hasta_datos = Reloj::now() - inicio;
        std::printf("exec → \"Datos de usuario en\": %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(hasta_datos).count()));
        EXPECT_TRUE(esperar([] {
            return en_log("[nucleo] Núcleo escuchando en") && en_log("[perfiles] Gestor de perfiles escuchando en") &&
                   en_log("[remoto] Replicador remoto en marcha.");
        })) << leer(archivo_log());
        EXPECT_TRUE(esperar([&] {
            HWND main = ventana_de(p->pi.dwProcessId, L"VantorelVentana", L"Vantorel");
            return main && ::IsWindowVisible(main);
        }));
        return p;
    }

    void cerrar_en_orden(Proceso& p) {
        HWND control = ventana_de(p.pi.dwProcessId, L"VantorelControl");
        ASSERT_NE(control, nullptr);
        ::PostMessageW(control, WM_CLOSE, 0, 0);
        auto codigo = p.esperar_fin(PLAZO);
        ASSERT_TRUE(codigo.has_value()) << "Vantorel no terminó";
        EXPECT_EQ(*codigo, 0u);
        EXPECT_TRUE(en_log("Se recibió WM_CLOSE: Vantorel se cierra en orden.")) << leer(archivo_log());
        EXPECT_TRUE(esperar([] { return procesos_llamados(L"node.exe").empty(); }, std::chrono::seconds(30)))
            << "quedaron servicios vivos";
    }
};


}  // namespace vantorel::e2e_windows

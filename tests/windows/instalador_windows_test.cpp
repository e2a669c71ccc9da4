// The Windows installer for real: two versions of a stand-in launcher packed
// by scripts/instalador-windows (the build makes them beside this test's
// folder), installed for the user in a Wine prefix of this test's own,
// updated in place while the old launcher is still closing, and removed.
#include "shell/texto.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const wchar_t* const CLAVE = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dev.quillora.tolvexar";

fs::path carpeta_conocida(REFKNOWNFOLDERID id) {
    PWSTR ruta = nullptr;
    if (FAILED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &ruta))) return {};
    fs::path p(ruta);
    ::CoTaskMemFree(ruta);
    return p;
}

fs::path carpeta_de_instaladores() {
    wchar_t yo[MAX_PATH * 2];
    ::GetModuleFileNameW(nullptr, yo, MAX_PATH * 2);
    return fs::path(yo).parent_path().parent_path() / "instalador-prueba";
}

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

template <class F>
bool esperar_que(F f, std::chrono::milliseconds limite = 60s) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (f()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return f();
}

struct Proceso {
    HANDLE h = nullptr;
    ~Proceso() {
        if (h) ::CloseHandle(h);
    }
    bool vivo() const { return h && ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT; }
    // The exit code, or -1 if it has not ended within the limit.
    long esperar(DWORD ms = 120000) const {
        if (::WaitForSingleObject(h, ms) != WAIT_OBJECT_0) return -1;
        DWORD codigo = 0;
        ::GetExitCodeProcess(h, &codigo);
        return static_cast<long>(codigo);
    }
};

bool iniciar(Proceso& p, std::wstring linea, const fs::path& carpeta = {}) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, linea.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          carpeta.empty() ? nullptr : carpeta.c_str(), &si, &pi))
        return false;
    ::CloseHandle(pi.hThread);
    p.h = pi.hProcess;
    return true;
}

std::optional<std::wstring> valor_texto(const wchar_t* nombre) {
    wchar_t dato[2048];
    DWORD tam = sizeof dato;
    if (::RegGetValueW(HKEY_CURRENT_USER, CLAVE, nombre, RRF_RT_REG_SZ, nullptr, dato, &tam) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(dato);
}

std::optional<DWORD> valor_numero(const wchar_t* nombre) {
    DWORD dato = 0, tam = sizeof dato;
    if (::RegGetValueW(HKEY_CURRENT_USER, CLAVE, nombre, RRF_RT_REG_DWORD, nullptr, &dato, &tam) != ERROR_SUCCESS)
        return std::nullopt;
    return dato;
}

bool clave_existe() {
    HKEY k;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, CLAVE, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    ::RegCloseKey(k);
    return true;
}

class InstaladorWindows : public ::testing::Test {
protected:
    fs::path instaladores = carpeta_de_instaladores();
    fs::path instalado = carpeta_conocida(FOLDERID_LocalAppData) / "Programs" / "Vantorel";
    fs::path acceso = carpeta_conocida(FOLDERID_Programs) / "Vantorel.lnk";
    fs::path marcas = fs::temp_directory_path() / "vantorel-instalador-marcas.txt";

    // Each case starts from a user without Vantorel; the stand-in launchers
    // it starts note their starts in `marcas`.
    void SetUp() override {
        ASSERT_FALSE(instalado.empty());
        std::error_code e;
        fs::remove_all(instalado, e);
        fs::remove(acceso, e);
        fs::remove(marcas, e);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, CLAVE);
        ASSERT_TRUE(::SetEnvironmentVariableW(L"VANTOREL_PRUEBA_MARCAS", marcas.c_str()));
        for (int v : {1, 2}) ASSERT_TRUE(fs::exists(instalador(v))) << instalador(v);
    }

    fs::path instalador(int v) const {
        return instaladores / ("Vantorel-1." + std::to_string(v) + ".0-windows-x86_64-setup.exe");
    }
    fs::path origen(int v) const { return instaladores / ("origen-" + std::to_string(v)); }

    // The installer's exit status; -1 if it is still running after two
    // minutes (then it is ended, so that it does not hold up the next case).
    long instalar(int v, const std::wstring& opciones) {
        Proceso p;
        if (!iniciar(p, L"\"" + instalador(v).wstring() + L"\" " + opciones)) return -2;
        auto codigo = p.esperar();
        if (codigo == -1) {
            ::TerminateProcess(p.h, 1);
            p.esperar();
        }
        return codigo;
    }

    bool marca_con(const std::string& texto) const { return leer(marcas).find(texto) != std::string::npos; }

    void comprobar_version_instalada(int v) {
        // The launcher is installed stripped of its debug information.
        EXPECT_TRUE(fs::is_regular_file(instalado / "Vantorel.exe"));
        for (auto f : {"node.exe", "nucleo.js", "gestorPerfiles.js", "replicadorRemoto.js",
                       "comun/http.js", "web/perfiles/login.html", "web/nucleo/arcade/cajas.js"})
            EXPECT_EQ(leer(instalado / f), leer(origen(v) / f)) << f;
        EXPECT_EQ(leer(instalado / "node.exe"), "MZ node de prueba " + std::to_string(v) + "\n");
        EXPECT_TRUE(fs::exists(instalado / ("web/solo-en-" + std::to_string(v) + ".html")));
        EXPECT_FALSE(fs::exists(instalado / ("web/solo-en-" + std::to_string(3 - v) + ".html")));
        EXPECT_TRUE(fs::is_regular_file(instalado / "desinstalar.exe"));
        EXPECT_TRUE(fs::is_regular_file(acceso)) << acceso;
        EXPECT_EQ(valor_texto(L"DisplayVersion"), L"1." + std::to_wstring(v) + L".0");
    }
};

}  // namespace

TEST_F(InstaladorWindows, InstalaActualizaEnSuLugarYDesinstala) {
    // Silent install: files, shortcut and the entry of the installed programs.
    ASSERT_EQ(instalar(1, L"/S"), 0);
    comprobar_version_instalada(1);
    EXPECT_EQ(valor_texto(L"DisplayName"), L"Vantorel");
    EXPECT_EQ(valor_texto(L"Publisher"), L"quillora");
    EXPECT_EQ(valor_texto(L"InstallLocation"), instalado.wstring());
    auto desinstalador = L"\"" + (instalado / "desinstalar.exe").wstring() + L"\"";
    EXPECT_EQ(valor_texto(L"UninstallString"), desinstalador);
    EXPECT_EQ(valor_texto(L"QuietUninstallString"), desinstalador + L" /S");
    EXPECT_EQ(valor_numero(L"NoModify"), 1u);
    EXPECT_EQ(valor_numero(L"NoRepair"), 1u);
    EXPECT_GT(valor_numero(L"EstimatedSize").value_or(0), 0u);
    // Without /R nobody starts the launcher.
    EXPECT_FALSE(fs::exists(marcas));

    // The user's data and logs, outside the program folder.
    auto datos = carpeta_conocida(FOLDERID_RoamingAppData) / "dev.quillora.tolvexar";
    auto logs = carpeta_conocida(FOLDERID_LocalAppData) / "dev.quillora.tolvexar" / "logs";
    fs::create_directories(datos);
    fs::create_directories(logs);
    std::ofstream(datos / "perfil.json", std::ios::binary) << "{\"usuario\":\"ana\"}";
    std::ofstream(logs / "Vantorel.log", std::ios::binary) << "[log]\n";

    // The update as the launcher applies it: the old launcher is still
    // closing (it holds its executable a few seconds more) when the new
    // installer starts in passive mode with the restart switch, told to wait
    // for it, exactly as the launcher starts it.
    Proceso viejo;
    ASSERT_TRUE(iniciar(viejo, L"\"" + (instalado / "Vantorel.exe").wstring() + L"\" --durar 5000", instalado));
    ASSERT_TRUE(esperar_que([&] { return marca_con("iniciado 1 "); })) << leer(marcas);
    ASSERT_TRUE(viejo.vivo());
    ASSERT_EQ(instalar(2, L"/P /R /ESPERAR=" + std::to_wstring(::GetProcessId(viejo.h))), 0) << leer(marcas);
    EXPECT_EQ(viejo.esperar(0), 0);
    comprobar_version_instalada(2);
    // The installed launcher, the new one, started again by the installer in
    // its own folder and without arguments, after the old one had ended.
    auto reinicio = "iniciado 2 carpeta=" + vantorel::texto::utf8_de_ruta(instalado) + " args=\n";
    ASSERT_TRUE(esperar_que([&] { return marca_con(reinicio); })) << leer(marcas);
    auto m = leer(marcas);
    EXPECT_LT(m.find("terminado 1\n"), m.find(reinicio)) << m;

    // Silent uninstall as the system's list of programs runs it.
    auto quieto = valor_texto(L"QuietUninstallString");
    ASSERT_TRUE(quieto);
    Proceso desinstalar;
    ASSERT_TRUE(iniciar(desinstalar, *quieto));
    EXPECT_EQ(desinstalar.esperar(), 0);
    EXPECT_TRUE(esperar_que([&] { return !clave_existe() && !fs::exists(instalado); }))
        << (fs::exists(instalado) ? "queda la carpeta" : "queda la clave");
    EXPECT_FALSE(fs::exists(acceso));
    EXPECT_EQ(leer(datos / "perfil.json"), "{\"usuario\":\"ana\"}");
    EXPECT_EQ(leer(logs / "Vantorel.log"), "[log]\n");
    fs::remove_all(datos);
    fs::remove_all(logs.parent_path());
}

TEST_F(InstaladorWindows, NoReemplazaUnLanzadorQueNoTerminaDeCerrarse) {
    ASSERT_EQ(instalar(1, L"/S"), 0);
    Proceso colgado;
    ASSERT_TRUE(iniciar(colgado, L"\"" + (instalado / "Vantorel.exe").wstring() + L"\" --durar 300000", instalado));
    ASSERT_TRUE(esperar_que([&] { return marca_con("iniciado 1 "); })) << leer(marcas);
    // It waits its bounded time, gives up, and leaves the old version whole.
    auto codigo = instalar(2, L"/S /R");
    ::TerminateProcess(colgado.h, 1);
    colgado.esperar();
    EXPECT_EQ(codigo, 3);
    comprobar_version_instalada(1);
    EXPECT_FALSE(marca_con("iniciado 2"));
}

TEST_F(InstaladorWindows, DesinstalarDejaLoQueNoInstalo) {
    ASSERT_EQ(instalar(1, L"/S"), 0);
    std::ofstream(instalado / "notas.txt", std::ios::binary) << "mías";
    Proceso desinstalar;
    ASSERT_TRUE(iniciar(desinstalar, valor_texto(L"QuietUninstallString").value_or(L"")));
    EXPECT_EQ(desinstalar.esperar(), 0);
    ASSERT_TRUE(esperar_que([&] { return !clave_existe() && !fs::exists(instalado / "Vantorel.exe"); }));
    EXPECT_TRUE(esperar_que([&] { return !fs::exists(instalado / "desinstalar.exe"); }));
    EXPECT_EQ(leer(instalado / "notas.txt"), "mías");
    std::vector<std::string> quedan;
    for (auto& e : fs::recursive_directory_iterator(instalado)) quedan.push_back(e.path().filename().string());
    EXPECT_EQ(quedan, std::vector<std::string>{"notas.txt"});
}

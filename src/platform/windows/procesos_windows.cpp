// Child processes on Windows: CreateProcessW without a console window, only
// the three pipe ends inherited, and each child in a job object of its own
// that kills what is left of it when its last handle closes, so that nothing
// a service started outlives it or the launcher.
#include "platform/windows/plataforma_windows.hpp"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace vantorel::windows_backend {
namespace {

// The inherited environment with the additions, which replace variables of
// the same name (names compare without case on Windows).
std::wstring entorno_con(const std::vector<std::pair<std::string, std::string>>& agregados) {
    std::vector<std::pair<std::wstring, std::wstring>> extra;
    for (auto& [k, v] : agregados) extra.emplace_back(ancho(k), ancho(v));
    std::wstring bloque;
    wchar_t* propio = ::GetEnvironmentStringsW();
    for (const wchar_t* e = propio; e && *e; e += std::wcslen(e) + 1) {
        std::wstring_view v(e);
        auto igual = v.find(L'=', 1);  // names like "=C:" start with '='
        auto nombre = std::wstring(v.substr(0, igual));
        bool reemplazada = false;
        for (auto& [k, _] : extra)
            if (::CompareStringOrdinal(k.c_str(), -1, nombre.c_str(), -1, TRUE) == CSTR_EQUAL) reemplazada = true;
        if (!reemplazada) bloque.append(v).push_back(L'\0');
    }
    if (propio) ::FreeEnvironmentStringsW(propio);
    for (auto& [k, v] : extra) bloque.append(k).append(L"=").append(v).push_back(L'\0');
    bloque.push_back(L'\0');
    return bloque;
}

struct Manijas {
    HANDLE proceso = nullptr;
    HANDLE trabajo = nullptr;
    ~Manijas() {
        if (proceso) ::CloseHandle(proceso);
        if (trabajo) ::CloseHandle(trabajo);  // kills whatever is left in the job
    }
};

class HandleWindows : public ChildHandle {
public:
    HandleWindows(std::shared_ptr<Manijas> m, HANDLE entrada, DWORD pid) : m_(std::move(m)), entrada_(entrada), pid_(pid) {}
    ~HandleWindows() override {
        std::lock_guard lock(mutex_);
        if (entrada_) ::CloseHandle(entrada_);
    }
    Resultado<void> write_stdin(std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        if (!entrada_) return fallo("la entrada estándar está cerrada");
        while (!bytes.empty()) {
            DWORD escritos = 0;
            if (!::WriteFile(entrada_, bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20)),
                             &escritos, nullptr))
                return fallo(error_sistema(::GetLastError()));
            bytes.remove_prefix(escritos);
        }
        return {};
    }
    Resultado<void> terminate() override {
        // The whole job: a service's own children go with it.
        if (::TerminateJobObject(m_->trabajo, 1)) return {};
        return fallo(error_sistema(::GetLastError()));
    }
    std::uint32_t pid() const override { return pid_; }

private:
    std::shared_ptr<Manijas> m_;
    std::mutex mutex_;
    HANDLE entrada_;
    DWORD pid_;
};

// Cuts one pipe's bytes into lines as they arrive; the rest when it closes.
void leer_tubo(HANDLE tubo, ChildEvents eventos) {
    std::string pendiente;
    char bloque[8192];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(tubo, bloque, sizeof bloque, &n, nullptr)) {
            DWORD e = ::GetLastError();
            if (e != ERROR_BROKEN_PIPE) eventos->push(ChildEvent{ChildEvent::Kind::Error, error_sistema(e), std::nullopt});
            break;
        }
        if (n == 0) continue;
        pendiente.append(bloque, n);
        std::size_t inicio = 0, nl;
        while ((nl = pendiente.find('\n', inicio)) != std::string::npos) {
            eventos->push(ChildEvent{ChildEvent::Kind::Line, pendiente.substr(inicio, nl + 1 - inicio), std::nullopt});
            inicio = nl + 1;
        }
        pendiente.erase(0, inicio);
    }
    if (!pendiente.empty()) eventos->push(ChildEvent{ChildEvent::Kind::Line, std::move(pendiente), std::nullopt});
    ::CloseHandle(tubo);
}

// Once the child has ended, what is left of its job goes too (its output
// pipes then close), and the termination comes after its last line.
void vigilar(std::shared_ptr<Manijas> m, HANDLE salida, HANDLE errores, ChildEvents eventos) {
    std::thread lector_salida(leer_tubo, salida, eventos);
    std::thread lector_errores(leer_tubo, errores, eventos);
    ::WaitForSingleObject(m->proceso, INFINITE);
    ::TerminateJobObject(m->trabajo, 1);
    lector_salida.join();
    lector_errores.join();
    std::optional<std::int32_t> codigo;
    DWORD c = 0;
    if (::GetExitCodeProcess(m->proceso, &c)) codigo = static_cast<std::int32_t>(c);
    eventos->push(ChildEvent{ChildEvent::Kind::Terminated, {}, codigo});
    eventos->close();
}

struct Tubo {
    HANDLE leer = nullptr, escribir = nullptr;
    ~Tubo() {
        if (leer) ::CloseHandle(leer);
        if (escribir) ::CloseHandle(escribir);
    }
    // The child's end is inheritable, ours is not.
    bool crear(bool hijo_escribe) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!::CreatePipe(&leer, &escribir, &sa, 0)) return false;
        return ::SetHandleInformation(hijo_escribe ? leer : escribir, HANDLE_FLAG_INHERIT, 0);
    }
    HANDLE soltar_leer() { return std::exchange(leer, nullptr); }
    HANDLE soltar_escribir() { return std::exchange(escribir, nullptr); }
};

Resultado<Spawned> lanzar(const SpawnRequest& pedido) {
    std::wstring linea;
    citar_argumento(linea, ancho(pedido.program));
    for (auto& a : pedido.args) citar_argumento(linea, ancho(a));
    auto entorno = entorno_con(pedido.env);
    auto programa = ancho(pedido.program);
    auto carpeta = ancho(pedido.cwd);

    Tubo entrada, salida, errores;
    if (!entrada.crear(false) || !salida.crear(true) || !errores.crear(true)) return fallo(error_sistema(::GetLastError()));

    auto m = std::make_shared<Manijas>();
    m->trabajo = ::CreateJobObjectW(nullptr, nullptr);
    if (!m->trabajo) return fallo(error_sistema(::GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
    limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(m->trabajo, JobObjectExtendedLimitInformation, &limites, sizeof limites))
        return fallo(error_sistema(::GetLastError()));

    // Suspended until it is in its job, so that nothing it starts escapes it.
    auto creado = crear_proceso_aislado(ProcesoAislado{programa, linea, entrada.leer, salida.escribir, errores.escribir,
                                                       CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, entorno.data(),
                                                       carpeta.empty() ? nullptr : carpeta.c_str()});
    if (!creado) return fallo(creado.error());
    PROCESS_INFORMATION pi = *creado;
    m->proceso = pi.hProcess;
    if (!::AssignProcessToJobObject(m->trabajo, pi.hProcess)) {
        DWORD e = ::GetLastError();
        ::TerminateProcess(pi.hProcess, 1);
        ::CloseHandle(pi.hThread);
        return fallo(error_sistema(e));
    }
    ::ResumeThread(pi.hThread);
    ::CloseHandle(pi.hThread);
    // The child's ends are the child's now.
    ::CloseHandle(std::exchange(entrada.leer, nullptr));
    ::CloseHandle(std::exchange(salida.escribir, nullptr));
    ::CloseHandle(std::exchange(errores.escribir, nullptr));

    auto eventos = std::make_shared<ColaAsync<ChildEvent>>();
    std::thread(vigilar, m, salida.soltar_leer(), errores.soltar_leer(), eventos).detach();
    Spawned s;
    s.handle = std::make_unique<HandleWindows>(m, entrada.soltar_escribir(), pi.dwProcessId);
    s.events = std::move(eventos);
    s.pid = pi.dwProcessId;
    return s;
}

class ProcesosWindows : public ChildProcesses {
public:
    Resultado<std::string> sidecar_path(std::string_view name) override {
        std::wstring ruta(32768, L'\0');
        DWORD n = ::GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
        if (n == 0 || n >= ruta.size()) return fallo(error_sistema(::GetLastError()));
        ruta.resize(n);
        auto junto = std::filesystem::path(ruta).parent_path() / ancho(name);
        if (!junto.has_extension()) junto += L".exe";
        auto u = junto.u8string();
        return std::string(u.begin(), u.end());
    }
    Resultado<Spawned> spawn(const SpawnRequest& pedido) override { return lanzar(pedido); }
};

}  // namespace

std::shared_ptr<ChildProcesses> crear_procesos() { return std::make_shared<ProcesosWindows>(); }

}  // namespace vantorel::windows_backend

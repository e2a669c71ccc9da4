// One running copy per user: a named mutex in the session's namespace, named
// after the identifier and the user's SID, exists while a copy runs. That copy
// also serves a named pipe of the same name, opened only to the user, on which
// a later copy sends its arguments and working folder as
// [4-byte big-endian length][JSON {"args": [...], "cwd": "..."}], waits for
// one byte of acknowledgement and ends.
//
// The running copy hears the pipe on a thread of its own and hands each start
// to the thread that called acquire (the UI thread) through a message-only
// window of that thread, so the callback runs when its message loop does.
#include "platform/windows/plataforma_windows.hpp"

#include "shell/registro.hpp"
#include "shell/traspaso.hpp"
#include "shell/texto.hpp"

// clang-format off
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
// clang-format on

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

namespace vantorel::windows_backend {
namespace {

constexpr int INTENTOS = 5;
constexpr std::chrono::milliseconds PAUSA_REINTENTO{50};
constexpr std::chrono::milliseconds PAUSA_RECURSOS{100};
constexpr DWORD ESPERA_LECTURA_MS = 2000;
constexpr DWORD ESPERA_CONFIRMACION_MS = 5000;
// How long a later copy waits for the running one to free its pipe.
constexpr DWORD ESPERA_TUBERIA_MS = 5000;
constexpr UINT WM_SEGUNDO_INICIO = WM_APP + 1;
constexpr const wchar_t* CLASE = L"VantorelInstanciaUnica";

Fallo fallo_sistema(std::string_view que, DWORD e) {
    return fallo(fmt::format("no se pudo {} la instancia única: {}", que, error_sistema(e)));
}


struct Manija {
    HANDLE h = nullptr;
    Manija() = default;
    explicit Manija(HANDLE x) : h(x == INVALID_HANDLE_VALUE ? nullptr : x) {}
    Manija(const Manija&) = delete;
    Manija& operator=(const Manija&) = delete;
    ~Manija() {
        if (h) ::CloseHandle(h);
    }
    HANDLE soltar() { return std::exchange(h, nullptr); }
};

// The user's SID as text ("S-1-5-21-...").
Resultado<std::wstring> sid_del_usuario() {
    HANDLE t = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &t)) return fallo_sistema("identificar al usuario de", ::GetLastError());
    Manija token(t);
    DWORD n = 0;
    ::GetTokenInformation(t, TokenUser, nullptr, 0, &n);
    std::unique_ptr<unsigned char[]> datos(new unsigned char[n ? n : 1]);
    if (!::GetTokenInformation(t, TokenUser, datos.get(), n, &n)) return fallo_sistema("identificar al usuario de", ::GetLastError());
    wchar_t* texto_sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(datos.get())->User.Sid, &texto_sid))
        return fallo_sistema("identificar al usuario de", ::GetLastError());
    std::wstring r(texto_sid);
    ::LocalFree(texto_sid);
    return r;
}

// Full access for the user alone, nothing inherited.
struct Seguridad {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES atributos{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    Seguridad() = default;
    Seguridad(const Seguridad&) = delete;
    Seguridad& operator=(const Seguridad&) = delete;
    ~Seguridad() {
        if (descriptor) ::LocalFree(descriptor);
    }
};

Resultado<void> preparar_seguridad(Seguridad& s, const std::wstring& sid) {
    const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &s.descriptor, nullptr))
        return fallo_sistema("proteger", ::GetLastError());
    s.atributos.lpSecurityDescriptor = s.descriptor;
    return {};
}

// Overlapped transfer of exactly n bytes, bounded by `espera_ms`; false on
// time-out, a closed end, any error or `parar` set.
bool transferir(HANDLE h, bool leer, char* p, DWORD n, DWORD espera_ms, HANDLE parar = nullptr) {
    Manija evento(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!evento.h) return false;
    const ULONGLONG limite = ::GetTickCount64() + espera_ms;
    while (n > 0) {
        OVERLAPPED ov{};
        ov.hEvent = evento.h;
        ::ResetEvent(evento.h);
        BOOL ok = leer ? ::ReadFile(h, p, n, nullptr, &ov) : ::WriteFile(h, p, n, nullptr, &ov);
        if (!ok && ::GetLastError() != ERROR_IO_PENDING) return false;
        const ULONGLONG ahora = ::GetTickCount64();
        const DWORD resta = ahora >= limite ? 0 : static_cast<DWORD>(limite - ahora);
        HANDLE esperas[2] = {evento.h, parar};
        if (::WaitForMultipleObjects(parar ? 2 : 1, esperas, FALSE, resta) != WAIT_OBJECT_0) {
            ::CancelIoEx(h, &ov);
            DWORD nada;
            ::GetOverlappedResult(h, &ov, &nada, TRUE);
            return false;
        }
        DWORD k = 0;
        if (!::GetOverlappedResult(h, &ov, &k, FALSE) || k == 0) return false;
        p += k;
        n -= k;
    }
    return true;
}

std::vector<std::string> argumentos_propios() {
    std::vector<std::string> args;
    int n = 0;
    wchar_t** v = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (!v) return args;
    for (int i = 0; i < n; ++i) args.push_back(utf8(v[i]));
    ::LocalFree(v);
    return args;
}

std::string mensaje_propio() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return traspaso::mensaje(argumentos_propios(), ec ? std::string() : texto::utf8_de_ruta(cwd));
}

struct Aviso {
    SingleInstance::OnSecondStart fn;
    std::vector<std::string> args;
    std::string cwd;
};

LRESULT CALLBACK procedimiento(HWND v, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_SEGUNDO_INICIO) {
        std::unique_ptr<Aviso> a(reinterpret_cast<Aviso*>(l));
        if (a->fn) a->fn(std::move(a->args), std::move(a->cwd));
        return 0;
    }
    return ::DefWindowProcW(v, msg, w, l);
}

// One later copy on the connected pipe: its message, handed to the UI
// thread, then the acknowledgement.
void atender(HANDLE tuberia, HANDLE parar, HWND ventana, const SingleInstance::OnSecondStart& fn) {
    std::array<unsigned char, 4> cabecera;
    if (!transferir(tuberia, true, reinterpret_cast<char*>(cabecera.data()), cabecera.size(), ESPERA_LECTURA_MS,
                    parar))
        return;
    const auto n = traspaso::largo_del_cuerpo(cabecera);
    if (!n) return;
    std::string cuerpo(*n, '\0');
    if (*n > 0 && !transferir(tuberia, true, cuerpo.data(), *n, ESPERA_LECTURA_MS, parar)) return;
    auto inicio = traspaso::leer_cuerpo(cuerpo);
    if (!inicio) return;
    auto aviso = std::make_unique<Aviso>(Aviso{fn, std::move(inicio->args), std::move(inicio->cwd)});
    if (::PostMessageW(ventana, WM_SEGUNDO_INICIO, 0, reinterpret_cast<LPARAM>(aviso.get()))) (void)aviso.release();
    char c = traspaso::CONFIRMACION;
    if (!transferir(tuberia, false, &c, 1, ESPERA_LECTURA_MS, parar)) return;
    // Disconnecting drops what the other end has not read yet: wait until it
    // has read the acknowledgement and closed.
    char nada;
    (void)transferir(tuberia, true, &nada, 1, ESPERA_LECTURA_MS, parar);
}

class InstanciaWindows final : public SingleInstance {
public:
    ~InstanciaWindows() override {
        if (!mutex_) return;
        ::SetEvent(parar_);
        escucha_.join();
        ::CloseHandle(tuberia_);
        ::CloseHandle(parar_);
        if (ventana_) {
            if (::GetWindowThreadProcessId(ventana_, nullptr) == ::GetCurrentThreadId()) {
                MSG m;
                while (::PeekMessageW(&m, ventana_, WM_SEGUNDO_INICIO, WM_SEGUNDO_INICIO, PM_REMOVE))
                    delete reinterpret_cast<Aviso*>(m.lParam);
                ::DestroyWindow(ventana_);
            } else {
                ::PostMessageW(ventana_, WM_CLOSE, 0, 0);  // only its own thread may destroy it
            }
        }
        // Last: while the name exists, a later copy looks for the pipe.
        ::CloseHandle(mutex_);
    }

    Resultado<bool> acquire(const std::string& identifier, OnSecondStart on_second) override {
        if (mutex_) return fallo("la instancia única ya estaba tomada por este proceso");
        // Pipe names end at 256 characters, and the SID takes some of them.
        if (identifier.size() > 100)
            return fallo(fmt::format("el identificador de instancia es demasiado largo: {}", identifier));
        if (identifier.empty() || identifier.find('\\') != std::string::npos)
            return fallo(fmt::format("el identificador de instancia no sirve de nombre: «{}»", identifier));
        auto sid = sid_del_usuario();
        if (!sid) return fallo(sid.error());
        Seguridad seguridad;
        if (auto r = preparar_seguridad(seguridad, *sid); !r) return fallo(r.error());
        const std::wstring nombre = ancho(identifier) + L"-" + *sid;
        const std::wstring nombre_mutex = L"Local\\" + nombre;
        const std::wstring nombre_tuberia = L"\\\\.\\pipe\\" + nombre;

        std::string ultimo_error;
        for (int intento = 0; intento < INTENTOS; ++intento) {
            if (intento > 0) std::this_thread::sleep_for(PAUSA_REINTENTO * intento);
            Manija mutex(::CreateMutexW(&seguridad.atributos, FALSE, nombre_mutex.c_str()));
            const DWORD e = ::GetLastError();
            if (!mutex.h) return fallo_sistema("tomar", e);
            if (e != ERROR_ALREADY_EXISTS) {
                // The pipe's first instance: nobody else may serve that name.
                Manija tuberia(::CreateNamedPipeW(
                    nombre_tuberia.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0,
                    &seguridad.atributos));
                if (!tuberia.h) {
                    // A copy that is ending may still hold its pipe for a moment.
                    ultimo_error = error_sistema(::GetLastError());
                    continue;
                }
                Manija parar(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
                if (!parar.h) return fallo_sistema("preparar", ::GetLastError());
                auto ventana = ventana_de_avisos();
                if (!ventana) return fallo(ventana.error());
                mutex_ = mutex.soltar();
                tuberia_ = tuberia.soltar();
                parar_ = parar.soltar();
                ventana_ = *ventana;
                escucha_ = std::thread([this, fn = std::move(on_second)] { escuchar(fn); });
                return true;
            }
            ::CloseHandle(mutex.soltar());  // the name must go with the copy that runs, not with us

            // Another copy runs: hand over to it.
            Manija tuberia = conectar(nombre_tuberia, ultimo_error);
            if (!tuberia.h) continue;  // it is ending, or not listening yet
            const std::string m = mensaje_propio();
            char confirmacion = 0;
            bool confirmado =
                transferir(tuberia.h, false, const_cast<char*>(m.data()), static_cast<DWORD>(m.size()),
                           ESPERA_CONFIRMACION_MS) &&
                transferir(tuberia.h, true, &confirmacion, 1, ESPERA_CONFIRMACION_MS) && confirmacion == traspaso::CONFIRMACION;
            if (!confirmado) registro::logger_de("plataforma_windows")->warn(traspaso::SIN_CONFIRMACION);
            return false;
        }
        return fallo(traspaso::sin_tomar_ni_avisar(ultimo_error));
    }

private:
    static Manija conectar(const std::wstring& nombre, std::string& error) {
        for (int vez = 0; vez < 2; ++vez) {
            // Identification only: the running copy learns who we are but
            // cannot act as us.
            Manija h(::CreateFileW(nombre.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
            if (h.h) return Manija(h.soltar());
            const DWORD e = ::GetLastError();
            error = error_sistema(e);
            // Busy with another later copy: wait for its turn, bounded.
            if (e != ERROR_PIPE_BUSY || !::WaitNamedPipeW(nombre.c_str(), ESPERA_TUBERIA_MS)) break;
        }
        return Manija();
    }

    static Resultado<HWND> ventana_de_avisos() {
        const HINSTANCE modulo = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW clase{};
        clase.cbSize = sizeof clase;
        clase.lpfnWndProc = procedimiento;
        clase.hInstance = modulo;
        clase.lpszClassName = CLASE;
        if (!::RegisterClassExW(&clase) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return fallo_sistema("preparar la ventana de", ::GetLastError());
        HWND v = ::CreateWindowExW(0, CLASE, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, modulo, nullptr);
        if (!v) return fallo_sistema("crear la ventana de", ::GetLastError());
        return v;
    }

    void escuchar(const OnSecondStart& fn) {
        Manija evento(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!evento.h) return;
        for (;;) {
            OVERLAPPED ov{};
            ov.hEvent = evento.h;
            ::ResetEvent(evento.h);
            bool conectado = ::ConnectNamedPipe(tuberia_, &ov) != 0;
            DWORD e = conectado ? ERROR_SUCCESS : ::GetLastError();
            if (e == ERROR_IO_PENDING) {
                HANDLE esperas[2] = {parar_, evento.h};
                if (::WaitForMultipleObjects(2, esperas, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
                    ::CancelIoEx(tuberia_, &ov);
                    DWORD nada;
                    ::GetOverlappedResult(tuberia_, &ov, &nada, TRUE);
                    return;
                }
                DWORD nada;
                conectado = ::GetOverlappedResult(tuberia_, &ov, &nada, FALSE) != 0;
                e = conectado ? ERROR_SUCCESS : ::GetLastError();
            }
            if (conectado || e == ERROR_PIPE_CONNECTED) {
                atender(tuberia_, parar_, ventana_, fn);
            } else if (e != ERROR_NO_DATA) {  // no data: it came and went already
                if (::WaitForSingleObject(parar_, static_cast<DWORD>(PAUSA_RECURSOS.count())) == WAIT_OBJECT_0) return;
            }
            ::DisconnectNamedPipe(tuberia_);
            if (::WaitForSingleObject(parar_, 0) == WAIT_OBJECT_0) return;
        }
    }

    HANDLE mutex_ = nullptr;
    HANDLE tuberia_ = nullptr;
    HANDLE parar_ = nullptr;
    HWND ventana_ = nullptr;
    std::thread escucha_;
};

}  // namespace

std::shared_ptr<SingleInstance> crear_instancia() { return std::make_shared<InstanciaWindows>(); }

}  // namespace vantorel::windows_backend

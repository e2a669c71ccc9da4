// Global shortcuts on Windows: RegisterHotKey on a message-only window. A
// hotkey belongs to the thread of its window, so the facility has a thread of
// its own that owns the window, registers and unregisters; callers hand their
// request over and wait (bounded) for the answer.
//
// Windows reports only the press (WM_HOTKEY). The release is found on the same
// thread by watching the key's state with a short timer from the press on, so
// that every press is followed by exactly one release, as on X11.
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/teclas_windows.hpp"

#include <windows.h>

#include <fmt/format.h>

#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vantorel::windows_backend {
namespace {

constexpr std::chrono::seconds ESPERA_PEDIDO{5};
// How often a held hotkey's key is looked at until it is let go: the release
// only has to come after the press, and nothing waits for it. Not shorter:
// the key state read again sooner than 50 ms after the last read may be that
// read kept, from before the press.
constexpr UINT PERIODO_SOLTADO_MS = 60;
constexpr UINT WM_PEDIDOS = WM_APP + 1;
// RegisterHotKey takes application identifiers from 0 to 0xBFFF.
constexpr int PRIMER_ID = 1;
constexpr int ULTIMO_ID = 0xBFFF;
constexpr const wchar_t* CLASE = L"VantorelTeclasRapidas";

class AtajosWindows final : public GlobalShortcuts {
public:
    // Nothing starts here: a second copy of the launcher builds its
    // facilities too, and must end before any of them starts.
    AtajosWindows() = default;

    ~AtajosWindows() override {
        if (!hilo_.joinable()) return;
        if (ventana_) ::PostMessageW(ventana_, WM_CLOSE, 0, 0);
        hilo_.join();
    }

    void set_handler(Handler handler) override {
        arrancar();
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    Resultado<void> register_shortcut(const Shortcut& shortcut) override { return pedir(true, shortcut); }
    Resultado<void> unregister_shortcut(const Shortcut& shortcut) override { return pedir(false, shortcut); }

private:
    struct Pedido {
        bool registrar;
        Shortcut atajo;
        std::promise<Resultado<void>> respuesta;
    };

    struct Registro {
        std::uint32_t id_atajo;
        UINT vk;
        UINT mods;
        bool apretado = false;
    };

    // The window and its thread, on first use.
    void arrancar() {
        std::call_once(arranque_, [this] {
            std::promise<void> lista;
            auto f = lista.get_future();
            hilo_ = std::thread([this, &lista] { atender(lista); });
            f.wait();
            if (!ventana_) hilo_.join();
        });
    }

    Resultado<void> pedir(bool registrar, const Shortcut& atajo) {
        arrancar();
        if (!ventana_) return fallo(error_arranque_);
        std::future<Resultado<void>> futuro;
        {
            std::lock_guard lock(mutex_);
            cola_.push_back(Pedido{registrar, atajo, {}});
            futuro = cola_.back().respuesta.get_future();
        }
        ::PostMessageW(ventana_, WM_PEDIDOS, 0, 0);
        if (futuro.wait_for(ESPERA_PEDIDO) != std::future_status::ready)
            return fallo("el hilo de las teclas rápidas no respondió a tiempo al pedido");
        return futuro.get();
    }

    static LRESULT CALLBACK procedimiento(HWND v, UINT msg, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<AtajosWindows*>(::GetWindowLongPtrW(v, GWLP_USERDATA));
        if (self) {
            switch (msg) {
            case WM_PEDIDOS: self->atender_pedidos(); return 0;
            case WM_HOTKEY: self->al_apretar(static_cast<int>(w)); return 0;
            case WM_TIMER: self->al_vigilar(static_cast<int>(w)); return 0;
            case WM_CLOSE: self->cerrar(); return 0;
            case WM_DESTROY: ::PostQuitMessage(0); return 0;
            default: break;
            }
        }
        return ::DefWindowProcW(v, msg, w, l);
    }

    // The facility's thread: the only one that touches registros_.
    void atender(std::promise<void>& lista) {
        const HINSTANCE modulo = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW clase{};
        clase.cbSize = sizeof clase;
        clase.lpfnWndProc = procedimiento;
        clase.hInstance = modulo;
        clase.lpszClassName = CLASE;
        // A second facility in the process finds the class already there.
        if (!::RegisterClassExW(&clase) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            error_arranque_ = fmt::format("no se pudo preparar la ventana de las teclas rápidas globales: {}",
                                          error_sistema(::GetLastError()));
            lista.set_value();
            return;
        }
        HWND v = ::CreateWindowExW(0, CLASE, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, modulo, nullptr);
        if (!v) {
            error_arranque_ = fmt::format("no se pudo crear la ventana de las teclas rápidas globales: {}",
                                          error_sistema(::GetLastError()));
            lista.set_value();
            return;
        }
        ::SetWindowLongPtrW(v, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ventana_ = v;
        lista.set_value();

        MSG m;
        while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
    }

    void atender_pedidos() {
        std::deque<Pedido> pedidos;
        {
            std::lock_guard lock(mutex_);
            pedidos.swap(cola_);
        }
        for (auto& p : pedidos) p.respuesta.set_value(p.registrar ? registrar(p.atajo) : desregistrar(p.atajo));
    }

    void cerrar() {
        for (auto& [id, r] : registros_) {
            ::KillTimer(ventana_, static_cast<UINT_PTR>(id));
            ::UnregisterHotKey(ventana_, id);
        }
        registros_.clear();
        atender_pedidos();  // whoever still waits gets an answer
        ::DestroyWindow(ventana_);
    }

    void al_apretar(int id) {
        auto it = registros_.find(id);
        if (it == registros_.end() || it->second.apretado) return;
        it->second.apretado = true;
        ::SetTimer(ventana_, static_cast<UINT_PTR>(id), PERIODO_SOLTADO_MS, nullptr);
        avisar(it->second.id_atajo, true);
    }

    void al_vigilar(int id) {
        auto it = registros_.find(id);
        if (it == registros_.end()) {
            ::KillTimer(ventana_, static_cast<UINT_PTR>(id));
            return;
        }
        // Whatever modifiers are left: the user may let go of them first.
        if (::GetAsyncKeyState(static_cast<int>(it->second.vk)) & 0x8000) return;
        ::KillTimer(ventana_, static_cast<UINT_PTR>(id));
        it->second.apretado = false;
        avisar(it->second.id_atajo, false);
    }

    void avisar(std::uint32_t id, bool apretado) {
        Handler h;
        {
            std::lock_guard lock(mutex_);
            h = handler_;
        }
        if (h) h(id, apretado);
    }

    int id_libre() {
        for (int i = 0; i <= ULTIMO_ID - PRIMER_ID; ++i) {
            int id = PRIMER_ID + (siguiente_ - PRIMER_ID + i) % (ULTIMO_ID - PRIMER_ID + 1);
            if (!registros_.count(id)) {
                siguiente_ = id + 1;
                return id;
            }
        }
        return 0;
    }

    Resultado<void> registrar(const Shortcut& atajo) {
        for (const auto& [id, r] : registros_)
            if (r.id_atajo == atajo.id()) return fallo("la tecla rápida ya está registrada");
        auto t = teclas_windows().find(atajo.code);
        if (t == teclas_windows().end()) return fallo(fmt::format("la tecla {} no se conoce", atajo.code));

        Registro r{atajo.id(), vk_de(t->second), 0};
        if (atajo.modifiers & MODIFICADOR_ALT) r.mods |= MOD_ALT;
        if (atajo.modifiers & MODIFICADOR_CONTROL) r.mods |= MOD_CONTROL;
        if (atajo.modifiers & MODIFICADOR_SHIFT) r.mods |= MOD_SHIFT;
        if (atajo.modifiers & MODIFICADOR_SUPER) r.mods |= MOD_WIN;

        // Two codes can land on one key (Enter and NumpadEnter); the system
        // would answer "already registered" as if another program held it.
        for (const auto& [id, otro] : registros_)
            if (otro.vk == r.vk && otro.mods == r.mods)
                return fallo("esa combinación ya está registrada con otro nombre de tecla");

        const int id = id_libre();
        if (id == 0) return fallo("no quedan identificadores para más teclas rápidas");
        // Held keys would otherwise repeat WM_HOTKEY, each one a new press to us.
        if (!::RegisterHotKey(ventana_, id, r.mods | MOD_NOREPEAT, r.vk)) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_HOTKEY_ALREADY_REGISTERED) return fallo("la combinación ya está tomada por otro programa");
            return fallo(fmt::format("el sistema rechazó la combinación: {}", error_sistema(e)));
        }
        registros_.emplace(id, r);
        return {};
    }

    Resultado<void> desregistrar(const Shortcut& atajo) {
        for (auto it = registros_.begin(); it != registros_.end(); ++it) {
            if (it->second.id_atajo != atajo.id()) continue;
            ::UnregisterHotKey(ventana_, it->first);
            ::KillTimer(ventana_, static_cast<UINT_PTR>(it->first));
            registros_.erase(it);
            return {};
        }
        return fallo("la tecla rápida no estaba registrada");
    }

    std::once_flag arranque_;
    std::thread hilo_;
    HWND ventana_ = nullptr;      // set once, before the thread's loop starts
    std::string error_arranque_;  // why there is no window
    std::map<int, Registro> registros_;  // by hotkey identifier
    int siguiente_ = PRIMER_ID;

    std::mutex mutex_;  // guards what follows
    std::deque<Pedido> cola_;
    Handler handler_;
};

}  // namespace

std::shared_ptr<GlobalShortcuts> crear_atajos() { return std::make_shared<AtajosWindows>(); }

}  // namespace vantorel::windows_backend

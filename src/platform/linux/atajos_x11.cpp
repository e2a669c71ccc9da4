// Global shortcuts on X11: passive key grabs on the root window. The facility
// has its own display connection, served by one thread, so neither the UI
// thread nor the caller's thread ever reads from the X server; callers hand
// their request over and wait (bounded) for the answer.
#include "platform/linux/plataforma_linux.hpp"
#include "platform/linux/teclas_x11.hpp"

#include "shell/registro.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace vantorel::linux_backend {
namespace {

constexpr std::chrono::seconds ESPERA_PEDIDO{5};
constexpr unsigned MODIFICADORES_X = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
constexpr const char* SIN_PANTALLA =
    "no se pudo abrir la pantalla X (¿falta DISPLAY?): las teclas rápidas globales no están disponibles";

// The error handler is process-wide (GDK has its own on the UI thread), so it
// is swapped in only around our grabs, one facility at a time, and errors of
// other connections go on to the handler it replaced.
std::mutex mutex_errores;
std::atomic<Display*> display_vigilado{nullptr};
std::atomic<int> error_vigilado{0};
std::atomic<XErrorHandler> handler_anterior{nullptr};

int al_error_x(Display* d, XErrorEvent* e) {
    if (d == display_vigilado.load()) {
        int nada = 0;
        error_vigilado.compare_exchange_strong(nada, e->error_code);
        return 0;
    }
    auto anterior = handler_anterior.load();
    return anterior ? anterior(d, e) : 0;
}

// Runs the requests of `fn` on `d` and answers the first X error they caused (0: none).
template <class F>
int con_errores_capturados(Display* d, F&& fn) {
    std::lock_guard lock(mutex_errores);
    error_vigilado = 0;
    display_vigilado = d;
    handler_anterior = XSetErrorHandler(al_error_x);
    fn();
    XSync(d, False);
    XSetErrorHandler(handler_anterior.load());
    display_vigilado = nullptr;
    return error_vigilado.load();
}

unsigned bit_de_modificador(Display* d, const XModifierKeymap* mapa, KeySym keysym) {
    const KeyCode kc = XKeysymToKeycode(d, keysym);
    if (kc == 0) return 0;
    for (int fila = 0; fila < 8; ++fila)
        for (int j = 0; j < mapa->max_keypermod; ++j)
            if (mapa->modifiermap[fila * mapa->max_keypermod + j] == kc) return 1u << fila;
    return 0;
}

class AtajosX11 final : public GlobalShortcuts {
public:
    // Nothing connects here: a second copy of the launcher builds its
    // facilities too, and must end before any of them starts.
    AtajosX11() = default;

    ~AtajosX11() override {
        if (!display_) return;
        {
            std::lock_guard lock(mutex_);
            parar_ = true;
        }
        despertar();
        hilo_.join();
        XCloseDisplay(display_);
        close(despertador_[0]);
        close(despertador_[1]);
    }

    void set_handler(Handler handler) override {
        arrancar();
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    Resultado<void> register_shortcut(const Shortcut& shortcut) override { return pedir(true, shortcut); }
    Resultado<void> unregister_shortcut(const Shortcut& shortcut) override { return pedir(false, shortcut); }

private:
    // The display connection and its thread, on first use.
    void arrancar() {
        std::call_once(arranque_, [this] {
            XInitThreads();
            display_ = XOpenDisplay(nullptr);
            if (!display_) return;
            if (pipe2(despertador_, O_CLOEXEC | O_NONBLOCK) != 0) {
                XCloseDisplay(display_);
                display_ = nullptr;
                return;
            }
            // Without it a held key arrives as release/press pairs, each one a new
            // press to us.
            Bool detectable = False;
            XkbSetDetectableAutoRepeat(display_, True, &detectable);
            if (!detectable)
                registro::logger_de("plataforma_linux")
                    ->warn("el servidor X no permite detectar la repetición de teclas: mantener apretado un atajo puede avisar de más");
            hilo_ = std::thread([this] { atender(); });
        });
    }

    struct Pedido {
        bool registrar;
        Shortcut atajo;
        std::promise<Resultado<void>> respuesta;
    };

    struct Agarre {
        KeyCode keycode;
        unsigned mods;     // X modifier mask the shortcut needs
        unsigned bloqueos; // lock bits grabbed in every combination on top of it
        bool apretado = false;
    };

    Resultado<void> pedir(bool registrar, const Shortcut& atajo) {
        arrancar();
        if (!display_) return fallo(SIN_PANTALLA);
        std::future<Resultado<void>> futuro;
        {
            std::lock_guard lock(mutex_);
            cola_.push_back(Pedido{registrar, atajo, {}});
            futuro = cola_.back().respuesta.get_future();
        }
        despertar();
        if (futuro.wait_for(ESPERA_PEDIDO) != std::future_status::ready)
            return fallo("el servidor X no respondió a tiempo al pedido de tecla rápida");
        return futuro.get();
    }

    void despertar() {
        const char b = 1;
        (void)!write(despertador_[1], &b, 1);  // a full pipe already means "wake up"
    }

    // The facility's thread: the only one that touches display_ and agarres_.
    void atender() {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {despertador_[0], POLLIN, 0}};
        for (;;) {
            while (XPending(display_)) {
                XEvent ev;
                XNextEvent(display_, &ev);
                al_evento(ev);
            }
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (!(fds[1].revents & POLLIN)) continue;
            char basura[64];
            while (read(despertador_[0], basura, sizeof basura) > 0) {
            }
            std::deque<Pedido> pedidos;
            bool parar;
            {
                std::lock_guard lock(mutex_);
                pedidos.swap(cola_);
                parar = parar_;
            }
            for (auto& p : pedidos) p.respuesta.set_value(p.registrar ? registrar(p.atajo) : desregistrar(p.atajo));
            if (parar) return;
        }
    }

    void al_evento(XEvent& ev) {
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            return;
        }
        if (ev.type != KeyPress && ev.type != KeyRelease) return;
        const XKeyEvent& k = ev.xkey;
        for (auto& [id, a] : agarres_) {
            if (a.keycode != k.keycode) continue;
            if (ev.type == KeyPress) {
                // Auto-repeat presses come while the flag is still set.
                if (a.apretado || (k.state & MODIFICADORES_X & ~a.bloqueos) != a.mods) continue;
                a.apretado = true;
                avisar(id, true);
            } else if (a.apretado) {
                // Whatever modifiers are left: the user may let go of them first.
                a.apretado = false;
                avisar(id, false);
            }
        }
    }

    void avisar(std::uint32_t id, bool apretado) {
        Handler h;
        {
            std::lock_guard lock(mutex_);
            h = handler_;
        }
        if (h) h(id, apretado);
    }

    KeyCode keycode_de(const TeclaX11& t) {
        if (KeyCode kc = XKeysymToKeycode(display_, t.keysym)) return kc;
        if (t.nombre_xkb.empty()) return 0;
        XkbDescPtr kb = XkbGetMap(display_, 0, XkbUseCoreKbd);
        if (!kb) return 0;
        KeyCode kc = 0;
        if (XkbGetNames(display_, XkbKeyNamesMask, kb) == Success && kb->names && kb->names->keys)
            for (int c = kb->min_key_code; c <= kb->max_key_code && kc == 0; ++c)
                if (std::strncmp(kb->names->keys[c].name, t.nombre_xkb.c_str(), XkbKeyNameLength) == 0)
                    kc = static_cast<KeyCode>(c);
        XkbFreeKeyboard(kb, 0, True);
        return kc;
    }

    // Calls fn(mask) for the shortcut's mask with every combination of lock bits.
    template <class F>
    static void por_variante(const Agarre& a, F&& fn) {
        for (unsigned s = a.bloqueos;; s = (s - 1) & a.bloqueos) {
            fn(a.mods | s);
            if (s == 0) break;
        }
    }

    void soltar(const Agarre& a) {
        const Window raiz = DefaultRootWindow(display_);
        por_variante(a, [&](unsigned m) { XUngrabKey(display_, a.keycode, m, raiz); });
        XSync(display_, False);
    }

    Resultado<void> registrar(const Shortcut& atajo) {
        if (agarres_.count(atajo.id())) return fallo("la tecla rápida ya está registrada");
        auto t = teclas_x11().find(atajo.code);
        if (t == teclas_x11().end()) return fallo(fmt::format("la tecla {} no se conoce", atajo.code));
        const KeyCode keycode = keycode_de(t->second);
        if (keycode == 0) return fallo(fmt::format("este teclado no tiene la tecla {}", atajo.code));

        // Which ModN is Alt, Super, NumLock or ScrollLock depends on the keymap.
        XModifierKeymap* mapa = XGetModifierMapping(display_);
        const unsigned alt = bit_de_modificador(display_, mapa, XK_Alt_L);
        const unsigned super = bit_de_modificador(display_, mapa, XK_Super_L);
        const unsigned num = bit_de_modificador(display_, mapa, XK_Num_Lock);
        const unsigned scroll = bit_de_modificador(display_, mapa, XK_Scroll_Lock);
        XFreeModifiermap(mapa);
        if ((atajo.modifiers & MODIFICADOR_ALT) && !alt) return fallo("este teclado no tiene Alt como modificador");
        if ((atajo.modifiers & MODIFICADOR_SUPER) && !super) return fallo("este teclado no tiene la tecla Super como modificador");

        Agarre a{keycode, 0, 0};
        if (atajo.modifiers & MODIFICADOR_ALT) a.mods |= alt;
        if (atajo.modifiers & MODIFICADOR_CONTROL) a.mods |= ControlMask;
        if (atajo.modifiers & MODIFICADOR_SHIFT) a.mods |= ShiftMask;
        if (atajo.modifiers & MODIFICADOR_SUPER) a.mods |= super;
        a.bloqueos = (LockMask | num | scroll) & ~a.mods;

        // Two codes can land on one key (MediaPlay and MediaPlayPause); a second
        // grab would silently share it and the first unregister would drop both.
        for (const auto& [id, otro] : agarres_)
            if (otro.keycode == a.keycode && otro.mods == a.mods)
                return fallo("esa combinación ya está registrada con otro nombre de tecla");

        const Window raiz = DefaultRootWindow(display_);
        const int error = con_errores_capturados(display_, [&] {
            por_variante(a, [&](unsigned m) {
                XGrabKey(display_, a.keycode, m, raiz, False, GrabModeAsync, GrabModeAsync);
            });
        });
        if (error != 0) {
            // Ungrabbing a combination held by another client does nothing to it.
            soltar(a);
            if (error == BadAccess) return fallo("la combinación ya está tomada por otro programa");
            return fallo(fmt::format("el servidor X rechazó la combinación (error {})", error));
        }
        agarres_.emplace(atajo.id(), a);
        return {};
    }

    Resultado<void> desregistrar(const Shortcut& atajo) {
        auto it = agarres_.find(atajo.id());
        if (it == agarres_.end()) return fallo("la tecla rápida no estaba registrada");
        soltar(it->second);
        agarres_.erase(it);
        return {};
    }

    std::once_flag arranque_;
    Display* display_ = nullptr;
    int despertador_[2] = {-1, -1};
    std::thread hilo_;
    std::map<std::uint32_t, Agarre> agarres_;

    std::mutex mutex_;  // guards what follows
    std::deque<Pedido> cola_;
    bool parar_ = false;
    Handler handler_;
};

}  // namespace

std::shared_ptr<GlobalShortcuts> crear_atajos() { return std::make_shared<AtajosX11>(); }

}  // namespace vantorel::linux_backend

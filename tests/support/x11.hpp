#pragma once
// What the X server shows, through a connection of the test's own: windows
// by title, owner or class, waited for with a bound, their map state, hints
// and properties, the icons a tray panel hosts, popup menus, the focus, the
// pointer and the keyboard's locks, and the requests a window manager or the
// user would make.
//
// Include after GoogleTest: Xlib defines macros such as None, Bool and Status.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::prueba {

struct Rectangulo {
    int x = 0, y = 0, ancho = 0, alto = 0;
};

struct Punto {
    int x = 0, y = 0;
};

class Pantalla {
public:
    Pantalla() : d_(XOpenDisplay(nullptr)) {
        if (!d_) return;
        // Once per process: a second install would chain the handler to itself.
        static const XErrorHandler previo = XSetErrorHandler(&ignorar_errores_propios);
        std::lock_guard l(candado());
        anterior() = previo;
        propias().insert(d_);
    }
    ~Pantalla() { cerrar(); }
    // Leaves the server before the end of the scope, as a client that exits.
    void cerrar() {
        if (!d_) return;
        XCloseDisplay(d_);
        std::lock_guard l(candado());
        propias().erase(d_);
        d_ = nullptr;
    }
    Pantalla(const Pantalla&) = delete;
    Pantalla& operator=(const Pantalla&) = delete;

    Display* display() const { return d_; }
    bool abierta() const { return d_ != nullptr; }
    Window raiz() const { return DefaultRootWindow(d_); }
    int ancho() const { return DisplayWidth(d_, DefaultScreen(d_)); }
    int alto() const { return DisplayHeight(d_, DefaultScreen(d_)); }
    Atom atomo(const char* n) const { return XInternAtom(d_, n, False); }

    template <class T>
    std::vector<T> propiedad(Window w, const char* nombre, Atom tipo) const {
        Atom real;
        int formato;
        unsigned long n = 0, resto;
        unsigned char* datos = nullptr;
        std::vector<T> r;
        if (XGetWindowProperty(d_, w, atomo(nombre), 0, 4096, False, tipo, &real, &formato, &n, &resto, &datos) ==
                Success &&
            datos) {
            if (real == tipo) {
                auto* p = reinterpret_cast<T*>(datos);
                r.assign(p, p + n);
            }
            XFree(datos);
        }
        return r;
    }

    std::string titulo(Window w) const {
        auto v = propiedad<char>(w, "_NET_WM_NAME", atomo("UTF8_STRING"));
        if (v.empty()) v = propiedad<char>(w, "WM_NAME", XA_STRING);
        return std::string(v.begin(), v.end());
    }

    std::optional<pid_t> pid(Window w) const {
        auto v = propiedad<long>(w, "_NET_WM_PID", XA_CARDINAL);
        if (v.empty()) return std::nullopt;
        return static_cast<pid_t>(v[0]);
    }

    std::vector<Window> hijos(Window w) const {
        Window r, padre, *lista = nullptr;
        unsigned int n = 0;
        std::vector<Window> v;
        if (XQueryTree(d_, w, &r, &padre, &lista, &n) && lista) {
            v.assign(lista, lista + n);
            XFree(lista);
        }
        return v;
    }

    // A toolkit's client-leader window (it names itself as its leader):
    // bookkeeping, never shown, not one of the program's windows.
    bool es_lider(Window w) const {
        auto v = propiedad<Window>(w, "WM_CLIENT_LEADER", XA_WINDOW);
        return !v.empty() && v[0] == w;
    }

    // An XEmbed client, such as a tray icon: top-level until (unless) a tray
    // host embeds it.
    bool es_incrustable(Window w) const {
        return !propiedad<long>(w, "_XEMBED_INFO", atomo("_XEMBED_INFO")).empty();
    }

    // Top-level windows that are windows of a program: neither client
    // leaders nor tray icons waiting for a host.
    std::vector<Window> de_nivel_superior(const std::function<bool(Window)>& pred) const {
        std::vector<Window> v;
        for (Window w : hijos(raiz()))
            if (!es_lider(w) && !es_incrustable(w) && pred(w)) v.push_back(w);
        return v;
    }

    std::vector<Window> ventanas(const std::string& t) const {
        return de_nivel_superior([&](Window w) { return titulo(w) == t; });
    }

    std::vector<Window> ventanas_de(pid_t p) const {
        return de_nivel_superior([&](Window w) { return pid(w) == p; });
    }

    // The only top-level window titled `t`, once there is one.
    std::optional<Window> unica(const std::string& t) const {
        auto v = ventanas(t);
        if (v.size() != 1) return std::nullopt;
        return v[0];
    }

    // The first window titled `t` anywhere in the tree, embedded ones too.
    std::optional<Window> buscar(const std::string& t) const {
        auto v = debajo(raiz(), [&](Window w) { return titulo(w) == t; });
        if (v.empty()) return std::nullopt;
        return v[0];
    }

    // Polls the server until `pred` holds, at most `limite`.
    template <class P>
    bool esperar(P pred, std::chrono::milliseconds limite) const {
        const auto fin = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fin) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pred();
    }

    // The window titled `t` anywhere in the tree, once it exists, or 0.
    Window esperar_ventana(const std::string& t, std::chrono::milliseconds limite) const {
        Window w = 0;
        esperar([&] { return (w = buscar(t).value_or(0)) != 0; }, limite);
        return w;
    }

    bool existe(Window w) const {
        XWindowAttributes a{};
        return XGetWindowAttributes(d_, w, &a) != 0;
    }

    bool visible(Window w) const {
        XWindowAttributes a{};
        return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
    }

    bool emergente(Window w) const {
        XWindowAttributes a{};
        return XGetWindowAttributes(d_, w, &a) && a.override_redirect;
    }

    std::set<std::string> estado(Window w) const {
        std::set<std::string> r;
        for (long a : propiedad<long>(w, "_NET_WM_STATE", XA_ATOM)) {
            char* n = XGetAtomName(d_, static_cast<Atom>(a));
            if (n) {
                r.insert(n);
                XFree(n);
            }
        }
        return r;
    }

    bool tiene_estado(Window w) const {
        return !propiedad<long>(w, "_NET_WM_STATE", XA_ATOM).empty();
    }

    // The decorations field of the Motif hints, when the window sets it.
    std::optional<long> decoraciones(Window w) const {
        auto h = propiedad<long>(w, "_MOTIF_WM_HINTS", atomo("_MOTIF_WM_HINTS"));
        if (h.size() < 3 || !(h[0] & 2)) return std::nullopt;
        return h[2];
    }

    XSizeHints pistas(Window w) const {
        XSizeHints h{};
        long dados = 0;
        XGetWMNormalHints(d_, w, &h, &dados);
        return h;
    }

    std::pair<std::string, std::string> clase(Window w) const {
        XClassHint c{};
        std::pair<std::string, std::string> r;
        if (XGetClassHint(d_, w, &c)) {
            if (c.res_name) r.first = c.res_name;
            if (c.res_class) r.second = c.res_class;
            if (c.res_name) XFree(c.res_name);
            if (c.res_class) XFree(c.res_class);
        }
        return r;
    }

    // Position on the screen and size.
    Rectangulo geometria(Window w) const {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d_, w, &a)) return {};
        int x = 0, y = 0;
        Window hijo;
        XTranslateCoordinates(d_, w, raiz(), 0, 0, &x, &y, &hijo);
        return Rectangulo{x, y, a.width, a.height};
    }

    // Every window under `w` (not `w` itself) that `pred` accepts.
    std::vector<Window> debajo(Window w, const std::function<bool(Window)>& pred) const {
        std::vector<Window> v;
        for (Window h : hijos(w)) {
            if (pred(h)) v.push_back(h);
            auto resto = debajo(h, pred);
            v.insert(v.end(), resto.begin(), resto.end());
        }
        return v;
    }

    bool dentro_de(Window w, Window ancestro) const {
        for (Window actual = w; actual && actual != raiz();) {
            if (actual == ancestro) return true;
            Window r, padre, *lista = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(d_, actual, &r, &padre, &lista, &n)) return false;
            if (lista) XFree(lista);
            actual = padre;
        }
        return false;
    }

    // The panel of a running `trayer`.
    std::optional<Window> panel_de_bandeja() const {
        auto v = de_nivel_superior([&](Window w) { return clase(w) == std::make_pair(std::string("panel"), std::string("trayer")) && visible(w); });
        if (v.empty()) return std::nullopt;
        return v[0];
    }

    // XEmbed icons of process `p` that the panel hosts.
    std::vector<Window> iconos_de(Window panel, pid_t p) const {
        return debajo(panel, [&](Window w) {
            return pid(w) == p && es_incrustable(w);
        });
    }

    // Viewable override-redirect windows of process `p`: its popup menus.
    std::vector<Window> emergentes_de(pid_t p) const {
        return de_nivel_superior([&](Window w) { return pid(w) == p && emergente(w) && visible(w); });
    }

    // True while another client holds an active keyboard grab (as an open
    // menu does).
    bool teclado_tomado() const {
        int r = XGrabKeyboard(d_, raiz(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (r == GrabSuccess) XUngrabKeyboard(d_, CurrentTime);
        XSync(d_, False);
        return r == AlreadyGrabbed || r == GrabFrozen;
    }

    // Where the pointer is on the screen.
    Punto puntero() const {
        Window r, hija;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mascara = 0;
        XQueryPointer(d_, raiz(), &r, &hija, &rx, &ry, &wx, &wy, &mascara);
        return Punto{rx, ry};
    }

    // Whether the lock of `tecla` (Caps_Lock, Num_Lock) is on.
    bool bloqueo_activo(KeySym tecla) const {
        XkbStateRec st{};
        XkbGetState(d_, XkbUseCoreKbd, &st);
        return (st.locked_mods & XkbKeysymToModifiers(d_, tecla)) != 0;
    }

    Window foco() const {
        Window w = 0;
        int revertir = 0;
        XGetInputFocus(d_, &w, &revertir);
        return w;
    }

    // --- what a window manager or the user would do ---------------------------

    // WM_DELETE_WINDOW through WM_PROTOCOLS, as a window manager sends it when
    // the user closes a window.
    void pedir_cierre(Window w) const {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = atomo("WM_PROTOCOLS");
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(atomo("WM_DELETE_WINDOW"));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &ev);
        XFlush(d_);
    }

    void mover(Window w, int x, int y) const {
        XMoveWindow(d_, w, x, y);
        XSync(d_, False);
    }

    void mover_puntero(int x, int y) const {
        XWarpPointer(d_, 0L, raiz(), 0, 0, 0, 0, x, y);
        XSync(d_, False);
    }

    // Key events as the keyboard sends them, through XTest (link Xtst to use).
    bool fingir_teclas_posible() const {
        int evento, error, mayor, menor;
        return XTestQueryExtension(d_, &evento, &error, &mayor, &menor);
    }
    void tecla(KeySym k, bool apretada) const {
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), apretada, CurrentTime);
        XFlush(d_);
    }

    void ocultar(Window w) const {
        XUnmapWindow(d_, w);
        XSync(d_, False);
    }

    void enfocar_raiz() const {
        XSetInputFocus(d_, raiz(), RevertToParent, CurrentTime);
        XSync(d_, False);
    }

    // The server's auto-repeat: delay before the first repeat and interval
    // between repeats, in milliseconds.
    std::pair<unsigned, unsigned> autorepeticion() const {
        std::pair<unsigned, unsigned> r{660, 40};
        if (XkbDescPtr kb = XkbAllocKeyboard()) {
            if (XkbGetControls(d_, XkbRepeatKeysMask, kb) == Success && kb->ctrls)
                r = {kb->ctrls->repeat_delay, kb->ctrls->repeat_interval};
            XkbFreeKeyboard(kb, 0, True);
        }
        return r;
    }

private:
    static std::mutex& candado() {
        static std::mutex m;
        return m;
    }
    static std::set<Display*>& propias() {
        static std::set<Display*> s;
        return s;
    }
    static XErrorHandler& anterior() {
        static XErrorHandler h = nullptr;
        return h;
    }
    // Windows come and go while they are looked at: errors on this
    // connection are expected and carry no news.
    static int ignorar_errores_propios(Display* d, XErrorEvent* e) {
        XErrorHandler siguiente;
        {
            std::lock_guard l(candado());
            if (propias().count(d)) return 0;
            siguiente = anterior();
        }
        return siguiente ? siguiente(d, e) : 0;
    }

    Display* d_;
};

}  // namespace vantorel::prueba

namespace vantorel::e2e {
using prueba::Pantalla;
using prueba::Rectangulo;
}  // namespace vantorel::e2e

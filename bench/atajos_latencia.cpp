// Time from a key event sent with XTest to the shortcut handler being called,
// over 100 presses of Ctrl+Shift+K. Needs a display: xvfb-run -a ./atajos_latencia
#include "platform/linux/plataforma_linux.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace vantorel;
using Reloj = std::chrono::steady_clock;

namespace {

constexpr int PULSACIONES = 100;
constexpr int PREVIAS = 10;  // not measured: first grabs, caches
constexpr auto LIMITE = std::chrono::seconds(2);

struct Llegadas {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Reloj::time_point> apretado;
    bool soltado = false;

    template <class P>
    bool esperar(P listo) {
        std::unique_lock l(m);
        return cv.wait_for(l, LIMITE, [&] { return listo(); });
    }
};

}  // namespace

int main() {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "hace falta una pantalla X: correr con xvfb-run -a\n");
        return 1;
    }
    auto atajos = linux_backend::crear_atajos();
    Llegadas llegadas;
    atajos->set_handler([&](std::uint32_t, bool apretado) {
        const auto ahora = Reloj::now();
        {
            std::lock_guard l(llegadas.m);
            if (apretado) llegadas.apretado = ahora;
            else llegadas.soltado = true;
        }
        llegadas.cv.notify_all();
    });
    const Shortcut ctrl_shift_k{MOD_CONTROL | MOD_SHIFT, "KeyK"};
    if (auto r = atajos->register_shortcut(ctrl_shift_k); !r) {
        std::fprintf(stderr, "no se pudo registrar Ctrl+Shift+K: %s\n", r.error().c_str());
        return 1;
    }

    Display* d = XOpenDisplay(nullptr);
    int evento, error, mayor, menor;
    if (!d || !XTestQueryExtension(d, &evento, &error, &mayor, &menor)) {
        std::fprintf(stderr, "el servidor X no tiene la extensión XTest\n");
        return 1;
    }
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    const KeyCode k = XKeysymToKeycode(d, XK_k);
    XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(d, shift, True, CurrentTime);

    std::vector<double> micros;
    for (int i = 0; i < PREVIAS + PULSACIONES; ++i) {
        {
            std::lock_guard l(llegadas.m);
            llegadas.apretado.reset();
            llegadas.soltado = false;
        }
        const auto envio = Reloj::now();
        XTestFakeKeyEvent(d, k, True, CurrentTime);
        XFlush(d);
        if (!llegadas.esperar([&] { return llegadas.apretado.has_value(); })) {
            std::fprintf(stderr, "la pulsación %d no llegó\n", i + 1);
            return 1;
        }
        if (i >= PREVIAS)
            micros.push_back(std::chrono::duration<double, std::micro>(*llegadas.apretado - envio).count());
        XTestFakeKeyEvent(d, k, False, CurrentTime);
        XFlush(d);
        if (!llegadas.esperar([&] { return llegadas.soltado; })) {
            std::fprintf(stderr, "la liberación %d no llegó\n", i + 1);
            return 1;
        }
    }
    XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XCloseDisplay(d);

    std::sort(micros.begin(), micros.end());
    const auto percentil = [&](double p) { return micros[static_cast<std::size_t>(p * (micros.size() - 1) + 0.5)]; };
    std::printf("Ctrl+Shift+K, %d pulsaciones con XTest hasta el aviso: mediana %.0f µs, p95 %.0f µs, máximo %.0f µs\n",
                PULSACIONES, percentil(0.5), percentil(0.95), micros.back());
    return 0;
}

// Time from a key event sent with XTest to the shortcut handler being called,
// and on to the POST of its route arriving at a local server on 127.0.0.1:3210
// through the launcher's own press handler, over 100 presses of Ctrl+Shift+K.
// Needs a display and port 3210 free: xvfb-run -a ./atajos_latencia
#include "platform/linux/plataforma_linux.hpp"
#include "shortcuts/atajos.hpp"
#include "support/servidor_prueba.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

// Last: Xlib's macros clash with names in the headers above.
#include "support/x11.hpp"
#include <X11/keysym.h>

using namespace vantorel;
using Cronometro = std::chrono::steady_clock;

namespace {

constexpr int PULSACIONES = 100;
constexpr int PREVIAS = 10;  // not measured: first grabs, caches
// Applies to each wait on its own, so one round, with its three waits, can take up to about 6 s
// before the program gives up and returns 1.
constexpr auto LIMITE = std::chrono::seconds(2);

// Shared between main and the shortcut and server callbacks. The callbacks write the three values
// under `m` and then notify `cv`; main clears them before each press.
struct Llegadas {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Cronometro::time_point> apretado;
    std::optional<Cronometro::time_point> post;
    bool soltado = false;

    // `listo` runs with `m` held, so it must not lock it again. An event that arrived before the
    // call is not lost, since the condition is tested before sleeping; false means LIMITE ran out.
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
    auto ctx = std::make_shared<Contexto>();
    ctx->plataforma.tcp = linux_backend::crear_tcp();
    ctx->runtime = std::make_unique<Runtime>(1, 1);
    App app(ctx);
    const Shortcut ctrl_shift_k{MODIFICADOR_CONTROL | MODIFICADOR_SHIFT, "KeyK"};
    rutas_atajos().with([&](auto& r) { r[ctrl_shift_k.id()] = "/widgets/medicion"; });
    prueba::ServidorPrueba servidor(3210, [&](const prueba::ServidorPrueba::Pedido&) {
        // Read before taking the lock, so that waiting for `m` does not count as latency.
        const auto ahora = Cronometro::now();
        {
            std::lock_guard l(llegadas.m);
            llegadas.post = ahora;
        }
        llegadas.cv.notify_all();
        return prueba::ServidorPrueba::Respuesta::tal_cual(prueba::http_200(""));
    }, true);
    atajos->set_handler([&](std::uint32_t id, bool apretado) {
        const auto ahora = Cronometro::now();
        {
            std::lock_guard l(llegadas.m);
            if (apretado) llegadas.apretado = ahora;
            else llegadas.soltado = true;
        }
        llegadas.cv.notify_all();
        // Runs after the time is stored and main is notified, so its cost stays out of the first
        // figure but is part of the second, which ends at the POST.
        manejar_atajo(app, id, apretado);
    });
    if (auto r = atajos->register_shortcut(ctrl_shift_k); !r) {
        std::fprintf(stderr, "no se pudo registrar Ctrl+Shift+K: %s\n", r.error().c_str());
        return 1;
    }

    prueba::Pantalla x;
    if (!x.abierta() || !x.fingir_teclas_posible()) {
        std::fprintf(stderr, "el servidor X no tiene la extensión XTest\n");
        return 1;
    }
    // Both modifiers stay down through the whole loop; each round presses and releases only K.
    x.tecla(XK_Control_L, true);
    x.tecla(XK_Shift_L, true);

    std::vector<double> micros, micros_post;
    for (int i = 0; i < PREVIAS + PULSACIONES; ++i) {
        {
            // Must come before the key is sent: values left from the previous round would end the
            // waits at once and give negative times.
            std::lock_guard l(llegadas.m);
            llegadas.apretado.reset();
            llegadas.post.reset();
            llegadas.soltado = false;
        }
        const auto envio = Cronometro::now();
        x.tecla(XK_k, true);
        if (!llegadas.esperar([&] { return llegadas.apretado.has_value(); })) {
            std::fprintf(stderr, "la pulsación %d no llegó\n", i + 1);
            return 1;
        }
        if (!llegadas.esperar([&] { return llegadas.post.has_value(); })) {
            std::fprintf(stderr, "el POST de la pulsación %d no llegó\n", i + 1);
            return 1;
        }
        // Rounds 0 to 9 are dropped and 10 to 109 kept, which leaves 100 samples in each list.
        if (i >= PREVIAS) {
            micros.push_back(std::chrono::duration<double, std::micro>(*llegadas.apretado - envio).count());
            micros_post.push_back(std::chrono::duration<double, std::micro>(*llegadas.post - envio).count());
        }
        // The round ends only once the release has been seen; otherwise a late one could set
        // `soltado` after the next round's reset.
        x.tecla(XK_k, false);
        if (!llegadas.esperar([&] { return llegadas.soltado; })) {
            std::fprintf(stderr, "la liberación %d no llegó\n", i + 1);
            return 1;
        }
    }
    x.tecla(XK_Shift_L, false);
    x.tecla(XK_Control_L, false);
    x.cerrar();

    const auto informar = [](const char* que, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // Nearest rank on the sorted copy; `v` must not be empty, or `size() - 1` wraps. With 100
        // samples, 0.5 gives 49.5 + 0.5 = 50, so v[50], and 0.95 gives 94.55, cut to v[94].
        const auto percentil = [&](double p) { return v[static_cast<std::size_t>(p * (v.size() - 1) + 0.5)]; };
        std::printf("Ctrl+Shift+K, %d pulsaciones con XTest hasta %s: mediana %.0f µs, p95 %.0f µs, máximo %.0f µs\n",
                    PULSACIONES, que, percentil(0.5), percentil(0.95), v.back());
    };
    informar("el aviso", micros);
    informar("el POST en el servidor", micros_post);
    return 0;
}

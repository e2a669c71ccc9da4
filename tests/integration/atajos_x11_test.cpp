// The X11 global-shortcut facility against a real X server, with key events
// made by xdotool.
#include "platform/linux/plataforma_linux.hpp"
#include "support/esperas.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include "support/x11.hpp"
#include <X11/keysym.h>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;

namespace {

// Ceiling for the waits handed to esperar_condicion, not a fixed pause. Only a test that is about
// to fail should come near it.
constexpr auto LIMITE = 10000ms;

// The defaulted comparison covers id and direction, so std::find and EXPECT_EQ can work on whole
// event lists.
struct Evento {
    std::uint32_t id;
    bool apretado;
    bool operator==(const Evento&) const = default;
};

// GoogleTest picks this up when a comparison fails and prints {7, apretado} instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Evento& e) {
    return os << "{" << e.id << (e.apretado ? ", apretado}" : ", soltado}");
}

// The exit status means something only after a normal exit, hence WIFEXITED first. A failed
// assertion returns from this helper alone; the calling test carries on.
void xdotool(const std::string& args) {
    const int r = std::system(("xdotool " + args).c_str());
    ASSERT_TRUE(WIFEXITED(r) && WEXITSTATUS(r) == 0) << "xdotool " << args;
}

// Xvfb resets when its last client leaves and refuses connections meanwhile:
// one connection held for the whole run keeps it up between tests.
struct ServidorSostenido : ::testing::Environment {
    // Empty until SetUp, so no connection is attempted while static objects are still being built.
    std::optional<Pantalla> x;
    void SetUp() override { x.emplace(); }
    void TearDown() override { x.reset(); }
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership and deletes it.
const auto* const servidor_sostenido = ::testing::AddGlobalTestEnvironment(new ServidorSostenido);

int ultimo_error_x = 0;
// Replaces Xlib's default handler, which would end the process. Errors arrive asynchronously, so a
// caller has to XSync before it reads ultimo_error_x.
int anotar_error_x(Display*, XErrorEvent* e) {
    ultimo_error_x = e->error_code;
    return 0;
}

// GoogleTest builds a new fixture for each test, so no shortcut or recorded event is carried from
// one test to the next.
struct Atajos : ::testing::Test {
    std::shared_ptr<GlobalShortcuts> atajos = linux_backend::crear_atajos();
    // Guards eventos: the handler runs on the facility's thread while the test reads from its own.
    std::mutex mutex;
    std::vector<Evento> eventos;

    // The handler goes in before any shortcut is registered, so no event is missed. A fatal
    // failure here makes GoogleTest skip the test body.
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "correr con xvfb-run -a";
        atajos->set_handler([this](std::uint32_t id, bool apretado) {
            std::lock_guard l(mutex);
            eventos.push_back({id, apretado});
        });
    }
    // Answers a copy, so callers search and compare without holding the lock that the handler
    // needs.
    std::vector<Evento> vistos() {
        std::lock_guard l(mutex);
        return eventos;
    }
    void olvidar() {
        std::lock_guard l(mutex);
        eventos.clear();
    }
    // Events arrive in order: once the release is here, everything before it is too.
    bool esperar_soltar(const Shortcut& s) {
        // An old release of the same shortcut would satisfy this at once; call olvidar before
        // reusing a shortcut within a test.
        return esperar_condicion(
            [&] {
                auto v = vistos();
                return std::find(v.begin(), v.end(), Evento{s.id(), false}) != v.end();
            },
            LIMITE);
    }
    void registrar(const Shortcut& s) {
        auto r = atajos->register_shortcut(s);
        ASSERT_TRUE(r) << s.code << ": " << r.error();
    }
};

const Shortcut CTRL_SHIFT_K{MODIFICADOR_CONTROL | MODIFICADOR_SHIFT, "KeyK"};

}  // namespace

TEST_F(Atajos, UnaPulsacionDaUnApretadoYUnSoltadoConSuId) {
    struct Caso {
        Shortcut atajo;
        std::string teclas;
        KeySym bloqueo;  // NoSymbol: no lock on
    };
    // X matches a key grab against the exact modifier state, and Num Lock and Caps Lock are part
    // of that state. The same combination is therefore tried with each lock on, and has to give
    // the same id.
    const Caso casos[] = {
        {CTRL_SHIFT_K, "ctrl+shift+k", NoSymbol},
        {CTRL_SHIFT_K, "ctrl+shift+k", XK_Num_Lock},
        {CTRL_SHIFT_K, "ctrl+shift+k", XK_Caps_Lock},
        {{MODIFICADOR_ALT | MODIFICADOR_SUPER, "F5"}, "alt+super+F5", NoSymbol},
        {{MODIFICADOR_CONTROL, "NumpadAdd"}, "ctrl+KP_Add", XK_Num_Lock},
        {{0, "AudioVolumeUp"}, "XF86AudioRaiseVolume", XK_Caps_Lock},
        {{MODIFICADOR_SHIFT, "MediaTrackPrevious"}, "shift+XF86AudioPrev", NoSymbol},
    };
    Pantalla x;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.teclas + (c.bloqueo ? std::string(" con ") + XKeysymToString(c.bloqueo) : ""));
        registrar(c.atajo);
        // The lock is state of the server, not of this connection, so it is read back after the
        // key press and undone below. Left on, it would change what the following rows test.
        if (c.bloqueo) {
            xdotool(std::string("key ") + XKeysymToString(c.bloqueo));
            ASSERT_TRUE(x.bloqueo_activo(c.bloqueo));
        }
        xdotool("key " + c.teclas);
        ASSERT_TRUE(esperar_soltar(c.atajo));
        // Comparing the whole list also catches a doubled press or a stray event, which searching
        // for the release would let through.
        EXPECT_EQ(vistos(), (std::vector<Evento>{{c.atajo.id(), true}, {c.atajo.id(), false}}));
        if (c.bloqueo) {
            xdotool(std::string("key ") + XKeysymToString(c.bloqueo));
            ASSERT_FALSE(x.bloqueo_activo(c.bloqueo));
        }
        // The next row may use the same shortcut: a second registration would be refused, and the
        // old release would end its wait early.
        ASSERT_TRUE(atajos->unregister_shortcut(c.atajo));
        olvidar();
    }
}

TEST_F(Atajos, MantenerApretadoDaUnaSolaPulsacion) {
    registrar(CTRL_SHIFT_K);
    xdotool("keydown ctrl+shift+k");
    // The press has to be in before the hold begins; otherwise a slow start would eat into the
    // time meant for key repeat.
    ASSERT_TRUE(esperar_condicion([&] { return !vistos().empty(); }, LIMITE));
    // The stimulus: held past the server's repeat delay (660 ms on Xvfb), plus
    // one more press of the key that is already down.
    std::this_thread::sleep_for(1200ms);
    xdotool("keydown k");
    xdotool("keyup k shift ctrl");
    ASSERT_TRUE(esperar_soltar(CTRL_SHIFT_K));
    EXPECT_EQ(vistos(), (std::vector<Evento>{{CTRL_SHIFT_K.id(), true}, {CTRL_SHIFT_K.id(), false}}));
}

TEST_F(Atajos, TrasDesregistrarNoLlegaNada) {
    // An absence cannot be waited for, so a second shortcut marks the end. It is pressed after the
    // removed one; once its release is in, any event from the first would already be in the list.
    const Shortcut testigo{MODIFICADOR_CONTROL | MODIFICADOR_SHIFT, "KeyL"};
    registrar(CTRL_SHIFT_K);
    registrar(testigo);
    ASSERT_TRUE(atajos->unregister_shortcut(CTRL_SHIFT_K));
    EXPECT_FALSE(atajos->unregister_shortcut(CTRL_SHIFT_K));
    xdotool("key ctrl+shift+k");
    xdotool("key ctrl+shift+l");
    ASSERT_TRUE(esperar_soltar(testigo));
    EXPECT_EQ(vistos(), (std::vector<Evento>{{testigo.id(), true}, {testigo.id(), false}}));
}

TEST_F(Atajos, UnaCombinacionDeOtroProgramaNoSeRegistraYNoQuedaNadaTomado) {
    // A second connection counts as another client, and the server refuses a grab that a different
    // client already holds.
    Pantalla otro;
    const Window raiz = otro.raiz();
    const KeyCode j = XKeysymToKeycode(otro.display(), XK_j);
    // Which modifier bit carries Alt or Num Lock depends on the keymap, so both are looked up. A
    // zero would silently turn the masks below into other combinations.
    const unsigned alt = XkbKeysymToModifiers(otro.display(), XK_Alt_L);
    const unsigned num = XkbKeysymToModifiers(otro.display(), XK_Num_Lock);
    ASSERT_NE(alt, 0u);
    ASSERT_NE(num, 0u);
    auto anterior = XSetErrorHandler(anotar_error_x);
    ultimo_error_x = 0;
    // XGrabKey reports no result of its own: a refusal comes later as an error event. XSync waits
    // for the server to process the request, so the check that follows is conclusive.
    XGrabKey(otro.display(), j, ControlMask | alt, raiz, False, GrabModeAsync, GrabModeAsync);
    XSync(otro.display(), False);
    ASSERT_EQ(ultimo_error_x, 0);
    XSetErrorHandler(anterior);

    const Shortcut ctrl_alt_j{MODIFICADOR_CONTROL | MODIFICADOR_ALT, "KeyJ"};
    auto r = atajos->register_shortcut(ctrl_alt_j);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("otro programa"), std::string::npos) << r.error();

    // The lock variants the facility did get were given back.
    anterior = XSetErrorHandler(anotar_error_x);
    // These grabs would fail with an access error if the facility still held either lock variant
    // after its failed registration.
    XGrabKey(otro.display(), j, ControlMask | alt | num, raiz, False, GrabModeAsync, GrabModeAsync);
    XGrabKey(otro.display(), j, ControlMask | alt | LockMask, raiz, False, GrabModeAsync, GrabModeAsync);
    XSync(otro.display(), False);
    EXPECT_EQ(ultimo_error_x, 0);
    XSetErrorHandler(anterior);

    // Closing a connection releases its grabs. Registering now works, which also shows that the
    // failed attempt left no entry behind in the facility.
    otro.cerrar();
    registrar(ctrl_alt_j);
}

TEST_F(Atajos, RegistrosQueFallan) {
    registrar(CTRL_SHIFT_K);
    EXPECT_FALSE(atajos->register_shortcut(CTRL_SHIFT_K));
    registrar({MODIFICADOR_CONTROL, "MediaPlay"});
    EXPECT_FALSE(atajos->register_shortcut({MODIFICADOR_CONTROL, "MediaPlayPause"}));  // the same key here
    EXPECT_FALSE(atajos->register_shortcut({MODIFICADOR_CONTROL, "KeyÑ"}));
    EXPECT_FALSE(atajos->unregister_shortcut({MODIFICADOR_CONTROL, "KeyQ"}));
}

// Failures are gathered into one text, so a single run names all the keys without a mapping. Each
// shortcut is removed before the next is tried, because some codes share a key, as MediaPlay and
// MediaPlayPause do.
TEST_F(Atajos, CadaTeclaNombrableTieneTeclaEnElTecladoDeXvfb) {
    std::vector<std::string> codigos;
    for (char c = 'A'; c <= 'Z'; ++c) codigos.push_back(std::string("Key") + c);
    for (int i = 0; i <= 9; ++i) {
        codigos.push_back("Digit" + std::to_string(i));
        codigos.push_back("Numpad" + std::to_string(i));
    }
    for (int i = 1; i <= 24; ++i) codigos.push_back("F" + std::to_string(i));
    for (const char* c :
         {"Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Equal", "Minus", "Period", "Quote",
          "Semicolon", "Slash", "Backspace", "CapsLock", "Enter", "Space", "Tab", "Delete", "Insert", "NumLock",
          "ScrollLock", "PrintScreen", "Home", "End", "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft",
          "ArrowRight", "Escape", "Pause", "NumpadAdd", "NumpadDecimal", "NumpadDivide", "NumpadEnter",
          "NumpadEqual", "NumpadMultiply", "NumpadSubtract", "AudioVolumeUp", "AudioVolumeDown", "AudioVolumeMute",
          "MediaPlay", "MediaPause", "MediaPlayPause", "MediaStop", "MediaTrackNext", "MediaTrackPrevious"})
        codigos.push_back(c);

    std::string sin_tecla;
    for (const auto& c : codigos) {
        const Shortcut s{MODIFICADOR_CONTROL | MODIFICADOR_ALT, c};
        auto r = atajos->register_shortcut(s);
        if (!r) sin_tecla += c + ": " + r.error() + "\n";
        else EXPECT_TRUE(atajos->unregister_shortcut(s)) << c;
    }
    EXPECT_EQ(sin_tecla, "");
}

// Does not use the fixture, whose SetUp insists on a DISPLAY.
TEST(AtajosSinPantalla, RegistrarFallaConUnTextoClaro) {
    const char* antes = std::getenv("DISPLAY");
    // Copied because unsetenv may invalidate the pointer that getenv gave. The variable is put
    // back before the first assertion, so a failure does not leave later tests without a display.
    const std::string display = antes ? antes : "";
    ::unsetenv("DISPLAY");
    auto atajos = linux_backend::crear_atajos();
    auto r = atajos->register_shortcut(CTRL_SHIFT_K);  // connects here, on first use
    if (antes) ::setenv("DISPLAY", display.c_str(), 1);

    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("DISPLAY"), std::string::npos) << r.error();
    EXPECT_FALSE(atajos->unregister_shortcut(CTRL_SHIFT_K));
}

namespace {

// In /proc/self/task an entry is a thread, in /proc/self/fd an open descriptor. Listing the latter
// opens a descriptor of its own, but it is there in both counts and cancels out.
std::size_t entradas(const char* carpeta) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(carpeta)) ++n;
    return n;
}

}  // namespace

// A second copy builds its facilities before it learns that it is one: building
// them must start no thread and open no connection (the display included).
TEST(PlataformaLinux, CrearlaNoArrancaNada) {
    const auto hilos = entradas("/proc/self/task");
    const auto descriptores = entradas("/proc/self/fd");
    {
        auto p = linux_backend::crear_plataforma();
        EXPECT_EQ(entradas("/proc/self/task"), hilos);
        EXPECT_EQ(entradas("/proc/self/fd"), descriptores);
        // The shortcut facility connects on first use.
        p.atajos->set_handler([](std::uint32_t, bool) {});
        // The counterpart of the checks above: setting a handler does start a thread, so the equal
        // counts were not due to a blind measurement.
        EXPECT_GT(entradas("/proc/self/task"), hilos);
    }
}

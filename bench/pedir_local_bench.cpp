// pedir_local against libcurl's easy interface making the same HTTP/1.0
// exchange with the same local server, and the cost of one synchroniser cycle
// that finds nothing changed. Needs port 3210 free.
#include "platform/linux/plataforma_linux.hpp"
#include "services/pedir_local.hpp"
#include "shortcuts/atajos.hpp"
#include "support/servidor_prueba.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

using namespace vantorel;

namespace {

// Three benchmarks query one local test server, which answers any request with this fixed list of
// five shortcuts, so they all receive the same bytes. Each calls servidor() ahead of its timed
// loop, which keeps the server's start-up out of the figures. main encloses the whole run between
// libcurl's global setup and cleanup, since the easy handle must live inside that span.
const std::string LISTA =
    R"({"atajos":[{"atajo":"Ctrl+Shift+K","ruta":"/widgets/sonido-prueba"},)"
    R"({"atajo":"Ctrl+Shift+1","ruta":"/widgets/escena-uno"},{"atajo":"Alt+F5","ruta":"/widgets/aplausos"},)"
    R"({"atajo":"Ctrl+Alt+Up","ruta":"/widgets/volumen-mas"},{"atajo":"Ctrl+Alt+Down","ruta":"/widgets/volumen-menos"}]})";

// The static is built on the first call and shared afterwards, so the port is bound once even
// though the framework may enter a benchmark function several times while it settles on an
// iteration count.
prueba::ServidorPrueba& servidor() {
    static prueba::ServidorPrueba s(3210, [](const prueba::ServidorPrueba::Pedido&) {
        return prueba::ServidorPrueba::Respuesta::tal_cual(prueba::http_200(LISTA));
    }, true);
    return s;
}

void BM_pedir_local(benchmark::State& estado) {
    servidor();
    auto tcp = linux_backend::crear_tcp();
    for (auto _ : estado) {
        auto r = pedir_local(*tcp, "GET", "/widgets/atajos");
        if (!r) estado.SkipWithError("sin respuesta");
        benchmark::DoNotOptimize(r);
    }
    estado.SetItemsProcessed(estado.iterations());
}
// Wall time is the figure to compare: CPU time would leave out the wait for the server's answer.
BENCHMARK(BM_pedir_local)->UseRealTime();

// libcurl may deliver one body in several pieces, hence the append. Returning anything other than
// tam * n would make it abort the transfer.
std::size_t juntar(char* datos, std::size_t tam, std::size_t n, void* destino) {
    static_cast<std::string*>(destino)->append(datos, tam * n);
    return tam * n;
}

// The same wire exchange: HTTP/1.0, Host and Content-Length: 0 only, a new connection each time.
void BM_libcurl(benchmark::State& estado) {
    servidor();
    CURL* c = curl_easy_init();
    curl_slist* cabeceras = nullptr;
    cabeceras = curl_slist_append(cabeceras, "Host: 127.0.0.1:3210");
    cabeceras = curl_slist_append(cabeceras, "Content-Length: 0");
    // A header name with nothing after the colon tells libcurl to leave out the one it would add
    // by itself.
    cabeceras = curl_slist_append(cabeceras, "Accept:");
    std::string cuerpo;
    curl_easy_setopt(c, CURLOPT_URL, "http://127.0.0.1:3210/widgets/atajos");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras);
    // The handle is reused across iterations, but its connection is closed after each transfer.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 800L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, juntar);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &cuerpo);
    for (auto _ : estado) {
        // Without this the appended bodies would pile up from one iteration to the next.
        cuerpo.clear();
        long codigo = 0;
        if (curl_easy_perform(c) != CURLE_OK) estado.SkipWithError("curl falló");
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &codigo);
        if (codigo != 200) estado.SkipWithError("no es 200");
        benchmark::DoNotOptimize(cuerpo);
    }
    estado.SetItemsProcessed(estado.iterations());
    curl_slist_free_all(cabeceras);
    curl_easy_cleanup(c);
}
BENCHMARK(BM_libcurl)->UseRealTime();

// Reports success for each registration without touching the desktop, so the cycle runs without a
// real shortcut facility.
class SinFacilidad : public GlobalShortcuts {
public:
    void set_handler(Handler) override {}
    Resultado<void> register_shortcut(const Shortcut&) override { return {}; }
    Resultado<void> unregister_shortcut(const Shortcut&) override { return {}; }
};

// Fetch, parse and compare with what is registered; the CPU time is the cycle's cost.
void BM_ciclo_sin_cambios(benchmark::State& estado) {
    servidor();
    auto ctx = std::make_shared<Contexto>();
    ctx->plataforma.tcp = linux_backend::crear_tcp();
    ctx->plataforma.atajos = std::make_shared<SinFacilidad>();
    App app(ctx);
    SincronizadorAtajos s;
    // The first cycle, which has everything to register, runs untimed and leaves its state in s
    // for the loop to compare against.
    aplicar_lista_atajos(app, s, obtener_atajos(app));
    for (auto _ : estado) aplicar_lista_atajos(app, s, obtener_atajos(app));
}
BENCHMARK(BM_ciclo_sin_cambios);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    curl_global_cleanup();
}

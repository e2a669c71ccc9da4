/*
 * Checks for updates, downloads packages and starts the installer, on top of a replaceable
 * transport. A check parses the manifest and compares versions. A download keeps the bytes in
 * memory while a second thread hashes them, and releases the package only if its signature holds.
 * Data flows from the transfer's callback to the hashing thread, and the final result reaches
 * whoever waits or asked to be told. Installation verifies the signature once more before handing
 * the bytes over.
 */
#include "update/cliente.hpp"

#include "update/manifiesto.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <thread>

namespace vantorel {

using namespace actualizacion;

Chequeador::Chequeador(std::shared_ptr<Updater> transporte, UpdaterOptions opciones)
    : transporte_(std::move(transporte)), opciones_(opciones) {}

Busqueda Chequeador::chequear() {
    auto cuerpo = transporte_->fetch_manifest(opciones_);
    if (!cuerpo) return fallo(cuerpo.error());
    const auto& ajustes = transporte_->settings();
    auto m = parse_manifest(*cuerpo, ajustes.platform_keys);
    if (!m) return fallo(m.error());
    auto ofrecida = parse_semver(m->version);
    auto actual = parse_semver(ajustes.running_version);
    if (!ofrecida || !actual) return fallo("la versión en ejecución no es una versión semántica válida");
    // Only a strictly higher version is offered: with 1.4.0 running, 1.5.0 is, while 1.4.0 and
    // 1.3.9 give an empty result.
    if (compare(*ofrecida, *actual) <= 0) return std::optional<ActualizacionOfrecida>{};

    ActualizacionOfrecida u;
    u.version_actual = ajustes.running_version;
    u.version = std::move(m->version);
    u.notas = std::move(m->notes);
    u.fecha = std::move(m->pub_date);
    u.url = std::move(m->url);
    u.firma = std::move(m->signature);
    u.json_crudo = std::move(m->raw_json);
    // Remembered so that the download uses the same kind of connection as the check that found it.
    u.solo_ipv4 = opciones_.ipv4_only;
    return std::optional<ActualizacionOfrecida>{std::move(u)};
}

// What the transfer's thread works on: the bytes kept, and the signature's
// hash, which runs on a thread of its own right behind the bytes as they
// arrive, so that receiving never waits for hashing (on a large package the
// hash alone is about as much work as the TLS decryption).
struct DescargaVerificada::Recepcion {
    Recepcion(const PublicKey& clave, const SignatureFile& firma, AvisoTrozo t, AvisoFin f)
        : verificador(clave, firma), trozo(std::move(t)), terminado(std::move(f)) {
        // Started in the body and not in the initialiser list, because the thread uses members
        // that must be constructed first.
        hilo = std::thread([this] { hashear(); });
    }
    // Dropping the pending bytes keeps destruction short. After cerrar the thread is already
    // joined and this does nothing more.
    ~Recepcion() { parar(true); }

    StreamVerifier verificador;
    AvisoTrozo trozo;
    AvisoFin terminado;
    Bytes bytes;
    bool reservado = false;
    std::string error;  // why a piece was refused

    // Shared with the hashing thread: bytes [hecho, publicado) of `base` wait
    // to be hashed; `ocupado` while it reads them, so they never move then.
    std::mutex m;
    std::condition_variable cv;
    const std::uint8_t* base = nullptr;
    std::size_t publicado = 0, hecho = 0;
    bool ocupado = false, cerrado = false, abandonado = false;
    std::thread hilo;

    void hashear() {
        std::unique_lock l(m);
        for (;;) {
            cv.wait(l, [&] { return publicado > hecho || cerrado; });
            // When closing normally the thread leaves only once it has caught up: with 100 bytes
            // published and 60 hashed, it takes the other 40 and returns on the next pass. When
            // abandoned it leaves at once.
            if (abandonado || publicado == hecho) return;
            const std::uint8_t* desde = base + hecho;
            std::size_t n = publicado - hecho;
            ocupado = true;
            // Hashing runs without the lock, so new pieces can be published meanwhile. `ocupado`
            // stays set to keep the buffer from moving.
            l.unlock();
            verificador.update({desde, n});
            l.lock();
            ocupado = false;
            hecho += n;
            cv.notify_all();
        }
    }

    // Waits for the hash to take in every byte, or drops what is left.
    void parar(bool abandonar) {
        {
            std::lock_guard l(m);
            cerrado = true;
            abandonado = abandonado || abandonar;
        }
        cv.notify_all();
        if (hilo.joinable()) hilo.join();
    }

    bool guardar(std::span<const std::uint8_t> pieza) {
        // Within the capacity the insert needs no lock: it writes past `publicado`, where the
        // hashing thread does not read. The new end is published under the lock only after the
        // bytes are in place.
        if (bytes.size() + pieza.size() <= bytes.capacity()) {
            // No reallocation: the bytes being hashed stay where they are.
            bytes.insert(bytes.end(), pieza.begin(), pieza.end());
            std::lock_guard l(m);
            base = bytes.data();
            publicado = bytes.size();
        } else {
            std::unique_lock l(m);
            // Growing the vector moves its contents, so this waits for the hash to stop reading.
            // The lock is then held through the insert, which keeps the thread from starting on
            // the old address.
            cv.wait(l, [&] { return !ocupado; });
            bytes.insert(bytes.end(), pieza.begin(), pieza.end());
            base = bytes.data();
            publicado = bytes.size();
        }
        cv.notify_all();
        return true;
    }

    bool recibir(std::span<const std::uint8_t> pieza, std::optional<std::uint64_t> total) {
        try {
            // Reserves the announced size once, so that later pieces fit without moving the
            // buffer. Without a total, guardar grows it as needed.
            if (total && !reservado) {
                reservado = true;
                if (*total > TAMANO_MAXIMO_PAQUETE) throw std::length_error("");
                std::unique_lock l(m);
                // reserve may also move the buffer, so the same wait applies.
                cv.wait(l, [&] { return !ocupado; });
                bytes.reserve(static_cast<std::size_t>(*total));
                base = bytes.data();
            }
            // Checked for every piece, since the total may be missing or smaller than what
            // arrives.
            if (bytes.size() + pieza.size() > TAMANO_MAXIMO_PAQUETE) throw std::length_error("");
            guardar(pieza);
        } catch (const std::length_error&) {
            error = "el paquete supera el tamaño máximo de " + std::to_string(TAMANO_MAXIMO_PAQUETE) + " bytes";
            return false;
        } catch (const std::bad_alloc&) {
            error = "no alcanzó la memoria para recibir el paquete";
            return false;
        }
        // The listener runs in a try block of its own: an exception in it neither refuses the
        // piece nor ends up in `error`.
        try {
            if (trozo) trozo(pieza.size(), total);
        } catch (...) {
        }
        return true;
    }

    Resultado<Bytes> cerrar(Resultado<void> transferencia) {
        // A reason recorded while receiving takes precedence over the transport's error, as it
        // says why the piece was refused.
        if (!error.empty() || !transferencia) {
            parar(true);
            return fallo(!error.empty() ? error : transferencia.error());
        }
        try {
            // Tells that the transfer ended, not that the package was accepted; the signature is
            // decided below.
            if (terminado) terminado();
        } catch (...) {
        }
        // Must come before finish, because until the join the other thread may still be feeding
        // the verifier.
        parar(false);
        auto ok = verificador.finish();
        if (!ok) {
            // Swapping with an empty vector releases the memory of the refused package, which
            // clear would not do.
            Bytes().swap(bytes);
            return fallo(ok.error());
        }
        return std::move(bytes);
    }
};

// An unreadable key or signature sets the outcome here and no transfer begins, so callers learn of
// it through esperar like any other failure.
DescargaVerificada::DescargaVerificada(std::shared_ptr<Updater> transporte, const ActualizacionOfrecida& actualizacion,
                                       AvisoTrozo trozo, AvisoFin terminado) {
    auto clave = parse_public_key_base64(transporte->settings().public_key_base64);
    if (!clave) {
        terminar(fallo(clave.error()));
        return;
    }
    auto firma = parse_signature_base64(actualizacion.firma);
    if (!firma) {
        terminar(fallo(firma.error()));
        return;
    }
    recepcion_ = std::make_unique<Recepcion>(*clave, *firma, std::move(trozo), std::move(terminado));
    auto* r = recepcion_.get();
    // The callbacks hold plain pointers to this object and its reception, which is why the
    // destructor ends the transfer before the members go.
    transferencia_ = transporte->fetch_package(
        actualizacion.url, actualizacion.solo_ipv4,
        [r](std::span<const std::uint8_t> pieza, std::optional<std::uint64_t> total) { return r->recibir(pieza, total); },
        [this, r](Resultado<void> fin) { terminar(r->cerrar(std::move(fin))); });
}

DescargaVerificada::~DescargaVerificada() {
    // First, so that no callback of the transfer runs from here on.
    transferencia_.reset();
}

void DescargaVerificada::terminar(Resultado<Bytes> r) {
    std::function<void()> aviso;
    {
        std::lock_guard lock(m_);
        desenlace_.emplace(std::move(r));
        // Taken out under the lock but called after it is released, so the callback may call
        // esperar without deadlocking.
        aviso = std::move(aviso_);
    }
    cv_.notify_all();
    if (aviso) aviso();
}

// Nothing means the time ran out with the download still going, and the caller may wait again. The
// outcome is moved out once; later calls get an error.
std::optional<Resultado<Bytes>> DescargaVerificada::esperar(std::chrono::milliseconds limite) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, limite, [&] { return desenlace_.has_value(); })) return std::nullopt;
    if (entregado_) return Resultado<Bytes>(fallo("el resultado de esta descarga ya se entregó"));
    entregado_ = true;
    return std::move(*desenlace_);
}

// If the outcome is already there, the callback runs at once on the caller's thread; otherwise
// terminar runs it. Registering again before the end replaces the earlier callback.
void DescargaVerificada::al_terminar(std::function<void()> aviso) {
    {
        std::lock_guard lock(m_);
        if (!desenlace_) {
            aviso_ = std::move(aviso);
            return;
        }
    }
    if (aviso) aviso();
}

Resultado<std::unique_ptr<Chequeador>> ClienteActualizaciones::crear(const UpdaterOptions& opciones) {
    // Preparation comes before the settings are read. Version and key are parsed here so that a
    // bad configuration shows up before any manifest is fetched.
    if (auto listo = transporte_->prepare(); !listo) return fallo(listo.error());
    const auto& ajustes = transporte_->settings();
    if (!parse_semver(ajustes.running_version))
        return fallo("la versión en ejecución no es una versión semántica válida: " + ajustes.running_version);
    auto clave = parse_public_key_base64(ajustes.public_key_base64);
    if (!clave) return fallo(clave.error());
    return std::make_unique<Chequeador>(transporte_, opciones);
}

std::unique_ptr<DescargaVerificada> ClienteActualizaciones::descargar(const ActualizacionOfrecida& actualizacion,
                                                                      AvisoTrozo trozo, AvisoFin terminado) {
    return std::make_unique<DescargaVerificada>(transporte_, actualizacion, std::move(trozo), std::move(terminado));
}

Resultado<void> ClienteActualizaciones::puede_instalar() { return transporte_->can_install(); }

// Verifies the very bytes it is about to hand over, which may have waited in memory since the
// download. They are moved to the transport only after the signature matches.
Resultado<void> ClienteActualizaciones::instalar(const ActualizacionOfrecida& actualizacion, Bytes bytes) {
    auto clave = parse_public_key_base64(transporte_->settings().public_key_base64);
    if (!clave) return fallo(clave.error());
    auto firma = parse_signature_base64(actualizacion.firma);
    if (!firma) return fallo(firma.error());
    if (auto ok = verify(*clave, *firma, bytes); !ok) return fallo(ok.error());
    return transporte_->start_installer(std::move(bytes));
}

}  // namespace vantorel

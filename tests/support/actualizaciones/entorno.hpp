/*
 * Prepares signed files and a local TLS server so that update code can be run against real ones.
 * Callers take a temporary folder, make keys or certificates in it and sign files there;
 * ServidorHttps then serves a folder with those certificates and records what the server prints.
 * On POSIX systems the work is done by child programs, while the Windows branch asks a helper over
 * local HTTP for keys and signatures and defines neither certificates nor server. Failed steps
 * throw std::runtime_error. In the server class, a reader thread and the callers share the list of
 * lines under one mutex.
 */
#pragma once
// What the updater's tests and benchmarks set up for real: a throw-away CA and
// server certificate (openssl), minisign key pairs and signatures (the
// minisign program), and the HTTPS server of servidor.js, the one HTTPS
// server of the tests (also the update endpoint of the self-update test).
#include <gpg-error.h>
#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
// POSIX leaves this declaration to the program. The server's process is started with this
// environment.
extern char** environ;
#endif

namespace vantorel::prueba {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, not an exception, so a missing file looks the
// same as an empty one.
inline std::string leer(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. Binary mode keeps "\n" as one byte on Windows too, which matters
// for content that gets signed.
inline void escribir(const fs::path& p, const std::string& texto) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << texto;
    if (!out) throw std::runtime_error("no se pudo escribir " + p.string());
}

// With the encoder of libgpg-error (the Base64 the launcher decodes with),
// on one line.
inline std::string base64(const std::string& s) {
    // Memory stream that receives the encoded text; a limit of 0 lets it grow as needed.
    gpgrt_stream_t mem = gpgrt_fopenmem(0, "w+b");
    if (!mem) throw std::runtime_error("gpgrt_fopenmem");
    gpgrt_b64state_t st = gpgrt_b64enc_start(mem, "");
    // These calls return nonzero on error, and the chain stops at the first one. Finishing writes
    // the last incomplete group with its padding, so the output is complete only after it.
    if (!st || gpgrt_b64enc_write(st, s.data(), s.size()) || gpgrt_b64enc_finish(st))
        throw std::runtime_error("gpgrt_b64enc");
    // Writing left the position at the end; without this the loop below would read nothing.
    gpgrt_rewind(mem);
    std::string out;
    char buf[4096];
    std::size_t n = 0;
    while (gpgrt_read(mem, buf, sizeof buf, &n) == 0 && n > 0) out.append(buf, n);
    gpgrt_fclose(mem);
    std::string linea;
    // The encoder breaks long output into lines, and those breaks are dropped here. 100 bytes end
    // up as 136 characters in a row.
    for (char c : out)
        if (c != '\n' && c != '\r') linea += c;
    return linea;
}

// Payload bytes that do not compress or repeat; a new seed every run.
inline void bytes_al_azar(void* datos, std::size_t largo) {
    std::mt19937_64 gen(std::random_device{}());
    auto* p = static_cast<unsigned char*>(datos);
    // Fills eight bytes per step, and the last step copies only what is left: a length of 20 takes
    // 8, 8 and 4. memcpy also spares the buffer any alignment requirement.
    for (std::size_t i = 0; i < largo; i += 8) {
        std::uint64_t v = gen();
        std::memcpy(p + i, &v, std::min<std::size_t>(8, largo - i));
    }
}

// An unencrypted minisign key pair.
struct Llave {
    fs::path publica, secreta;
    // Encodes the whole public key file, comment line included, not just the key inside it.
    std::string publica_base64() const { return base64(leer(publica)); }
};

#ifdef _WIN32
// Under Wine the host makes keys and signatures: the firmador of the
// Windows tests' fixture runs minisign on the host's paths of the files
// this side writes. Temporary folders go under the fixture's folder, which
// both sides see (the host's "/" is drive Z:).
inline fs::path carpeta_del_entorno() {
    const char* c = std::getenv("VANTOREL_PRUEBA_ACT");
    if (!c) throw std::runtime_error("falta VANTOREL_PRUEBA_ACT (el entorno de las pruebas)");
    std::string p = c;
    // An absolute host path gains the drive: "/srv/act" becomes "Z:/srv/act". Any other value is
    // used unchanged.
    if (p.rfind('/', 0) == 0) p = "Z:" + p;
    return fs::path(p);
}

// The inverse step: "Z:/srv/act/a.key" becomes "/srv/act/a.key". A path on another drive throws,
// because the host has no matching name for it.
inline std::string ruta_del_anfitrion(const fs::path& p) {
    auto s = fs::absolute(p).generic_string();
    // The length is tested first, so that reading the first two characters stays in range.
    if (s.size() < 2 || (s[0] != 'Z' && s[0] != 'z') || s[1] != ':')
        throw std::runtime_error("fuera de lo que ve el anfitrión: " + s);
    return s.substr(2);
}

inline fs::path carpeta_temporal(const std::string& prefijo) {
    static std::atomic<int> n{0};
    // The process id separates concurrent runs and the counter separates calls within one run. A
    // folder with the same name can only be left over from an earlier process, so it is emptied.
    auto p = carpeta_del_entorno() / "tmp" /
             (prefijo + "-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(n++));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// A GET to the firmador; throws unless it answers 200.
inline void pedir_al_firmador(const std::string& ruta, const std::vector<std::pair<std::string, std::string>>& args) {
    std::string consulta = ruta;
    char sep = '?';
    for (auto& [k, v] : args) {
        consulta += sep + k + "=";
        sep = '&';
        // Read as unsigned because isalnum requires it and because a negative char would be
        // printed with extra hex digits. A space becomes "%20"; the buffer holds the percent sign,
        // two digits and the final NUL.
        for (unsigned char c : v) {
            if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
                consulta += static_cast<char>(c);
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                consulta += hex;
            }
        }
    }
    auto puerto = leer(carpeta_del_entorno() / "puerto_firmador");
    // Widening byte by byte is enough, since the values now contain only ASCII.
    std::wstring wconsulta(consulta.begin(), consulta.end());
    HINTERNET sesion = ::WinHttpOpen(L"prueba", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    // Each handle is opened only if the one before it was, so a failure at any point leaves pedido
    // null and the single test below covers them all.
    HINTERNET conexion = sesion ? ::WinHttpConnect(sesion, L"127.0.0.1", static_cast<INTERNET_PORT>(std::stoi(puerto)), 0)
                                : nullptr;
    HINTERNET pedido = conexion ? ::WinHttpOpenRequest(conexion, L"GET", wconsulta.c_str(), nullptr, nullptr, nullptr, 0)
                                : nullptr;
    // Stays 0 when no answer arrives, which can't be mistaken for 200. The number flag makes
    // WinHTTP store the status as a DWORD of n bytes instead of text.
    DWORD estado = 0, n = sizeof estado;
    bool ok = pedido && ::WinHttpSendRequest(pedido, nullptr, 0, nullptr, 0, 0, 0) &&
              ::WinHttpReceiveResponse(pedido, nullptr) &&
              ::WinHttpQueryHeaders(pedido, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &estado, &n,
                                    nullptr) &&
              estado == 200;
    // Closed from the innermost outwards, and before the throw, so a failed request leaves no
    // handle open.
    for (HINTERNET h : {pedido, conexion, sesion})
        if (h) ::WinHttpCloseHandle(h);
    if (!ok) throw std::runtime_error("el firmador no pudo con " + consulta);
}

inline Llave crear_llave(const fs::path& dir, const std::string& nombre) {
    Llave l{dir / (nombre + ".pub"), dir / (nombre + ".key")};
    // The helper writes both files, so it gets the host's names for them, while the returned Llave
    // keeps the names valid on this side.
    pedir_al_firmador("/llave", {{"pub", ruta_del_anfitrion(l.publica)}, {"sec", ruta_del_anfitrion(l.secreta)}});
    return l;
}

inline std::string firmar(const Llave& l, const fs::path& archivo, const fs::path& firma, bool legado = false) {
    std::vector<std::pair<std::string, std::string>> args{{"sec", ruta_del_anfitrion(l.secreta)},
                                                          {"m", ruta_del_anfitrion(archivo)},
                                                          {"x", ruta_del_anfitrion(firma)}};
    // Sent only for legacy signatures; the default request doesn't carry the argument at all.
    if (legado) args.emplace_back("legado", "1");
    pedir_al_firmador("/firmar", args);
    return leer(firma);
}
#else
// Runs a shell command line built from the test's own paths; throws on failure.
inline void sh(const std::string& comando) {
    if (std::system(comando.c_str()) != 0) throw std::runtime_error("falló: " + comando);
}

// Single quotes make the shell take spaces and dollar signs in a path literally.
inline std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

inline fs::path carpeta_temporal(const std::string& prefijo) {
    // mkdtemp creates the folder and replaces the X's in this same buffer, so the string has to be
    // writable and afterwards holds the real name.
    std::string patron = (fs::temp_directory_path() / (prefijo + "-XXXXXX")).string();
    if (!::mkdtemp(patron.data())) throw std::runtime_error("mkdtemp");
    return patron;
}

// A CA and a certificate for localhost, 127.0.0.1 and ::1 signed by it.
struct Certificados {
    // What the server and its clients need. The CA's private key and the signing request stay in
    // the folder but are not handed out.
    fs::path ca, cert, clave;
};

inline Certificados crear_certificados(const fs::path& dir) {
    Certificados c{dir / "ca.pem", dir / "servidor.pem", dir / "servidor.key"};
    auto silencio = " >/dev/null 2>&1";
    // Makes the self-signed CA. With -nodes the key is stored unencrypted, so openssl never stops
    // to ask for a passphrase.
    sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + q(dir / "ca.key") +
       " -out " + q(c.ca) + " -days 2 -subj '/CN=Vantorel CA de prueba'" +
       " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign" + silencio);
    sh("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + q(c.clave) + " -out " +
       q(dir / "servidor.csr") + " -subj /CN=localhost" + silencio);
    escribir(dir / "ext.cnf",
             "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    sh("openssl x509 -req -in " + q(dir / "servidor.csr") + " -CA " + q(c.ca) + " -CAkey " + q(dir / "ca.key") +
       " -CAcreateserial -out " + q(c.cert) + " -days 2 -extfile " + q(dir / "ext.cnf") + silencio);
    return c;
}

inline Llave crear_llave(const fs::path& dir, const std::string& nombre) {
    Llave l{dir / (nombre + ".pub"), dir / (nombre + ".key")};
    // -W leaves the secret key without a password, so signing needs no prompt, and -f overwrites
    // an existing pair.
    sh("minisign -G -W -f -p " + q(l.publica) + " -s " + q(l.secreta) + " >/dev/null");
    return l;
}

// Signs `archivo` into `firma`: pre-hashed by default, legacy with `legado`.
inline std::string firmar(const Llave& l, const fs::path& archivo, const fs::path& firma, bool legado = false) {
    sh(std::string("minisign -S ") + (legado ? "-l " : "") + "-s " + q(l.secreta) + " -m " + q(archivo) + " -x " +
       q(firma) + " -t 'paquete de prueba' >/dev/null");
    return leer(firma);
}

inline fs::path programa_node() {
    // Takes the node in VANTOREL_BIN_DIR only if it exists there. The bare name is otherwise
    // looked up in PATH by posix_spawnp.
    if (const char* bin = std::getenv("VANTOREL_BIN_DIR"); bin && fs::exists(fs::path(bin) / "node"))
        return fs::path(bin) / "node";
    return "node";
}

inline fs::path script_servidor() {
    if (const char* t = std::getenv("VANTOREL_TEST_DIR")) return fs::path(t) / "support/actualizaciones/servidor.js";
    return fs::path(__FILE__).parent_path() / "servidor.js";
}

// servidor.js on `puerto` of `host` (0: an ephemeral one), run by `node`;
// collects what it prints.
class ServidorHttps {
public:
    ServidorHttps(const fs::path& carpeta, const Certificados& c, const std::string& host, std::uint16_t puerto = 0,
                  const fs::path& node = programa_node()) {
        // Both ends close themselves in the child when it executes node. The copy made as
        // descriptor 1 doesn't inherit that flag, so node's standard output remains connected to
        // the pipe.
        int tubo[2];
        if (::pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
        std::vector<std::string> args{node.string(),     script_servidor().string(), carpeta.string(), c.cert.string(),
                                      c.clave.string(), host, std::to_string(puerto)};
        // The pointers refer to the strings in args, which must not change or go away before the
        // spawn. The list ends with a null pointer, as exec requires.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = ::posix_spawnp(&pid_, argv[0], &acciones, nullptr, argv.data(), environ);
        // The parent's write end is closed next as well. If it stayed open, the reader would never
        // see the end of the output and terminar would wait forever in its join.
        posix_spawn_file_actions_destroy(&acciones);
        ::close(tubo[1]);
        if (rc != 0) {
            ::close(tubo[0]);
            throw std::runtime_error("no se pudo iniciar node");
        }
        lector_ = std::thread([this, fd = tubo[0]] { leer_salida(fd); });
        // The server announces itself with a line such as "puerto 40123". Waiting for it means
        // that a constructed object has a known port.
        if (!esperar([](const std::string& l) { return l.rfind("puerto ", 0) == 0; }, std::chrono::seconds(30))) {
            // The destructor doesn't run when a constructor throws, and destroying a thread that
            // is still joinable would end the program, so the process and the reader are stopped
            // here.
            terminar();
            throw std::runtime_error("el servidor de prueba no arrancó");
        }
        // The reader thread may already be adding further lines.
        std::lock_guard lock(m_);
        for (auto& l : lineas_)
            if (l.rfind("puerto ", 0) == 0) puerto_ = std::stoi(l.substr(7));
    }
    ~ServidorHttps() { terminar(); }
    int puerto() const { return puerto_; }

    // Waits until a printed line satisfies `pred`.
    template <class P>
    bool esperar(P pred, std::chrono::milliseconds limite) {
        std::unique_lock lock(m_);
        // Looks at the lines already received before sleeping, so one printed before the call
        // counts too. The result is false on timeout. pred runs with the mutex held and must not
        // call this object's methods.
        return cv_.wait_for(lock, limite, [&] {
            for (auto& l : lineas_)
                if (pred(l)) return true;
            return false;
        });
    }
    // Returns a copy, because the reader may go on adding lines after the lock is released.
    std::vector<std::string> lineas() {
        std::lock_guard lock(m_);
        return lineas_;
    }
    bool vio(const std::string& linea, std::chrono::milliseconds limite = std::chrono::seconds(30)) {
        // The whole line has to match, without its line break; a line that merely contains the
        // text doesn't count.
        return esperar([&](const std::string& l) { return l == linea; }, limite);
    }
    // How many printed lines are exactly `linea`.
    std::size_t cuantas(const std::string& linea) {
        std::lock_guard lock(m_);
        return static_cast<std::size_t>(std::count(lineas_.begin(), lineas_.end(), linea));
    }
    std::string salida() {
        std::lock_guard lock(m_);
        std::string t;
        for (auto& l : lineas_) t += l + "\n";
        return t;
    }

private:
    void terminar() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        // The order matters: the signal ends node, waitpid collects it, and the closed pipe then
        // lets the reader leave its loop so that this join can return.
        lector_.join();
    }

    void leer_salida(int fd) {
        // Holds an unfinished line between reads. If "puerto 40" arrives and then "123\nfin", the
        // line "puerto 40123" is stored and "fin" waits for its line break. Text still unfinished
        // when the pipe closes is not recorded.
        std::string resto;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            // A signal can interrupt the read without the pipe being at its end, so it is tried
            // again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            resto.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = resto.find('\n')) != std::string::npos) {
                {
                    // Held just for the insertion and released before notify_all, so a woken
                    // waiter can take it at once.
                    std::lock_guard lock(m_);
                    lineas_.push_back(resto.substr(0, nl));
                }
                cv_.notify_all();
                resto.erase(0, nl + 1);
            }
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    int puerto_ = 0;
    // Started in the constructor's body, when the members declared below it, which leer_salida
    // uses, already exist.
    std::thread lector_;
    std::mutex m_;
    std::condition_variable cv_;
    // Guarded by m_. Lines are only appended, never removed, so one that has been seen can be
    // found again later.
    std::vector<std::string> lineas_;
};

#endif

}  // namespace vantorel::prueba

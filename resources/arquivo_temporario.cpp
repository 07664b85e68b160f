/*
 * Writes a named file into the temporary folder without following whatever is already at that
 * name. substituir creates a private file in the same folder, writes it whole, and renames it over
 * the target. gravarArquivoTemporario first checks the name with nomeSimples and finds the folder
 * with getTempDir. On failure it removes the target and returns the path only when nothing remains
 * there.
 */
#include "resources/arquivo_temporario.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace molvanta::resources {

namespace {

// write may take fewer bytes than asked, so the loop continues from where it stopped. It retries
// after EINTR and gives up on any other error or on zero bytes written.
bool escreverTudo(int fd, std::string_view conteudo) {
    while (!conteudo.empty()) {
        const auto escritos = ::write(fd, conteudo.data(), conteudo.size());
        if (escritos < 0 && errno == EINTR) continue;
        if (escritos <= 0) return false;
        conteudo.remove_prefix(static_cast<std::size_t>(escritos));
    }
    return true;
}

// A new file of our own (O_EXCL, 0600) next to the target, renamed over it.
bool substituir(const std::string& pasta, const std::string& caminho, std::string_view conteudo) {
    // mkostemp replaces the six X. Creating the file in the target's own folder keeps the rename
    // within one filesystem.
    std::string provisorio = pasta + ".molvanta-XXXXXX";
    const int fd = ::mkostemp(provisorio.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool escreveu = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && escreverTudo(fd, conteudo);
    // close runs whether or not writing worked, so the descriptor is never left open, and a
    // failing close also counts as a failed write.
    escreveu = ::close(fd) == 0 && escreveu;
    if (escreveu && ::rename(provisorio.c_str(), caminho.c_str()) == 0) return true;
    ::unlink(provisorio.c_str());
    return false;
}

bool existe(const std::string& caminho) {
    struct stat info {};
    // lstat does not follow links, so a dangling symlink still counts as something left at the
    // path.
    return ::lstat(caminho.c_str(), &info) == 0;
}

}  // namespace

std::string getTempDir() {
    constexpr std::size_t maxPath = 260;
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    // dir is never empty here, because an empty TMPDIR falls back to /tmp.
    if (dir.back() != '/') dir += '/';
    if (dir.size() > maxPath)
        throw std::runtime_error("Temporary folder path longer than 260 characters: " + dir.substr(0, 40) + "...");
    return dir;
}

bool nomeSimples(std::string_view nome) {
    if (nome.empty() || nome == "." || nome == "..") return false;
    for (const char c : nome) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

std::string gravarArquivoTemporario(const std::string& nome, std::string_view conteudo) {
    if (!nomeSimples(nome)) return {};
    std::string pasta;
    try {
        pasta = getTempDir();
    } catch (const std::exception&) {
        return {};
    }
    const auto caminho = pasta + nome;
    if (substituir(pasta, caminho, conteudo)) return caminho;
    ::unlink(caminho.c_str());  // never a directory: unlink does not remove those
    return existe(caminho) ? std::string() : caminho;
}

}  // namespace molvanta::resources

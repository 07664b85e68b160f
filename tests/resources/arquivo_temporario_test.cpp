/*
 * Tests gravarArquivoTemporario, nomeSimples and getTempDir against a per-process folder exported
 * as TMPDIR. The fixture creates the folder and swaps TMPDIR on construction, then restores TMPDIR
 * and deletes the folder on destruction, so each test starts empty. The tests cover written bytes
 * and mode 0600, replacement of planted links, refusal of names that are not one plain name, and
 * what remains after writes made to fail through folder modes or a file size limit.
 */
#include "resources/arquivo_temporario.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace molvanta::resources {
namespace {

namespace fs = std::filesystem;

// A temporary folder of the test's own, given to the code as TMPDIR.
class ArquivoTemporario : public ::testing::Test {
protected:
    ArquivoTemporario() {
        fs::create_directories(pasta);
        // The value is copied because setenv may invalidate the returned pointer; nullopt keeps
        // "unset" apart from "set to empty".
        previous_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        ::setenv("TMPDIR", pasta.c_str(), 1);
    }
    ~ArquivoTemporario() override {
        if (previous_) ::setenv("TMPDIR", previous_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        // Runs after TMPDIR is restored, so the folder is removed even if a test changed its
        // contents.
        fs::remove_all(pasta);
    }

    static std::string conteudo(const fs::path& arquivo) {
        std::ifstream in(arquivo, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Entries of the folder besides the given ones: leftovers.
    std::size_t entradas() const {
        // Counts every entry, including files a test planted itself.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(pasta), fs::directory_iterator()));
    }

    // The member initializer runs before the constructor body, so this reads the original TMPDIR.
    // The pid keeps parallel test processes apart.
    fs::path pasta = fs::temp_directory_path() / ("molvanta-tmp-" + std::to_string(::getpid()));

private:
    std::optional<std::string> previous_;
};

TEST_F(ArquivoTemporario, WritesTheBytesToAPrivateFileNamedAsAsked) {
    // The length is explicit so the embedded NUL and the bytes after it are kept.
    const std::string bytes("%PDF-1.4\0\x01\xFF", 11);
    const auto caminho = gravarArquivoTemporario("PD_801_car.pdf", bytes);
    EXPECT_EQ(caminho, (pasta / "PD_801_car.pdf").string());
    EXPECT_EQ(conteudo(caminho), bytes);
    struct stat info {};
    // lstat reports a link itself rather than its target, so S_ISREG proves a plain file.
    ASSERT_EQ(::lstat(caminho.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entradas(), 1u);  // no temporary file left behind
}

TEST_F(ArquivoTemporario, OverwritesAnOlderFileAndWritesEmptyContent) {
    gravarArquivoTemporario("PD_1_a.pdf", "older and longer");
    // A shorter write must truncate the longer old content.
    EXPECT_EQ(conteudo(gravarArquivoTemporario("PD_1_a.pdf", "new")), "new");
    EXPECT_EQ(conteudo(gravarArquivoTemporario("PD_1_a.pdf", "")), "");
}

TEST_F(ArquivoTemporario, APlantedLinkIsReplacedNotFollowed) {
    const auto alvo = pasta / "victim.txt";
    std::ofstream(alvo) << "keep me";
    fs::create_symlink(alvo, pasta / "PD_5_doc.pdf");
    const auto caminho = gravarArquivoTemporario("PD_5_doc.pdf", "document");
    // The link's target keeps its bytes, and the path now holds a regular file.
    EXPECT_EQ(conteudo(alvo), "keep me");
    EXPECT_FALSE(fs::is_symlink(caminho));
    EXPECT_EQ(conteudo(caminho), "document");
}

TEST_F(ArquivoTemporario, NamesThatAreNotOnePlainNameWriteNothing) {
    // The cases are empty, dot names, slash, backslash, newline, DEL and an embedded NUL (its
    // length of 8 is given explicitly).
    const std::vector<std::string> nomes{"",         ".",          "..", "PD_1_../../etc/passwd", "PD_1_a/b.pdf",
                                         "PD_1_a\\b.pdf", "PD_1_a\nb", "PD_1_\x7F", std::string("PD_1_a\0b", 8)};
    for (const auto& nome : nomes) {
        EXPECT_FALSE(nomeSimples(nome));
        EXPECT_EQ(gravarArquivoTemporario(nome, "x"), "") << nome;
    }
    EXPECT_EQ(entradas(), 0u);
    // Blanks and parentheses are allowed in a plain name.
    EXPECT_TRUE(nomeSimples("PRD_811_lar fazenda (1).pdf"));
}

TEST_F(ArquivoTemporario, AFailedWriteLeavesNoOlderFileToBeTakenForTheNewOne) {
    const auto caminho = gravarArquivoTemporario("PD_2_x.pdf", "old");
    ::chmod(pasta.c_str(), 0500);  // nothing can be created in the folder now
    // Root ignores folder modes, so the failure could not be provoked.
    if (::access(pasta.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore folder modes";
    EXPECT_EQ(gravarArquivoTemporario("PD_2_x.pdf", "new"), "");  // the old file could not be removed
    ::chmod(pasta.c_str(), 0700);
    EXPECT_EQ(conteudo(caminho), "old");
}

TEST_F(ArquivoTemporario, AFailedWriteRemovesTheOlderFile) {
    const auto caminho = gravarArquivoTemporario("PD_2_y.pdf", "old");
    rlimit antes{};
    ::getrlimit(RLIMIT_FSIZE, &antes);
    // SIGXFSZ terminates the process by default; ignoring it makes the oversized write fail with
    // an error instead.
    const auto sinal = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops, and the hard limit stays so the next setrlimit can raise it back.
    const rlimit limite{16, antes.rlim_max};  // writes beyond 16 bytes fail
    ::setrlimit(RLIMIT_FSIZE, &limite);
    const auto novo = gravarArquivoTemporario("PD_2_y.pdf", std::string(64, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &antes);
    std::signal(SIGXFSZ, sinal);
    EXPECT_EQ(novo, caminho);  // named as before, but no file is left there
    EXPECT_FALSE(fs::exists(fs::symlink_status(caminho)));
    EXPECT_EQ(entradas(), 0u);
}

TEST_F(ArquivoTemporario, ANameTheFileSystemRefusesStillNamesThePath) {
    // A name of over 300 bytes exceeds the common 255-byte limit for one name, so creation fails
    // but the path is still returned.
    const std::string longo = "PD_3_" + std::string(300, 'a') + ".pdf";
    EXPECT_EQ(gravarArquivoTemporario(longo, "x"), (pasta / longo).string());
    EXPECT_EQ(entradas(), 0u);
}

TEST_F(ArquivoTemporario, ADirectoryAtTheTargetIsNeverNamed) {
    fs::create_directory(pasta / "PD_4_d.pdf");
    EXPECT_EQ(gravarArquivoTemporario("PD_4_d.pdf", "x"), "");
    // The directory is left untouched.
    EXPECT_TRUE(fs::is_directory(pasta / "PD_4_d.pdf"));
}

TEST(GetTempDir, EndsWithASeparatorAndRefusesOverlongPaths) {
    const char* saved = std::getenv("TMPDIR");
    // Copied before setenv can invalidate the getenv pointer.
    const std::string previous = saved ? saved : "";
    unsetenv("TMPDIR");
    // Without TMPDIR the default is /tmp, always with a trailing separator.
    EXPECT_EQ(getTempDir(), "/tmp/");
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(getTempDir(), "/var/tmp/");
    setenv("TMPDIR", ("/" + std::string(300, 'x')).c_str(), 1);
    EXPECT_THROW(getTempDir(), std::runtime_error);
    if (saved) setenv("TMPDIR", previous.c_str(), 1);
    else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace molvanta::resources

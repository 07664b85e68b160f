#pragma once

#include <string>
#include <string_view>

namespace molvanta::resources {

// True when nome names one file inside a folder: not empty, not "." or
// "..", without "/" or "\" and without control characters.
bool nomeSimples(std::string_view nome);

// The system's folder for temporary files with its trailing separator:
// $TMPDIR, else /tmp/. A path longer than 260 characters is refused with an
// error rather than cut, so no file ever lands in a truncated folder.
std::string getTempDir();

// Writes conteudo to the file nome in the temporary folder and returns its
// path. The bytes go to a new private file (mode 0600) in that folder, which
// is then renamed over the target, so a link planted at the target is
// replaced, never followed, and a reader never sees half a file.
//
// Failures are not raised. A nome that is not a simple name, or a temporary
// folder that cannot be determined, gives an empty path. When writing fails,
// an older file at the target is removed; the path is returned only when
// nothing is left there, so an outdated file is never taken for this one.
std::string gravarArquivoTemporario(const std::string& nome, std::string_view conteudo);

}  // namespace molvanta::resources

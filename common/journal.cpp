/*
 * Writes whole log lines to a stdio stream under one mutex. A "<N>" priority prefix is added only
 * when the stream's device and inode match JOURNAL_STREAM.
 */
#include "common/journal.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace molvanta {

bool isJournalStream(int fd) {
    const char* named = std::getenv("JOURNAL_STREAM");
    struct stat status {};
    if (!named || ::fstat(fd, &status) != 0) return false;
    // Device 8 and inode 1234 give "8:1234", which must equal the variable exactly.
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) == named;
}

void logLine(std::FILE* stream, LogPriority priority, std::string_view line) {
    std::string text;
    // The check runs on every line; nothing is cached.
    if (isJournalStream(::fileno(stream))) text = "<" + std::to_string(static_cast<int>(priority)) + ">";
    text.append(line);
    text.push_back('\n');
    // One write per line, so lines of several threads never interleave.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stream);
    // Flushing each line means it leaves the process at once instead of waiting in the stdio
    // buffer.
    std::fflush(stream);
}

}  // namespace molvanta

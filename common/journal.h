#pragma once

#include <cstdio>
#include <string_view>

namespace molvanta {

// syslog's priorities, as the journal reads them from a line's "<N>" prefix.
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// True when `fd` is the stream systemd connected to the journal
// (JOURNAL_STREAM names its device and inode).
bool isJournalStream(int fd);

// Writes one whole line to `stream`, from any thread. On the journal it
// carries its priority, so that `journalctl -p err` shows only errors;
// elsewhere the line is written as it is.
void logLine(std::FILE* stream, LogPriority priority, std::string_view line);

}  // namespace molvanta

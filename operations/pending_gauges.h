#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The pending exchanges of the integration log for /metrics, read through
// a login of their own (config.ini [Operations]):
//   MetricsUser          a database login that may read integracao_log and
//                        integracao_recurso (nothing more: no role is set)
//   MetricsPasswordFile  a file holding its password on the first line; it
//                        must not be readable by group or others
//   MetricsCacheSeconds  how long one reading serves scrapes (default 15)
//   MetricsQuerySeconds  how long a scrape waits for a reading (default 5)
namespace molvanta::operations {

struct PendingExchanges {
    std::string resource;
    std::int64_t count = 0;
    double oldestAgeSeconds = 0;  // 0 when none is pending
};

struct PendingReading {
    bool configured = false;  // MetricsUser is set
    bool read = false;        // the figures below are from a reading that worked
    std::vector<PendingExchanges> resources;
};

// The figures of the last reading not older than the cache time; a newer
// reading when needed, waited for at most MetricsQuerySeconds (then the
// answer says it was not read). One reading at a time for the process.
PendingReading pendingReading();

}  // namespace molvanta::operations

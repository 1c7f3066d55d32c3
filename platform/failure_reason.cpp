#include "platform/failure_reason.h"

#include <cstring>

#include "platform/translation.h"

namespace {

thread_local std::string tReason;

}  // namespace

std::string lastFailureReason() {
    return tReason;
}

void clearFailureReason() {
    tReason.clear();
}

void setFailureReasonFromErrno(int error) {
    char buffer[256];
    // The GNU form: it may return a static text instead of filling the buffer.
    tReason = ::strerror_r(error, buffer, sizeof buffer);
}

void setFailureReason(const char* reason) {
    tReason = reason ? translateText(reason) : "";
}

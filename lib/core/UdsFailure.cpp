#include "UdsFailure.h"

#include <atomic>

namespace {
// Worker threads (downloads) may fail too; the note is read after they are joined.
std::atomic<int> last{fcNone};
} // namespace

void TdsFailure::Note(TdsFailureCause cause) {
    last = cause;
}

void TdsFailure::Recovered(TdsFailureCause cause) {
    int expected = cause;
    last.compare_exchange_strong(expected, fcNone);
}

TdsFailureCause TdsFailure::Last() {
    return static_cast<TdsFailureCause>(last.load());
}

void TdsFailure::Clear() {
    last = fcNone;
}

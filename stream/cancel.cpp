/*
 * Keeps one active check per thread; scopes nest, each restoring the check before it.
 */
#include "stream/cancel.h"

#include "bitstream/failure.h"

namespace reelcast {

namespace {

thread_local const CancelCheck* activeCheck = nullptr;

}  // namespace

CancelScope::CancelScope(const CancelCheck& check) : saved_(activeCheck) {
  // Only the address is kept, so check must outlive the scope.
  activeCheck = check ? &check : nullptr;
}

CancelScope::~CancelScope() { activeCheck = saved_; }

void CheckCancel() {
  if (activeCheck != nullptr && (*activeCheck)()) Fail(kInterrupted);
}

}  // namespace reelcast

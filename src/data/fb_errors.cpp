// The server's errors in the layer's form, and the groups of codes the program tells apart.

#include "data/fb_errors.h"
#include "data/fb_database.h"
#include "data/fb_internal.h"

#include <ibase.h>

using namespace Firebird;
using namespace FbInternal;

// Each constant written out in fb_errors.h must equal the client header's code, so a header that
// numbers a code differently stops the build here instead of sorting errors into the wrong group
// at run time.
static_assert(FbError::kDeadlock == isc_deadlock);
static_assert(FbError::kLockConflict == isc_lock_conflict);
static_assert(FbError::kUpdateConflict == isc_update_conflict);
static_assert(FbError::kConcurrentTransaction == isc_concurrent_transaction);
static_assert(FbError::kLockTimeout == isc_lock_timeout);
static_assert(FbError::kNoDup == isc_no_dup);
static_assert(FbError::kUniqueKeyViolation == isc_unique_key_violation);
static_assert(FbError::kReadOnlyTransaction == isc_read_only_trans);
static_assert(FbError::kNetworkError == isc_network_error);
static_assert(FbError::kNetReadError == isc_net_read_err);
static_assert(FbError::kNetWriteError == isc_net_write_err);
static_assert(FbError::kLostDbConnection == isc_lost_db_connection);
static_assert(FbError::kConnectionLost == isc_conn_lost);
static_assert(FbError::kShutdown == isc_shutdown);
static_assert(FbError::kAttachmentShutdown == isc_att_shutdown);
static_assert(FbError::kShutdownInProgress == isc_shutinprog);
static_assert(FbError::kBadDbHandle == isc_bad_db_handle);

// The message is the server's formatted text (at most 4096 bytes). The code list is then walked:
// the first code becomes GdsCode(), and a lost-attachment code anywhere in the list marks the
// error as lost.
EDatabaseError FbInternal::MakeError(IStatus* status) {
    char buffer[4096];
    buffer[0] = 0;
    Util()->formatStatus(buffer, sizeof(buffer), status);
    QString text = QString::fromUtf8(buffer).trimmed();
    const intptr_t* v = status->getErrors();
    const int sqlCode = isc_sqlcode(v);
    long firstGds = 0;
    bool lost = false;
    // The status vector is a list of tag/value entries that ends with isc_arg_end.
    for (int i = 0; v[i] != isc_arg_end;) {
        const intptr_t tag = v[i];
        if (tag == isc_arg_gds) {
            if (!firstGds) firstGds = static_cast<long>(v[i + 1]);
            if (EDatabaseError::IsLostConnectionCode(static_cast<long>(v[i + 1]))) lost = true;
        }
        // A counted-string entry takes three slots (tag, length, pointer) and every other entry
        // takes two, so stepping wrongly would read a value as a tag.
        i += (tag == isc_arg_cstring) ? 3 : 2;
    }
    // With no text, the message still names the code, for example "Database error 335544345".
    if (text.isEmpty()) text = QStringLiteral("Database error %1").arg(firstGds);
    return EDatabaseError(text, sqlCode, firstGds, lost);
}

EDatabaseError FbStatusError(Firebird::IStatus* status) {
    return MakeError(status);
}

bool EDatabaseError::IsLostConnectionCode(long gdsCode) {
    using namespace FbError;
    switch (gdsCode) {
        case kNetworkError:
        case kNetReadError:
        case kNetWriteError:
        case kLostDbConnection:
        case kConnectionLost:
        case kShutdown:
        case kAttachmentShutdown:
        case kShutdownInProgress:
        case kBadDbHandle:
            return true;
        default:
            return false;
    }
}

// Only the first code counts. kLockTimeout is not in this list, so a writer that waited out the
// lock timeout is not treated as having lost a race.
bool IsLockConflict(const EDatabaseError& e) {
    using namespace FbError;
    switch (e.GdsCode()) {
        case kDeadlock:
        case kLockConflict:
        case kUpdateConflict:
        case kConcurrentTransaction:
            return true;
        default:
            return false;
    }
}

bool IsDuplicateKey(const EDatabaseError& e) {
    return e.GdsCode() == FbError::kNoDup || e.GdsCode() == FbError::kUniqueKeyViolation;
}

// lost_ covers a lost code that was not first in the server's list; the code check also covers an
// error built with a code but without the flag.
bool EDatabaseError::IsConnectionLost() const {
    return lost_ || IsLostConnectionCode(gdsCode_);
}

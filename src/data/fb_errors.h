#pragma once

// The Firebird error codes (the first code of the server's error list, EDatabaseError::GdsCode)
// that the program tells apart, and the groups it reacts to. The values are the engine's own
// (iberror.h); fb_errors.cpp checks them against the client's header, so that this file can be
// included without the Firebird headers.

#include "data/fb_database.h"

namespace FbError {

// Another transaction holds or has changed the row (or the table) this one wants.
inline constexpr long kDeadlock = 335544336L;               // isc_deadlock
inline constexpr long kLockConflict = 335544345L;           // isc_lock_conflict
inline constexpr long kUpdateConflict = 335544451L;         // isc_update_conflict
inline constexpr long kConcurrentTransaction = 335544878L;  // isc_concurrent_transaction
// A writer waited the whole lock timeout for a row another workstation holds. Not tried again:
// the counter has already waited that long.
inline constexpr long kLockTimeout = 335544510L;  // isc_lock_timeout

// A duplicate of a unique or primary key.
inline constexpr long kNoDup = 335544349L;               // isc_no_dup
inline constexpr long kUniqueKeyViolation = 335544665L;  // isc_unique_key_violation

// A writing statement (a SELECT from a procedure that writes) run in a read-only transaction.
inline constexpr long kReadOnlyTransaction = 335544361L;  // isc_read_only_trans

// The attachment is gone: network down, server shut down, attachment killed.
inline constexpr long kNetworkError = 335544721L;        // isc_network_error
inline constexpr long kNetReadError = 335544726L;        // isc_net_read_err
inline constexpr long kNetWriteError = 335544727L;       // isc_net_write_err
inline constexpr long kLostDbConnection = 335544741L;    // isc_lost_db_connection
inline constexpr long kConnectionLost = 335544648L;      // isc_conn_lost
inline constexpr long kShutdown = 335544528L;            // isc_shutdown
inline constexpr long kAttachmentShutdown = 335544856L;  // isc_att_shutdown
inline constexpr long kShutdownInProgress = 335544506L;  // isc_shutinprog
inline constexpr long kBadDbHandle = 335544324L;         // isc_bad_db_handle

}  // namespace FbError

// The transaction lost a race for a row to another workstation (deadlock, lock or update
// conflict): the same work tried again in a new transaction can succeed.
bool IsLockConflict(const EDatabaseError& e);

// A unique or primary key would be duplicated.
bool IsDuplicateKey(const EDatabaseError& e);

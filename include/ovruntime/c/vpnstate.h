/** @file
 * The VPN state's parts one at a time, beside the reader and writer of ovruntime.h: the initial
 * record, the named lock and change event, the named shared region, the region's owner, and a
 * reader that is started, stopped and observed by as many observers as the program likes.
 * Objects are named under OVRUNTIME_NAMESPACE, as ovruntime.h says. A role is one of
 * OV_VPN_ROLE_*: only the writer's changes behaviour. A failure the library logs is reported as
 * OV_E_FAIL unless a function names another code. */
#ifndef OVRUNTIME_C_VPNSTATE_H
#define OVRUNTIME_C_VPNSTATE_H

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The roles of a process; any value but OV_VPN_ROLE_WRITER reads. */
enum {
    OV_VPN_ROLE_READER = 0, /**< a process that reads the state */
    OV_VPN_ROLE_WRITER = 4  /**< the one process that writes the state */
};

/** The record a writer puts into the region when it starts (OV_VPN_STATE_SIZE bytes). */
OV_CAPI int32_t OV_CALL ov_vpn_initial_state(uint8_t* buf, size_t cap, size_t* len);

/* ---- The named lock and change event ----------------------------------------------------- */

/** A handle on the region lock or the change event (opaque); one handle normally holds one of
 * the two. One thread at a time uses a handle; threads and processes meet through the names.
 * The lock's functions on a handle without a lock, and the event's without an event, give
 * OV_E_INVALID_STATE (logged). */
typedef struct ov_vpn_sync ov_vpn_sync;

/** A handle holding nothing yet; the role is kept, not consulted. */
OV_CAPI int32_t OV_CALL ov_vpn_sync_create(int32_t role, ov_vpn_sync** sync);
/** Creates or opens the named region lock (an existing one of an untrusted owner is refused). */
OV_CAPI int32_t OV_CALL ov_vpn_sync_init_lock(ov_vpn_sync* sync);
/** Creates or opens the named change event; OV_S_OK at once when the handle holds it. */
OV_CAPI int32_t OV_CALL ov_vpn_sync_init_event(ov_vpn_sync* sync);
/** Takes the region lock, waiting at most 1000 ms: OV_E_TIMEOUT when it stayed held (or the
 * wait failed, logged). The lock is recursive for the thread that holds it. A lock whose holder
 * ended without releasing it is taken over (logged). */
OV_CAPI int32_t OV_CALL ov_vpn_sync_lock(ov_vpn_sync* sync);
/** Releases the lock once; OV_E_FAIL when this thread does not hold it. */
OV_CAPI int32_t OV_CALL ov_vpn_sync_unlock(ov_vpn_sync* sync);
/** Waits at most timeout_ms for the change event: OV_S_OK when it was set or pulsed,
 * OV_E_TIMEOUT when not (or the wait failed, logged). */
OV_CAPI int32_t OV_CALL ov_vpn_sync_wait(ov_vpn_sync* sync, uint32_t timeout_ms);
/** Sets the change event: every wait, now or later, returns at once until a pulse
 * (ov_vpn_sync_signal_all) leaves it not set. */
OV_CAPI int32_t OV_CALL ov_vpn_sync_signal(ov_vpn_sync* sync);
/** Releases exactly the waiters inside a wait at this moment and leaves the event not set. */
OV_CAPI int32_t OV_CALL ov_vpn_sync_signal_all(ov_vpn_sync* sync);
/** Closes the lock and the event the handle holds, so that the next user creates new ones
 * (until then the names stay with their other users). */
OV_CAPI int32_t OV_CALL ov_vpn_sync_unlink(ov_vpn_sync* sync);
/** The full name of the object last created or opened, namespace included (empty before);
 * after a failed init the object's fixed name alone. */
OV_CAPI int32_t OV_CALL ov_vpn_sync_name(const ov_vpn_sync* sync, char* buf, size_t cap,
                                         size_t* len);
/** Closes what the handle holds and frees it. */
OV_CAPI void OV_CALL ov_vpn_sync_destroy(ov_vpn_sync* sync);

/* ---- The named shared region ------------------------------------------------------------- */

/** The named region of one record, mapped, with its lock (opaque). One thread at a time. */
typedef struct ov_vpn_region ov_vpn_region;

/** Creates the region zero-filled, or opens it when it exists, maps it and opens its lock.
 * OV_E_FAIL when either could not be done (logged); no handle is made then. */
OV_CAPI int32_t OV_CALL ov_vpn_region_create(int32_t role, ov_vpn_region** region);
/** Creates or opens and maps the region again (the earlier view is released). */
OV_CAPI int32_t OV_CALL ov_vpn_region_init(ov_vpn_region* region);
/** Copies the record under the region lock; *len receives OV_VPN_STATE_SIZE. A cap below it
 * gives OV_E_BUFFER_TOO_SMALL at once. OV_E_TIMEOUT when the lock stayed held for 1000 ms (*len
 * is then left alone); OV_E_FAIL when the region is not mapped, or when a writer ended inside
 * its write, until a whole write replaces the torn record (logged). */
OV_CAPI int32_t OV_CALL ov_vpn_region_read(ov_vpn_region* region, uint8_t* buf, size_t cap,
                                           size_t* len);
/** Replaces the record under the region lock; len must be OV_VPN_STATE_SIZE
 * (OV_E_INVALID_PARAMETER, before any wait). OV_E_TIMEOUT when the lock stayed held for
 * 1000 ms, OV_E_FAIL when the region is not mapped. Readers are not told: ov_vpn_sync_signal_all
 * on the change event tells them. */
OV_CAPI int32_t OV_CALL ov_vpn_region_write(ov_vpn_region* region, const uint8_t* data, size_t len);
/** Unmaps the region and closes it and its lock; the region goes once its last user closed it.
 * Reads and writes fail with OV_E_INVALID_STATE after it, also once ov_vpn_region_init mapped
 * the region again, as the lock is not opened again: a new handle opens both. */
OV_CAPI int32_t OV_CALL ov_vpn_region_remove(ov_vpn_region* region);
/** Unmaps the region from this process (OV_S_OK when it was not mapped). */
OV_CAPI int32_t OV_CALL ov_vpn_region_detach(ov_vpn_region* region);
/** *created receives 1 when this handle's last successful create or init made the region (it
 * was zero-filled), else 0. */
OV_CAPI int32_t OV_CALL ov_vpn_region_created(const ov_vpn_region* region, int32_t* created);
/** Unmaps and closes the region and frees the handle. */
OV_CAPI void OV_CALL ov_vpn_region_destroy(ov_vpn_region* region);

/* ---- The region's owner ------------------------------------------------------------------ */

/** Opens the region; in the writer's role it resets the record to the initial one and removes
 * the region's name again when it is destroyed (opaque). */
typedef struct ov_vpn_owner ov_vpn_owner;

/** OV_E_FAIL when the region could not be opened, or the writer could not reset it. */
OV_CAPI int32_t OV_CALL ov_vpn_owner_create(int32_t role, ov_vpn_owner** owner);
/** Reads the region as a reader does, into the owner's own copy (a check that it reads). */
OV_CAPI int32_t OV_CALL ov_vpn_owner_refresh(ov_vpn_owner* owner);
/** Closes the region and frees the owner. */
OV_CAPI void OV_CALL ov_vpn_owner_destroy(ov_vpn_owner* owner);

/* ---- A reader, step by step -------------------------------------------------------------- */

/** Opens the region in `role` without starting the reader's thread (ov_vpn_reader_start does);
 * ov_vpn_reader_read gives the initial record until then. The reader is freed by
 * ov_vpn_reader_destroy, under the rules of ovruntime.h. OV_E_FAIL when the region could not be
 * opened. */
OV_CAPI int32_t OV_CALL ov_vpn_reader_open(int32_t role, ov_vpn_reader** reader);
/** Reads the record and starts the thread that follows the change event.
 * OV_E_ALREADY_STARTED when it was started (also when stopped since), OV_E_INVALID_STATE when
 * it was stopped before it was started. */
OV_CAPI int32_t OV_CALL ov_vpn_reader_start(ov_vpn_reader* reader);
/** Stops and joins the thread: no callback runs once it returns. From a callback it only tells
 * the thread to end once the callback returns. A reader stopped is not started again. */
OV_CAPI int32_t OV_CALL ov_vpn_reader_stop(ov_vpn_reader* reader);
/** Adds on_change(context) to the callbacks made on the reader's thread after each change, as
 * ov_vpn_reader_observe says; a pair added twice is called twice. Any thread, also a callback.
 * The context stays valid until the pair is removed, or the reader destroyed. */
OV_CAPI int32_t OV_CALL ov_vpn_reader_add_observer(ov_vpn_reader* reader,
                                                   void(OV_CALL* on_change)(void* context),
                                                   void* context);
/** Removes every registration of the pair (none: OV_S_OK); no call of it starts once this
 * returns. Any thread, also a callback. */
OV_CAPI int32_t OV_CALL ov_vpn_reader_remove_observer(ov_vpn_reader* reader,
                                                      void(OV_CALL* on_change)(void* context),
                                                      void* context);
/** Reads the region as ov_vpn_owner_refresh does; the record ov_vpn_reader_read gives stays the
 * one the reader last took. Any thread, at any time, also while the reader's thread runs (the
 * two reads take turns). */
OV_CAPI int32_t OV_CALL ov_vpn_reader_refresh(ov_vpn_reader* reader);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_VPNSTATE_H */

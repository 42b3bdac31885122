/* Calls of libpdtm that only liboz's access object uses: not installed, and no part of the C
 * interface programs are written against. */
#ifndef PDTM_PDTMACCESS_P_H
#define PDTM_PDTMACCESS_P_H

#include "pdtm/pdtm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DtmUpdateSyncId and then _CardCopy (h, src, dst) in one change of the box, for a new card's
 * finishing copy: one lock, one look at the file and one write, and both or neither. *dst may
 * not be the work card. *syncIdFailed (when given) is 1 for a failure of the id's step, 0 for
 * one of the copy. */
PDTM_EXPORT DtmResult DtmCardCopyWithNewSyncId(DtmHandle h, unsigned short src, unsigned short *dst,
                                               int *syncIdFailed);

/* _GetBoxGarbageSize of the box h is open on, reached by the handle's own name: the access
 * object asks at every edit, and a call by path looks at the name to find the box first. */
PDTM_EXPORT DtmResult DtmBoxGarbageSize(DtmHandle h, unsigned long *bytes);

#ifdef __cplusplus
}
#endif

#endif

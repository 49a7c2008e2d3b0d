/*
 * Identifies a file-system entry through statx without following a link, and tells whether two
 * entries share a mount: by device, and also by mount id where both know one.
 */
#include "update/engine/files/Place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace Ruvo {

bool PlaceOf(int folder, const char *name, int flags, Place *place)
{
    struct statx info;
    if (::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &info) != 0)
        return false;
    place->device = makedev(info.stx_dev_major, info.stx_dev_minor);
    place->inode = info.stx_ino;
    // Zero when the kernel leaves STATX_MNT_ID out of the returned mask; SameMount then goes by
    // device alone.
    place->mount = info.stx_mask & STATX_MNT_ID ? info.stx_mnt_id : 0;
    return true;
}

bool SameMount(const Place &a, const Place &b)
{
    return a.device == b.device && (a.mount == 0 || b.mount == 0 || a.mount == b.mount);
}

} // namespace Ruvo
